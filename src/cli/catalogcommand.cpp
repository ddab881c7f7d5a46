#include "catalogaccess.h"
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "jsonwriter.h"

#include <cstdio>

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

    store::CatalogCounts counts;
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
