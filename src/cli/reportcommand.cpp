#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"

#include <vorna/qmlmanagers/datamanager.h>

#include <QDate>
#include <QEventLoop>
#include <QFileInfo>
#include <QVariantList>

#include <cstdio>
#include <filesystem>

namespace vorna::cli {
namespace {

const CommandSyntax REPORT_SYNTAX{
    {QStringLiteral("root"), QStringLiteral("date"), QStringLiteral("train")},
    0,
    QStringLiteral(
        "Использование: vorna-cli [--root ПАПКА] report [--date ГГГГ-ММ-ДД]\n"
        "       [--train \"СЕРИЯ НОМЕР\"]\n"
        "Отчет по файлам измерений папки данных, как его формирует таблица данных:\n"
        "файлы, прошедшие фильтры по дате сбора и локомотиву, в порядке таблицы по\n"
        "умолчанию, с таблицей уровней вибрации каждого файла (расчет по analysis.toml).\n"
        "Полный путь файла отчета — в стандартный вывод. Код выхода 0 при успехе, 1 при\n"
        "ошибке или если для отчета нет файлов, 2 при неверных параметрах.\n")};

// Picks the entry `text` of a filter list the way the operator would; false
// when no stored file has that value.
template <typename Choose>
bool choose_filter(const QVariantList& list, const QString& text, Choose choose) {
    // Entry 0 stands for "no filter", whatever its text.
    for (qsizetype i = 1; i < list.size(); ++i) {
        if (list[i].toString() == text) {
            choose(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

}  // namespace

int run_report(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, REPORT_SYNTAX);
    if (parsed.help) {
        write_text(stdout, REPORT_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    std::filesystem::path root = context.root;
    if (const auto it = parsed.options.find(QStringLiteral("root")); it != parsed.options.end()) {
        if (it->isEmpty()) {
            throw UsageError(QStringLiteral("Параметру --root нужно значение"),
                             REPORT_SYNTAX.usage);
        }
        root = std::filesystem::absolute(it->toStdString());
    }
    const std::optional<QString> date =
        parsed.options.contains(QStringLiteral("date"))
            ? std::optional(parsed.options.value(QStringLiteral("date")))
            : std::nullopt;
    if (date && !QDate::fromString(*date, QStringLiteral("yyyy-MM-dd")).isValid()) {
        throw UsageError(
            QStringLiteral("Дата должна быть в виде ГГГГ-ММ-ДД (например 2024-03-05): «%1»")
                .arg(*date),
            REPORT_SYNTAX.usage);
    }
    const std::optional<QString> train =
        parsed.options.contains(QStringLiteral("train"))
            ? std::optional(parsed.options.value(QStringLiteral("train")))
            : std::nullopt;
    if (train && train->trimmed().isEmpty()) {
        throw UsageError(QStringLiteral("Параметру --train нужны серия и номер локомотива"),
                         REPORT_SYNTAX.usage);
    }

    start_engine(root, QStringLiteral("report"));
    managers::DataManager manager;
    // The table's own unreadable files; those of the report are named below.
    const QMetaObject::Connection table_errors = QObject::connect(
        &manager, &managers::DataManager::fileOpenError, [](const QVariantList& names) {
            for (const QVariant& name : names) {
                write_line(
                    stderr,
                    QStringLiteral("Не удалось прочитать файл данных: %1").arg(name.toString()));
            }
        });
    manager.populateTable();
    QObject::disconnect(table_errors);

    if (date && !choose_filter(manager.dateFilterList(), *date,
                               [&](int index) { manager.dateFilterChanged(index); })) {
        write_line(stderr, QStringLiteral("Нет файлов измерений за %1").arg(*date));
        return EXIT_FAILURE_CODE;
    }
    if (train && !choose_filter(manager.typeSerialFilterList(), *train,
                                [&](int index) { manager.typeSerialFilterChanged(index); })) {
        write_line(stderr, QStringLiteral("Нет файлов измерений локомотива %1").arg(*train));
        return EXIT_FAILURE_CODE;
    }
    const bool empty_view = manager.proxy().rowCount() == 0;

    bool generated = false;
    QObject::connect(&manager, &managers::DataManager::reportGenerated, [&] { generated = true; });
    // The vibration levels are computed on the manager's own thread; its end
    // is announced through this thread's event loop.
    QEventLoop loop;
    QObject::connect(&manager, &managers::DataManager::reportBusyChanged, &loop, &QEventLoop::quit);
    manager.generateReport();
    if (manager.reportBusy()) {
        loop.exec();
    }
    for (const managers::datatable::LeftOutFile& file : manager.report_left_out()) {
        write_line(stderr, QStringLiteral("Файл %1 не включен в отчет: %2")
                               .arg(QFileInfo(file.path).fileName(), file.reason));
    }
    if (!generated) {
        write_line(stderr, empty_view
                               ? QStringLiteral("Нет файлов измерений для отчета")
                               : QStringLiteral("Отчет не сформирован (подробности в журнале)"));
        return EXIT_FAILURE_CODE;
    }
    write_line(stdout, manager.last_report_path());
    return EXIT_SUCCESS_CODE;
}

}  // namespace vorna::cli
