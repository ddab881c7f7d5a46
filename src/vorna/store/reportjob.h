#pragma once

#include "reportcontent.h"

#include <vorna/analysis/settings.h>

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace vorna::probe {
class IsolatedReader;
}

// A report from first to last: the rows of the selection read (those that
// cannot be read left out), the content and the document's path from the
// settings, then the vibration levels and the document written. The data
// manager runs it for the UI, vorna-cli for scripts.
namespace vorna::store {

// Why no report can be made at all; the caller logs it.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rows of a report and the files it goes without.
struct ReportSelection {
    std::vector<ReportEntry> entries;
    std::vector<LeftOutFile> left_out;
};

// Reads the rows at `paths` through `reader` (summaries already read are
// reused). A file that cannot be read is left out, logged ("Файл {name} не
// включен в отчет: {reason}") and kept as an error file for the next listing.
// Throws probe::HelperUnavailableError when no helper can be started.
ReportSelection select_report_files(const QStringList& paths, probe::IsolatedReader& reader);

// What a report is written from.
struct PreparedReport {
    ReportContent content;
    // The document's full path in the reports folder.
    QString path;
    analysis::Settings settings;
};

// The content over `entries` with the report parameters, the document's path
// and the analysis settings of the moment. Throws ReportError when no file is
// readable or none has a date-time.
PreparedReport prepare_report(std::vector<ReportEntry> entries, const QDate& today);

enum class ReportOutcome { Generated, Failed, Cancelled };

struct ReportResult {
    ReportOutcome outcome = ReportOutcome::Failed;
    // Files whose levels could not be computed; their line says so.
    QStringList levels_failed;
};

// Computes the levels of the report's files (a file another process wrote
// is first read whole by a helper) and writes the document. Failures are
// logged; nothing is written when `cancel` is set before the end.
ReportResult write_report(const PreparedReport& report, const LevelsProgress& progress = {},
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace vorna::store
