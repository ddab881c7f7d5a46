/*
 * Turns the files chosen for a report into the report's content and its vibration-levels section.
 * ReportEntry::from_summary makes one file's row data. make_report_content sorts the entries by
 * date-time and fills the header from the latest dated file and the report parameters. It emits
 * the rows latest first and keeps the entries in that same order. collect_report_levels then walks
 * those entries, asking a caller's source for each file's levels. add_trend_standings pairs
 * levels.files with the entries by index, so both must come from that same vector, unreordered.
 */
#include "reportcontent.h"

#include "trendquery.h"

#include <vorna/analysis/fileanalysis.h>
#include <vorna/common/numbertext.h>
#include <vorna/common/runlog.h>
#include <vorna/config/reportfile.h>
#include <vorna/hdf/filesummary.h>
#include <vorna/utils/report.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace vorna::store {
namespace {

// Every row's last cell carries this fixed text, whatever the file's data.
const QString ROW_STATE = QStringLiteral("норма");
const QString LEVELS_FAILED = QStringLiteral("уровни вибрации не рассчитаны");
const QString LEVELS_NO_CHANNELS = QStringLiteral("в файле нет данных вибрации");

QVariant text_cell(const std::optional<QString>& value) {
    return value ? *value : NO_INFO_TEXT;
}

// A present value stays a double QVariant, so the builder gets a number; a missing one becomes the
// NO_INFO_TEXT string, so the cell's type can differ from row to row.
QVariant number_cell(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(NO_INFO_TEXT);
}

}  // namespace

ReportEntry ReportEntry::from_summary(const hdf::FileSummary& summary, const QString& path) {
    // An unreadable side-A date-time fails the whole entry rather than falling back, so
    // select_report_files leaves this file out of the report.
    if (!summary.unit_a_date_time_error.isEmpty()) {
        throw std::runtime_error(summary.unit_a_date_time_error.toStdString());
    }
    ReportEntry entry{FileInfo::from_summary(summary, path), summary.unit_a_date_time};
    // Both times may be absent; the row then shows NO_INFO_TEXT in its time cell.
    if (!entry.row_time) {
        entry.row_time = entry.info.date_time;
    }
    return entry;
}

ReportContent make_report_content(std::vector<ReportEntry> entries,
                                  const config::ReportFile& parameters, const QDate& today) {
    if (entries.empty()) {
        throw std::invalid_argument("A report needs at least one file");
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ReportEntry& left, const ReportEntry& right) {
                         // Undated sorts before dated and two undated compare equal. With
                         // stable_sort, ties keep their input order. Example: [10:00, none, 09:00]
                         // becomes [none, 09:00, 10:00].
                         if (!left.info.date_time || !right.info.date_time) {
                             return !left.info.date_time && right.info.date_time;
                         }
                         return *left.info.date_time < *right.info.date_time;
                     });
    // Since undated files sort first, the last entry lacks a date-time only when no entry has one.
    const FileInfo& latest = entries.back().info;
    // A protocol is not signed without its dates: the test period runs from
    // the earliest dated file to the latest.
    if (!latest.date_time) {
        throw std::runtime_error("None of the files has a collection date and time");
    }
    // Cannot reach end(): the check above proved the last entry is dated.
    const auto earliest_dated =
        std::find_if(entries.begin(), entries.end(),
                     [](const ReportEntry& e) { return e.info.date_time.has_value(); });

    ReportContent content;
    QVariantMap& fields = content.fields;
    fields[QStringLiteral("report_date")] = today;
    fields[QStringLiteral("start_date")] = *earliest_dated->info.date_time;
    fields[QStringLiteral("end_date")] = *latest.date_time;
    // Train type and serial come only from the latest file; the same fallback texts also go into
    // the file name below.
    const QString train_type = latest.train_type.value_or(NO_INFO_TEXT);
    const QString train_serial = latest.train_serial.value_or(NO_INFO_TEXT);
    fields[QStringLiteral("train_type")] = train_type;
    fields[QStringLiteral("train_serial")] = train_serial;
    fields[QStringLiteral("mileage")] = number_cell(latest.mileage);
    fields[QStringLiteral("company_name")] = parameters.company_name;
    fields[QStringLiteral("company_city")] = parameters.company_city;
    fields[QStringLiteral("user_name")] = parameters.user_name;
    fields[QStringLiteral("device_name")] = parameters.device_name;
    fields[QStringLiteral("device_serial")] = parameters.device_serial;

    // Reverse order puts the latest file in the first row.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        // Cells in order: HH:mm time, load level, work mode, technical condition, state.
        content.rows.append(QVariant(QVariantList{
            entry->row_time ? entry->row_time->toString(QStringLiteral("HH:mm")) : NO_INFO_TEXT,
            number_cell(entry->info.load_level),
            text_cell(entry->info.work_mode),
            text_cell(entry->info.technical_condition),
            ROW_STATE,
        }));
    }

    content.file_name = utils::report_file_name(train_type, train_serial, today);
    // Moved in reverse so content.entries[i] is the file of rows[i]; `entries` is left moved-from.
    content.entries.assign(std::make_move_iterator(entries.rbegin()),
                           std::make_move_iterator(entries.rend()));
    return content;
}

