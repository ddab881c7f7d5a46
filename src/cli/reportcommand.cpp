/*
 * Implements the report command. It validates the optional --root, --date and --train, starts the
 * engine for that root and lists the data folder. It then filters the files by collection date and
 * locomotive, sorts them latest first, and hands their paths to the report job. Unreadable data
 * files and files the job leaves out are named on standard error, but neither stops the report. A
 * filter that matches no file ends the command with failure before any report work starts.
 * Exceptions from the report steps are only logged, and the command then prints a short failure
 * notice. On success only the report's path goes to standard output.
 */
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"

#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/store/datafolder.h>
#include <vorna/store/reportjob.h>

#include <QDate>
#include <QFileInfo>

#include <algorithm>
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

}  // namespace

int run_report(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, REPORT_SYNTAX);
    if (parsed.help) {
        write_text(stdout, REPORT_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    std::filesystem::path root = context.root;
    // A --root given after the command name overrides the global one, and a relative path is made
    // absolute against the current directory.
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
    // The date must be a real calendar date in yyyy-MM-dd form, so "2024-02-30" fails isValid and
    // is refused before the engine starts.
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
    // Only a value of nothing but spaces is refused here. The comparison below uses the text as
    // given, without trimming.
    if (train && train->trimmed().isEmpty()) {
        throw UsageError(QStringLiteral("Параметру --train нужны серия и номер локомотива"),
                         REPORT_SYNTAX.usage);
    }

    // The data folder path is read from the configuration after the engine has been started for
    // this root.
    start_engine(root, QStringLiteral("report"));
    // The same reader serves both the folder listing and the report selection.
    probe::IsolatedReader reader;
    store::FolderListing listing =
        store::list_data_folder(config::config_file().data_path(), reader);
    for (const QString& path : listing.error_paths) {
        write_line(
            stderr,
            QStringLiteral("Не удалось прочитать файл данных: %1").arg(QFileInfo(path).fileName()));
    }

    // Each filter offers the values of every stored file, as the table's do.
    QList<store::FileInfo>& records = listing.records;
    // The date is parsed again; the earlier check guarantees it is valid.
    const std::optional<QDate> day =
        date ? std::optional(QDate::fromString(*date, QStringLiteral("yyyy-MM-dd"))) : std::nullopt;
    // Both lambdas dereference their filter value. They are called only after a day && or train &&
    // guard has checked that the filter is set.
    const auto on_day = [&](const store::FileInfo& info) {
        return store::record_date(info) == *day;
    };
    const auto of_train = [&](const store::FileInfo& info) {
        return store::type_serial_text(store::record_type_serial(info)) == *train;
    };
    // Each filter is first checked alone against all files, so a date or locomotive with no files
    // at all gets its own message. If each filter matches some files but no file matches both, the
    // empty check after removeIf reports that case.
    if (day && std::none_of(records.begin(), records.end(), on_day)) {
        write_line(stderr, QStringLiteral("Нет файлов измерений за %1").arg(*date));
        return EXIT_FAILURE_CODE;
    }
    if (train && std::none_of(records.begin(), records.end(), of_train)) {
        write_line(stderr, QStringLiteral("Нет файлов измерений локомотива %1").arg(*train));
        return EXIT_FAILURE_CODE;
    }
    // Keeps only the files that pass every filter that was set.
    records.removeIf([&](const store::FileInfo& info) {
        return (day && !on_day(info)) || (train && !of_train(info));
    });
    if (records.isEmpty()) {
        write_line(stderr, QStringLiteral("Нет файлов измерений для отчета"));
        return EXIT_FAILURE_CODE;
    }
    // The table's first order: latest first.
    std::stable_sort(records.begin(), records.end(),
                     [](const store::FileInfo& left, const store::FileInfo& right) {
                         // A missing date_time becomes a default QDateTime. Files with equal times
                         // keep their listing order because the sort is stable.
                         return left.date_time.value_or(QDateTime()) >
                                right.date_time.value_or(QDateTime());
                     });
    QStringList paths;
    for (const store::FileInfo& info : records) {
        paths.append(info.path);
    }

    // Stays false when anything throws, so an exception and a non-Generated outcome both end in
    // the same message.
    bool generated = false;
    QString report_path;
    try {
        store::ReportSelection selection = store::select_report_files(paths, reader);
        for (const store::LeftOutFile& file : selection.left_out) {
            write_line(stderr, QStringLiteral("Файл %1 не включен в отчет: %2")
                                   .arg(QFileInfo(file.path).fileName(), file.reason));
        }
        const store::PreparedReport report =
            store::prepare_report(std::move(selection.entries), QDate::currentDate());
        generated = store::write_report(report).outcome == store::ReportOutcome::Generated;
        report_path = report.path;
    } catch (const std::exception& error) {
        log::error(QStringLiteral("Ошибка формирования отчета. (%1)")
                       .arg(QString::fromUtf8(error.what())));
    }
    if (!generated) {
        write_line(stderr, QStringLiteral("Отчет не сформирован (подробности в журнале)"));
        return EXIT_FAILURE_CODE;
    }
    // Standard output receives only the report's path.
    write_line(stdout, report_path);
    return EXIT_SUCCESS_CODE;
}

}  // namespace vorna::cli
