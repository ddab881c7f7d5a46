// What trends read from the server catalogue.

#include "pgcatalog.h"
#include "pgconnection.h"
#include "recordrows.h"

namespace vorna::catalog {
namespace {

using namespace record_rows;

// A record that makes a point of a trend: readable, dated and naming its
// locomotive.
const QString COLLECTION = QStringLiteral(
    "c.damaged IS NULL AND c.date_time IS NOT NULL AND c.train_type IS NOT NULL"
    " AND c.train_serial IS NOT NULL");

// Each locomotive's count, then its latest collection's date-time and
// mileage through the (train, taken) index.
const QString SELECT_LOCOMOTIVES =
    QStringLiteral(
        "SELECT t.train_type, t.train_serial, t.n, l.date_time, l.mileage FROM"
        " (SELECT c.train_type, c.train_serial, count(*) AS n, max(c.taken) AS last_taken"
        "  FROM collections c WHERE ") +
    COLLECTION +
    QStringLiteral(
        "  GROUP BY c.train_type, c.train_serial) t"
        " CROSS JOIN LATERAL (SELECT c.date_time, c.mileage FROM collections c"
        "  WHERE c.train_type = t.train_type AND c.train_serial = t.train_serial"
        "  AND c.taken = t.last_taken AND ") +
    COLLECTION +
    QStringLiteral(
        "  ORDER BY c.date_time COLLATE \"C\" DESC LIMIT 1) l"
        " ORDER BY t.train_type COLLATE \"C\", t.train_serial COLLATE \"C\"");

QString select_collections(bool one_locomotive) {
    return QStringLiteral(
               "SELECT k.id, k.first_path, c.train_type, c.train_serial, c.date_time, c.mileage,"
               " c.working_mode, c.load_level FROM collections c"
               " JOIN collection_keys k ON k.id = c.id AND k.taken = c.taken WHERE ") +
           COLLECTION +
           (one_locomotive ? QStringLiteral(" AND c.train_type = ? AND c.train_serial = ?")
                           : QString()) +
           QStringLiteral(" ORDER BY c.date_time COLLATE \"C\", k.first_path COLLATE \"C\"");
}

QString select_level_rows(Metric metric, bool one_locomotive, bool one_channel) {
    const QString column = metric_column(metric);
    if (metric == Metric::rpm_mean) {
        return QStringLiteral(
                   "SELECT x.collection_id, x.name, x.%1 FROM tachometers x"
                   " JOIN collection_keys k ON k.id = x.collection_id"
                   " JOIN collections c ON c.id = k.id AND c.taken = k.taken"
                   " WHERE x.%1 IS NOT NULL AND ")
                   .arg(column) +
               COLLECTION +
               (one_locomotive ? QStringLiteral(" AND c.train_type = ? AND c.train_serial = ?")
                               : QString()) +
               (one_channel ? QStringLiteral(" AND x.name = ?") : QString());
    }
    // Channel rows carry their locomotive: the trend index finds them.
    return QStringLiteral(
               "SELECT x.collection_id, x.name, x.%1 FROM channels x"
               " JOIN collections c ON c.id = x.collection_id AND c.taken = x.taken"
               " WHERE x.%1 IS NOT NULL AND ")
               .arg(column) +
           COLLECTION +
           (one_locomotive ? QStringLiteral(" AND x.train_type = ? AND x.train_serial = ?")
                           : QString()) +
           (one_channel ? QStringLiteral(" AND x.name = ?") : QString());
}

}  // namespace

std::vector<LocomotiveRecord> PgCatalog::locomotives() {
    QSqlQuery query = connection_->prepare(SELECT_LOCOMOTIVES);
    connection_->exec(query);
    std::vector<LocomotiveRecord> out;
    while (query.next()) {
        Columns columns(query);
        out.push_back(read_locomotive(columns));
    }
    return out;
}

std::vector<CollectionRecord> PgCatalog::collections(const std::optional<Locomotive>& locomotive) {
    QSqlQuery query = connection_->prepare(select_collections(locomotive.has_value()));
    bind_filters(query, locomotive);
    connection_->exec(query);
    std::vector<CollectionRecord> out;
    while (query.next()) {
        Columns columns(query);
        if (std::optional<CollectionRecord> record = read_collection(columns)) {
            out.push_back(std::move(*record));
        }
    }
    return out;
}

std::vector<LevelRow> PgCatalog::level_rows(Metric metric,
                                            const std::optional<Locomotive>& locomotive,
                                            const std::optional<QString>& channel) {
    QSqlQuery query = connection_->prepare(
        select_level_rows(metric, locomotive.has_value(), channel.has_value()));
    bind_filters(query, locomotive, channel);
    connection_->exec(query);
    std::vector<LevelRow> out;
    while (query.next()) {
        Columns columns(query);
        if (std::optional<LevelRow> row = read_level_row(columns)) {
            out.push_back(std::move(*row));
        }
    }
    return out;
}

}  // namespace vorna::catalog