utils::ReportFileLevels report_file_levels(const ReportEntry& entry,
                                           const analysis::FileLevels& levels) {
    utils::ReportFileLevels file{entry.info.name, entry.row_time, {}, {}};
    for (const analysis::ChannelResult& channel : levels.channels) {
        // A channel's zone becomes its letter, or stays empty when the analysis gave none; the
        // trailing members start empty.
        file.channels.push_back(
            {QString::fromStdString(channel.name), channel.levels.v_rms, channel.levels.a_rms,
             channel.levels.a_peak, channel.levels.crest,
             channel.zone ? std::optional(analysis::zone_letter(*channel.zone)) : std::nullopt,
             std::nullopt, QString()});
    }
    // A file with no channels still gets a line, carrying an error text instead of an empty table.
    if (file.channels.empty()) {
        file.error = LEVELS_NO_CHANNELS;
    }
    return file;
}

std::optional<utils::ReportLevels> collect_report_levels(
    const std::vector<ReportEntry>& entries, analysis::InputUnit unit, const LevelsSource& source,
    const LevelsProgress& progress, const std::atomic<bool>* cancel, QStringList* failed) {
    // A null `cancel` means the run is never cancelled.
    const auto cancelled = [&] { return cancel != nullptr && cancel->load(); };
    utils::ReportLevels levels;
    levels.unit = unit;
    const int total = static_cast<int>(entries.size());
    // Files are handled in `entries` order and each pushes exactly one line, on success or
    // failure, so levels.files[i] stays the file of entries[i].
    for (int done = 0; done < total; ++done) {
        if (cancelled()) {
            return std::nullopt;
        }
        const ReportEntry& entry = entries[static_cast<std::size_t>(done)];
        try {
            levels.files.push_back(report_file_levels(entry, source(entry.info.path)));
        } catch (const std::exception& error) {
            // A source that notices cancellation may throw; checking again here keeps that from
            // being logged and counted as a failed file.
            if (cancelled()) {
                return std::nullopt;
            }
            log::error(QStringLiteral("Ошибка расчета уровней вибрации файла %1. (%2)")
                           .arg(entry.info.path, QString::fromUtf8(error.what())));
            levels.files.push_back({entry.info.name, entry.row_time, {}, LEVELS_FAILED});
            if (failed != nullptr) {
                failed->append(entry.info.path);
            }
        }
        // Called after each file, whatever its outcome: three files report 1/3, 2/3, 3/3.
        if (progress) {
            progress(done + 1, total);
        }
    }
    return levels;
}

void add_trend_standings(utils::ReportLevels& levels, const std::vector<ReportEntry>& entries,
                         catalog::Catalog& catalog, const TrendContext& context) {
    // The trends of the report's locomotives only: a depot's catalogue holds
    // the whole fleet.
    std::set<catalog::Locomotive> locomotives;
    for (const ReportEntry& entry : entries) {
        // An entry without both type and serial adds no locomotive; the set loads each locomotive
        // once.
        if (entry.info.train_type && entry.info.train_serial) {
            locomotives.insert({*entry.info.train_type, *entry.info.train_serial});
        }
    }
    std::map<std::pair<QString, QString>, PointStanding> standings;
    for (const catalog::Locomotive& locomotive : locomotives) {
        // Only RMS velocity trends are loaded. merge never overwrites a key already present, so
        // for a (path, channel) found under two locomotives the first one in set order wins.
        standings.merge(
            standings_by_path(load_trends(catalog, catalog::Metric::v_rms, context, locomotive)));
    }
    // Pairs by index; the min keeps a shorter side from being overrun.
    const std::size_t files = std::min(levels.files.size(), entries.size());
    for (std::size_t i = 0; i < files; ++i) {
        for (utils::ReportChannelLevels& channel : levels.files[i].channels) {
            // The key is the file's path text and the channel name, so a path must equal the
            // catalogue's exactly to be found.
            const auto found = standings.find({entries[i].info.path, channel.channel});
            if (found == standings.end()) {
                continue;
            }
            // The state is set whenever the point is found; the baseline only when its series has
            // one.
            if (found->second.baseline) {
                channel.baseline = found->second.baseline->mean;
            }
            channel.state = state_label(found->second.state);
        }
    }
}

}  // namespace vorna::store
