#pragma once

// The server's own account of the catalogue's queries, as the engine sends
// them: auto_explain logs the plan of every statement of a session, with its
// rows, loops and time, in the server's log. The bench reads them there
// rather than EXPLAINing a copy of the SQL that could drift from the code.

#include <QJsonObject>
#include <QString>

#include <vector>

namespace vorna::catalog {
class PgConnection;
}

namespace vorna::bench {

// Sessions that connect to `database` from now on log every statement's plan
// with its actual rows (not per-node timing, which would slow the big scans),
// as JSON; `on` false takes that back.
void log_plans(catalog::PgConnection& connection, const QString& database, bool on);

struct LoggedPlan {
    double milliseconds = 0.0;  // the executor's time on the server
    QString query;              // the statement's text
    QJsonObject plan;           // the "Plan" node
};

// The plans in a server log's text.
std::vector<LoggedPlan> logged_plans(const QString& log);

// The partitions of `parent` ("channels", "collections") a plan read: its
// scan nodes on a table named parent_… that ran at least once.
struct PartitionsRead {
    int read = 0;
    long long scans = 0;  // how often those nodes ran, all loops together
    int removed = 0;      // subplans pruned before they ran ("Subplans Removed")
};
PartitionsRead partitions_read(const QJsonObject& plan, const QString& parent);

}  // namespace vorna::bench
