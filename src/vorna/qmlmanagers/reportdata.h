#pragma once

#include "fileinfo.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace vorna::hdf {
struct FileSummary;
}
namespace vorna::config {
class ReportFile;
}

namespace vorna::managers::datatable {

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

// The builder's input: header record, rows (latest file first) and the
// report file's name.
struct ReportContent {
    QVariantMap fields;
    QVariantList rows;
    QString file_name;
};

// `entries` in the order of the table view. Files are ordered by date-time,
// ascending and stable; a file without one counts as older than every dated
// file, so it never names the train nor dates the test period. Throws when
// there is no entry or none has a date-time.
ReportContent make_report_content(std::vector<ReportEntry> entries,
                                  const config::ReportFile& parameters, const QDate& today);

}  // namespace vorna::managers::datatable
