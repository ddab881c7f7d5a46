/*
 * Switches PostgreSQL's auto_explain logging on or off for a database, and reads the plans it logs
 * back out of the server log. logged_plans finds each "duration: … plan:" head and cuts out the
 * JSON object after it with object_end. It keeps the duration, the query text and the plan.
 * partitions_read walks such a plan to count the partitions of one parent table that were read,
 * how often they were scanned, and how many subplans were removed. The settings are per database,
 * and session_preload_libraries takes effect only in sessions opened after log_plans.
 */
#include "depot/depotplans.h"

#include <vorna/catalog/pgconnection.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <set>

namespace vorna::bench {
namespace {

// The end of the JSON object that starts at `from` (a '{'), strings and
// their escapes stepped over; -1 when it does not end.
qsizetype object_end(const QString& text, qsizetype from) {
    // Braces count only outside strings, so a brace inside a quoted value never ends the object.
    int depth = 0;
    bool in_string = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (in_string) {
            if (c == u'\\') {
                // The escaped character is skipped, so \" does not end the string.
                ++i;
            } else if (c == u'"') {
                in_string = false;
            }
        } else if (c == u'"') {
            in_string = true;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}' && --depth == 0) {
            return i + 1;
        }
    }
    return -1;
}

void walk(const QJsonObject& node, const QString& prefix, std::set<QString>& read, long long& scans,
          int& removed) {
    const QString relation = node.value(QStringLiteral("Relation Name")).toString();
    const int loops = node.value(QStringLiteral("Actual Loops")).toInt();
    // A relation with loops 0 was never executed and is not counted. A relation counts once in
    // `read` however often it appears, while `scans` adds every loop.
    if (relation.startsWith(prefix) && loops > 0) {
        read.insert(relation);
        scans += loops;
    }
    // A node's removed subplans are added once at most, thanks to the break, and only when one of
    // its direct children is such a partition.
    if (node.contains(QStringLiteral("Subplans Removed"))) {
        // Only an Append over the partitions of this parent counts.
        const QJsonArray children = node.value(QStringLiteral("Plans")).toArray();
        for (const QJsonValue& child : children) {
            if (child.toObject()
                    .value(QStringLiteral("Relation Name"))
                    .toString()
                    .startsWith(prefix)) {
                removed += node.value(QStringLiteral("Subplans Removed")).toInt();
                break;
            }
        }
    }
    for (const QJsonValue& child : node.value(QStringLiteral("Plans")).toArray()) {
        walk(child.toObject(), prefix, read, scans, removed);
    }
}

}  // namespace

void log_plans(catalog::PgConnection& connection, const QString& database, bool on) {
    // The database name is set in double quotes as given.
    const QString target = QStringLiteral("ALTER DATABASE \"%1\" ").arg(database);
    if (!on) {
        // RESET ALL drops every setting made for the database, not only the ones set below.
        connection.exec(target + QStringLiteral("RESET ALL"));
        return;
    }
    // log_analyze gives each node's actual loops, which walk reads. log_timing off leaves out
    // per-node timing, and JSON output is what logged_plans parses.
    for (const QString& setting : {QStringLiteral("session_preload_libraries = 'auto_explain'"),
                                   QStringLiteral("auto_explain.log_min_duration = 0"),
                                   QStringLiteral("auto_explain.log_analyze = on"),
                                   QStringLiteral("auto_explain.log_timing = off"),
                                   QStringLiteral("auto_explain.log_format = 'json'")}) {
        connection.exec(target + QStringLiteral("SET ") + setting);
    }
}

std::vector<LoggedPlan> logged_plans(const QString& log) {
    static const QRegularExpression HEAD(QStringLiteral("duration: ([0-9.]+) ms\\s+plan:"));
    std::vector<LoggedPlan> out;
    auto match = HEAD.globalMatch(log);
    while (match.hasNext()) {
        const QRegularExpressionMatch head = match.next();
        // A head with no '{' after it, or with an object that never closes, is skipped.
        const qsizetype start = log.indexOf(u'{', head.capturedEnd());
        const qsizetype end = start < 0 ? -1 : object_end(log, start);
        if (end < 0) {
            continue;
        }
        const QJsonObject root =
            QJsonDocument::fromJson(log.mid(start, end - start).toUtf8()).object();
        // Text that fromJson cannot parse gives an empty object, and that entry is skipped.
        if (root.isEmpty()) {
            continue;
        }
        out.push_back({head.captured(1).toDouble(),
                       root.value(QStringLiteral("Query Text")).toString(),
                       root.value(QStringLiteral("Plan")).toObject()});
    }
    return out;
}

PartitionsRead partitions_read(const QJsonObject& plan, const QString& parent) {
    std::set<QString> read;
    long long scans = 0;
    int removed = 0;
    // The prefix is the parent's name and '_', so parent "channels" counts every relation whose
    // name starts with "channels_".
    walk(plan, parent + u'_', read, scans, removed);
    return {static_cast<int>(read.size()), scans, removed};
}

}  // namespace vorna::bench
