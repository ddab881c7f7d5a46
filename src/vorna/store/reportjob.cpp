/*
 * Runs a report in three calls a caller makes in order. select_report_files reads each path's
 * summary into entries and sets aside files that fail. prepare_report turns the entries into
 * content and the document's path, and takes a snapshot of the analysis settings. write_report
 * computes levels with that snapshot, adds trend standings when a catalogue opens, and writes the
 * document. A settings change between prepare_report and write_report therefore does not reach the
 * levels.
 */
#include "reportjob.h"

#include "catalogscan.h"
#include "trendquery.h"

#include <vorna/common/runlog.h>
#include <vorna/config/analysisfile.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/probe/readcache.h>
#include <vorna/utils/report.h>

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

namespace vorna::store {

ReportSelection select_report_files(const QStringList& paths, probe::IsolatedReader& reader) {
    ReportSelection selection;
    selection.entries.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) {
        try {
            selection.entries.push_back(ReportEntry::from_summary(reader.summary(path), path));
        } catch (const probe::HelperUnavailableError&) {
            throw;
        } catch (const std::exception& error) {
            // One row that cannot be read costs only itself.
            const QString reason = QString::fromUtf8(error.what());
            log::warning(QStringLiteral("Файл %1 не включен в отчет: %2")
                             .arg(QFileInfo(path).fileName(), reason));
            // The next listing shows it as an error file too.
            probe::ReadCache::store(path, probe::CachedRead{std::nullopt, false, false, reason});
            selection.left_out.push_back({path, reason});
        }
    }
    return selection;
}

PreparedReport prepare_report(std::vector<ReportEntry> entries, const QDate& today) {
    if (entries.empty()) {
        // Checked here so an empty selection surfaces as ReportError with its own message.
        throw ReportError("Ни один файл отчета не удалось прочитать");
    }
    try {
        PreparedReport report;
        report.content = make_report_content(std::move(entries), config::report_file(), today);
        report.path = QDir(config::config_file().reports_path()).filePath(report.content.file_name);
        report.settings = config::analysis_file().settings();
        return report;
    } catch (const std::exception& error) {
        throw ReportError(error.what());
    }
}

ReportResult write_report(const PreparedReport& report, const LevelsProgress& progress,
                          const std::atomic<bool>* cancel) {
    // Levels come from the catalogue where it has them current; a file
    // another process wrote is read whole by a helper before its samples are
    // read here.
    probe::IsolatedReader reader;
    // The catalogue may be null; that null is passed to catalogued_levels as is, and the trend
    // step below is skipped.
    const std::unique_ptr<catalog::Catalog> catalog =
        try_open_catalog(QStringLiteral("уровни вибрации отчета рассчитываются заново"));
    // Captures the catalogue, report, reader and cancel flag by reference; they outlive the
    // collect_report_levels call that uses it.
    const LevelsSource source = [&](const QString& file) {
        return catalogued_levels(catalog.get(), file, report.settings, reader, cancel);
    };
    const analysis::Settings& settings = report.settings;
    ReportResult result;
    std::optional<utils::ReportLevels> levels = collect_report_levels(
        report.content.entries, settings.unit, source, progress, cancel, &result.levels_failed);
    // A cancelled run writes nothing; paths already in levels_failed are still returned.
    if (!levels) {
        result.outcome = ReportOutcome::Cancelled;
        return result;
    }
    // Taken after the levels, which catalogue the files not yet catalogued.
    if (catalog) {
        try {
            TrendContext context = TrendContext::current();
            // The report's own settings replace the current ones, so zone limits match those the
            // levels used; trend settings and baseline starts stay current.
            context.analysis = settings;
            add_trend_standings(*levels, report.content.entries, *catalog, context);
        } catch (const std::exception& error) {
            log::warning(
                QStringLiteral("Базовые уровни и состояния каналов в отчете не указаны. (%1)")
                    .arg(QString::fromUtf8(error.what())));
        }
    }
    try {
        utils::generate_report(report.content.fields, report.content.rows, report.path, levels);
        result.outcome = ReportOutcome::Generated;
    } catch (const std::exception& error) {
        log::error(QStringLiteral("Ошибка формирования отчета. (%1)")
                       .arg(QString::fromUtf8(error.what())));
        result.outcome = ReportOutcome::Failed;
    }
    return result;
}

}  // namespace vorna::store
