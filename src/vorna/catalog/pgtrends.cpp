// What trends read from the server catalogue.

#include "pgcatalog.h"
#include "pgconnection.h"
#include "recordrows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <utility>
#include <vector>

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

// Each series' first values from its locomotive's start and its latest ones,
// from the series table (a series' values are one range of its key, so each
// end is a short index scan); ties at either end come along. A series' rows
// come together (a lateral subquery runs once per series); a value at both
// ends comes twice: a UNION would sort each series' rows on the server.
QString select_series_ends(Metric metric, bool head) {
    const QString column = metric_column(metric);
    const QString end = QStringLiteral(
                            "(SELECT q.collection_id, q.position, q.%1 AS value"
                            " FROM series_points q WHERE q.series = s.id AND q.%1 IS NOT NULL")
                            .arg(column);
    return QStringLiteral(
               "SELECT s.id, s.name, p.collection_id, p.position, p.value FROM series s"
               " LEFT JOIN json_to_recordset(CAST(? AS json))"
               "  AS b(train_type text, train_serial text, start timestamp)"
               "  ON b.train_type = s.train_type AND b.train_serial = s.train_serial"
               " CROSS JOIN LATERAL (") +
           (head ? end + QStringLiteral(
                             " AND q.taken >= coalesce(b.start, '-infinity')"
                             " ORDER BY q.taken FETCH FIRST (CAST(? AS integer)) ROWS WITH TIES)"
                             " UNION ALL ")
                 : QString()) +
           end +
           QStringLiteral(
               " ORDER BY q.taken DESC FETCH FIRST (CAST(? AS integer)) ROWS WITH TIES)) p"
               " WHERE s.tachometer = ?");
}

// The collections of ids given as an array text, looked up one by one: each
// key by its id, then its collection in the key's month partition. (LIMIT 1
// keeps each a lookup; joined whole, the planner scans a table or every
// month for a few thousand keys.)
const QString SELECT_COLLECTIONS_OF_IDS =
    QStringLiteral(
        "SELECT k.id, k.first_path, c.train_type, c.train_serial, c.date_time, c.mileage,"
        " c.working_mode, c.load_level FROM unnest(CAST(? AS bigint[])) AS u(id)"
        " CROSS JOIN LATERAL (SELECT k.id, k.taken, k.first_path FROM collection_keys k"
        "  WHERE k.id = u.id LIMIT 1) k"
        " CROSS JOIN LATERAL (SELECT c.train_type, c.train_serial, c.date_time, c.mileage,"
        "  c.working_mode, c.load_level FROM collections c"
        "  WHERE c.id = k.id AND c.taken = k.taken AND ") +
    COLLECTION +
    QStringLiteral(" LIMIT 1) c ORDER BY c.date_time COLLATE \"C\", k.first_path COLLATE \"C\"");

QString starts_json(const std::map<Locomotive, QDate>& starts) {
    QJsonArray array;
    for (const auto& [locomotive, day] : starts) {
        array.append(QJsonObject{{QStringLiteral("train_type"), locomotive.train_type},
                                 {QStringLiteral("train_serial"), locomotive.train_serial},
                                 {QStringLiteral("start"), day.toString(Qt::ISODate)}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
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

SeriesEnds PgCatalog::series_ends(Metric metric, const std::map<Locomotive, QDate>& starts,
                                  int head, int tail) {
    return in_transaction(*connection_, [&] {
        // Both reads see one state of the catalogue, whatever the ingesters
        // write meanwhile.
        connection_->exec(
            QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        SeriesEnds ends;
        QSqlQuery rows = connection_->prepare(select_series_ends(metric, head > 0));
        std::vector<QVariant> values{starts_json(starts)};
        if (head > 0) {
            values.emplace_back(head);
        }
        values.emplace_back(std::max(tail, 1));
        values.emplace_back(metric == Metric::rpm_mean);
        bind_all(rows, values);
        connection_->exec(rows);
        // (collection, position) is one value of one series: a value twice
        // in a row of its series' rows is the same one.
        qint64 series = -1;
        QString channel;
        std::vector<std::pair<qint64, int>> of_series;
        std::vector<qint64> ids;
        while (rows.next()) {
            if (const qint64 next = rows.value(0).toLongLong(); next != series) {
                series = next;
                channel = rows.value(1).toString();  // shared by the series' rows
                of_series.clear();
            }
            const std::pair<qint64, int> key{rows.value(2).toLongLong(), rows.value(3).toInt()};
            if (std::find(of_series.begin(), of_series.end(), key) != of_series.end()) {
                continue;
            }
            of_series.push_back(key);
            ids.push_back(key.first);
            ends.rows.push_back({key.first, channel, rows.value(4).toDouble()});
        }
        rows.finish();
        if (ids.empty()) {
            return ends;
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        QString array;
        for (const qint64 id : ids) {
            array += (array.isEmpty() ? QLatin1Char('{') : QLatin1Char(',')) + QString::number(id);
        }
        array += QLatin1Char('}');
        QSqlQuery collections = connection_->prepare(SELECT_COLLECTIONS_OF_IDS);
        bind_all(collections, {array});
        connection_->exec(collections);
        while (collections.next()) {
            Columns columns(collections);
            if (std::optional<CollectionRecord> record = read_collection(columns)) {
                ends.collections.push_back(std::move(*record));
            }
        }
        return ends;
    });
}

}  // namespace vorna::catalog
