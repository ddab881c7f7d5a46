#pragma once

#include "fileinfo.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace vorna::hdf {
struct FileSummary;
}
namespace vorna::config {
class ReportFile;
}
namespace vorna::analysis {
struct FileLevels;
enum class InputUnit;
}  // namespace vorna::analysis
namespace vorna::utils {
struct ReportLevels;
struct ReportFileLevels;
}  // namespace vorna::utils
namespace vorna::catalog {
class Catalog;
}

namespace vorna::store {

// What the report takes from one measurement file.
struct ReportEntry {
    FileInfo info;
    // Side A's collection start; the file's own date-time when side A did
    // not take part or has none.
    std::optional<QDateTime> row_time;

    // The entry of the file at `path` with `summary`; throws when side A's
    // date-time could not be read.
    static ReportEntry from_summary(const hdf::FileSummary& summary, const QString& path);
};

// A file of the selection that the report goes without, and why.
struct LeftOutFile {
    QString path;
    QString reason;
};

// The builder's input: header record, rows (latest file first) and the
// report file's name.
struct ReportContent {
    QVariantMap fields;
    QVariantList rows;
    QString file_name;
    // The files of the rows, in the same order.
    std::vector<ReportEntry> entries;
};

// `entries` in the order of the table view. Files are ordered by date-time,
// ascending and stable; a file without one counts as older than every dated
// file, so it never names the train nor dates the test period. Throws when
// there is no entry or none has a date-time.
ReportContent make_report_content(std::vector<ReportEntry> entries,
                                  const config::ReportFile& parameters, const QDate& today);

// One file's table of levels, channels in the order the analysis gives them
// (side A first).
utils::ReportFileLevels report_file_levels(const ReportEntry& entry,
                                           const analysis::FileLevels& levels);

// The levels of one file; throws for a file whose levels cannot be had.
using LevelsSource = std::function<analysis::FileLevels(const QString& path)>;
// Called after each file: (files done, files in all).
using LevelsProgress = std::function<void(int done, int total)>;

// The levels section over `entries` (latest first), asking `source` for one
// file at a time. A file it fails on gets a line saying its levels are
// missing, the failure is logged and its path added to `failed` when given.
// Nothing when `cancel` was set (checked before each file; a source that sees
// it may throw).
std::optional<utils::ReportLevels> collect_report_levels(const std::vector<ReportEntry>& entries,
                                                         analysis::InputUnit unit,
                                                         const LevelsSource& source,
                                                         const LevelsProgress& progress = {},
                                                         const std::atomic<bool>* cancel = nullptr,
                                                         QStringList* failed = nullptr);

struct TrendContext;

// Gives each channel of `levels` its baseline and state on the channel's RMS
// velocity trend, as the catalogue's history of the file's locomotive judges
// them under `context`. `levels.files` belongs to `entries` one for one. A
// file or channel the catalogue does not know keeps neither. Throws
// catalog::CatalogError.
void add_trend_standings(utils::ReportLevels& levels, const std::vector<ReportEntry>& entries,
                         catalog::Catalog& catalog, const TrendContext& context);

}  // namespace vorna::store
