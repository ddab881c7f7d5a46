/*
 * Implements the catalog command in two modes. By default it brings the catalogue up to date with
 * the data folder and prints the update counts as JSON. With --init it creates the server
 * catalogue schema, or upgrades it, and prints the initialisation report. --init is removed from
 * the arguments before parsing, so the parser sees only --root. That --root, given after the
 * command name, overrides the root from the context. The engine is started with the resolved root
 * before either mode runs.
 */
#include "catalogaccess.h"
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "jsonwriter.h"

#include <vorna/catalog/pgaddress.h>
#include <vorna/catalog/pgcatalog.h>
#include <vorna/common/runlog.h>
#include <vorna/store/catalogscan.h>

#include <cstdio>
#include <exception>

namespace vorna::cli {
namespace {

// --root is accepted here as well, so it can follow the command name.
const CommandSyntax CATALOG_SYNTAX{
    {QStringLiteral("root")},
    0,
    QStringLiteral(
        "Использование: vorna-cli [--root ПАПКА] [--catalog URI] catalog [--init]\n"
        "Обновляет каталог (catalog.sqlite в папке приложения) по файлам папки данных:\n"
        "новые и измененные файлы читаются и анализируются, записи исчезнувших удаляются.\n"
        "В стандартный вывод — JSON {files, added, updated, removed, damaged, seconds}.\n"
        "Каталог парка на сервере (--catalog или catalog в config.toml) пополняет\n"
        "vorna-cli ingest; catalog показывает его счетчики.\n"
        "--init  создает схему каталога на сервере или обновляет ее до этой версии и\n"
        "        роли vorna_ingest (запись) и vorna_reader (только чтение), если\n"
        "        подключенной роли можно создавать роли. Повторный запуск ничего не меняет.\n"
        "        В стандартный вывод — JSON {catalog, from_version, to_version,\n"
        "        roles_created, messages}.\n"
        "Код выхода 0 (поврежденные файлы записываются в каталог с причиной), 1 если\n"
        "папка данных или каталог недоступны, 2 при неверных параметрах.\n")};

// Only a server address can be initialised; a local catalogue address is a usage error. The
// address comes from store::catalog_address, which means --catalog or the catalog key in
// config.toml.
int run_init(const QString& usage) {
    const QString address = store::catalog_address();
    if (!catalog::is_server_address(address)) {
        throw UsageError(QStringLiteral("--init создает каталог на сервере: укажите --catalog "
                                        "postgresql://… или catalog в config.toml"),
                         usage);
    }
    catalog::PgInitReport report;
    try {
        // A failed init exits with code 1 and writes nothing to stdout.
        report = catalog::PgCatalog::init(address);
    } catch (const std::exception& error) {
        return fail(QStringLiteral("Каталог не создан"), QString::fromUtf8(error.what()));
    }
    for (const QString& line : report.lines) {
        // Every report line is logged with the masked form of the address, the same form that goes
        // into the JSON.
        log::info(QStringLiteral("Каталог %1: %2").arg(catalog::masked_address(address), line));
    }
    Json messages = Json::array();
    for (const QString& line : report.lines) {
        messages.append(line);
    }
    Json result = Json::object();
    result.add(QStringLiteral("catalog"), catalog::masked_address(address));
    result.add(QStringLiteral("from_version"), report.from_version);
    result.add(QStringLiteral("to_version"), report.to_version);
    result.add(QStringLiteral("roles_created"), report.roles_created);
    result.add(QStringLiteral("messages"), std::move(messages));
    write_text(stdout, QString::fromUtf8(result.text()));
    return EXIT_SUCCESS_CODE;
}

}  // namespace

int run_catalog(const CommandContext& context, const QStringList& args) {
    QStringList rest = args;
    // removeAll drops every occurrence, so a repeated --init acts like one.
    const bool init = rest.removeAll(QStringLiteral("--init")) > 0;
    const CommandArgs parsed = parse_command_args(rest, CATALOG_SYNTAX);
    if (parsed.help) {
        write_text(stdout, CATALOG_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    std::filesystem::path root = context.root;
    if (const auto it = parsed.options.find(QStringLiteral("root")); it != parsed.options.end()) {
        // An option given with an empty value is rejected instead of falling back to the context
        // root.
        if (it->isEmpty()) {
            throw UsageError(QStringLiteral("Параметру --root нужно значение"),
                             CATALOG_SYNTAX.usage);
        }
        // A relative --root is resolved against the current directory.
        root = std::filesystem::absolute(it->toStdString());
    }
    start_engine(root, QStringLiteral("catalog"));
    if (init) {
        return run_init(CATALOG_SYNTAX.usage);
    }

    store::CatalogCounts counts;
    // Only the counts are used; the returned catalogue is released at once, and a null result has
    // already been reported.
    if (!updated_catalog(root, &counts)) {
        return EXIT_FAILURE_CODE;
    }
    Json result = Json::object();
    result.add(QStringLiteral("files"), counts.files);
    result.add(QStringLiteral("added"), counts.added);
    result.add(QStringLiteral("updated"), counts.updated);
    result.add(QStringLiteral("removed"), counts.removed);
    result.add(QStringLiteral("damaged"), counts.damaged);
    result.add(QStringLiteral("seconds"), counts.seconds);
    write_text(stdout, QString::fromUtf8(result.text()));
    return EXIT_SUCCESS_CODE;
}

}  // namespace vorna::cli
