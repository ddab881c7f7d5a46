#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "jsonwriter.h"

#include <vorna/common/runlog.h>
#include <vorna/config/analysisfile.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/store/catalogscan.h>

#include <cstdio>
#include <exception>

namespace vorna::cli {
namespace {

const CommandSyntax CATALOG_SYNTAX{
    {QStringLiteral("root")},
    0,
    QStringLiteral(
        "Использование: vorna-cli [--root ПАПКА] catalog\n"
        "Обновляет каталог (catalog.sqlite в папке приложения) по файлам папки данных:\n"
        "новые и измененные файлы читаются и анализируются, записи исчезнувших удаляются.\n"
        "В стандартный вывод — JSON {files, added, updated, removed, damaged, seconds}.\n"
        "Код выхода 0 (поврежденные файлы записываются в каталог с причиной), 1 если\n"
        "папка данных или каталог недоступны, 2 при неверных параметрах.\n")};

int fail(const QString& message, const QString& reason) {
    log::error(QStringLiteral("%1. (%2)").arg(message, reason));
    write_line(stderr, QStringLiteral("%1: %2").arg(message, reason));
    return EXIT_FAILURE_CODE;
}

}  // namespace

int run_catalog(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, CATALOG_SYNTAX);
    if (parsed.help) {
        write_text(stdout, CATALOG_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    std::filesystem::path root = context.root;
    if (const auto it = parsed.options.find(QStringLiteral("root")); it != parsed.options.end()) {
        if (it->isEmpty()) {
            throw UsageError(QStringLiteral("Параметру --root нужно значение"),
                             CATALOG_SYNTAX.usage);
        }
        root = std::filesystem::absolute(it->toStdString());
    }
    start_engine(root, QStringLiteral("catalog"));

    std::unique_ptr<catalog::Catalog> catalog;
    try {
        catalog = store::open_catalog(root);
    } catch (const std::exception& error) {
        return fail(QStringLiteral("Каталог недоступен"), QString::fromUtf8(error.what()));
    }
    store::CatalogCounts counts;
    try {
        probe::IsolatedReader reader;
        counts = store::update_catalog(*catalog, config::config_file().data_path(),
                                       config::analysis_file().settings(), reader);
    } catch (const std::exception& error) {
        return fail(QStringLiteral("Каталог не обновлен"), QString::fromUtf8(error.what()));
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
