// What trends read from the catalogue on SQLite.

#include "recordrows.h"
#include "sqlitecatalog.h"
#include "sqlitefailure.h"

namespace vorna::catalog {
namespace {

using namespace record_rows;

// A record that makes a point of a trend: readable, dated and naming its
// locomotive.
const QString COLLECTION = QStringLiteral(
    "f.damaged IS NULL AND f.date_time IS NOT NULL AND f.train_type IS NOT NULL"
    " AND f.train_serial IS NOT NULL");
// Two placeholders, for type and then serial. In select_level_rows a third one for the channel
// name follows them, so the values must be bound in that same order.
const QString OF_LOCOMOTIVE = QStringLiteral(" AND f.train_type = ? AND f.train_serial = ?");

// SQLite takes the bare column `mileage` from the row that holds MAX(date_time).
const QString SELECT_LOCOMOTIVES =
    QStringLiteral(
        "SELECT f.train_type, f.train_serial, COUNT(*), MAX(f.date_time), f.mileage FROM files f"
        " WHERE ") +
    COLLECTION +
    QStringLiteral(" GROUP BY f.train_type, f.train_serial ORDER BY f.train_type, f.train_serial");

// Rows are ordered by date_time and then by path, so two collections with the same time always
// come out in one fixed order.
QString select_collections(bool one_locomotive) {
    return QStringLiteral(
               "SELECT f.id, f.path, f.train_type, f.train_serial, f.date_time, f.mileage,"
               " f.working_mode, f.load_level FROM files f WHERE ") +
           COLLECTION + (one_locomotive ? OF_LOCOMOTIVE : QString()) +
           QStringLiteral(" ORDER BY f.date_time, f.path");
}

// Levels of rpm_mean are in the tachometers table and every other metric's are in channels. The
// column and table names are written into the text, because SQL placeholders take only values; the
// locomotive and channel filters stay placeholders. Rows whose level is NULL, which is how a NaN
// level is stored, are left out.
QString select_level_rows(Metric metric, bool one_locomotive, bool one_channel) {
    const QString column = metric_column(metric);
    const QString table =
        metric == Metric::rpm_mean ? QStringLiteral("tachometers") : QStringLiteral("channels");
    return QStringLiteral(
               "SELECT x.file_id, x.name, x.%1 FROM %2 x JOIN files f ON f.id = x.file_id"
               " WHERE x.%1 IS NOT NULL AND ")
               .arg(column, table) +
           COLLECTION + (one_locomotive ? OF_LOCOMOTIVE : QString()) +
           (one_channel ? QStringLiteral(" AND x.name = ?") : QString());
}

}  // namespace

std::vector<LocomotiveRecord> SqliteCatalog::locomotives() {
    // next_row throws SqliteFailure when stepping fails, so a broken read never comes back as a
    // short list.
    QSqlQuery query = prepare(SELECT_LOCOMOTIVES);
    exec(query);
    std::vector<LocomotiveRecord> out;
    while (next_row(query)) {
        Columns columns(query);
        out.push_back(read_locomotive(columns));
    }
    return out;
}

std::vector<CollectionRecord> SqliteCatalog::collections(
    const std::optional<Locomotive>& locomotive) {
    QSqlQuery query = prepare(select_collections(locomotive.has_value()));
    bind_filters(query, locomotive);
    exec(query);
    std::vector<CollectionRecord> out;
    while (next_row(query)) {
        Columns columns(query);
        // A row that read_collection cannot turn into a record is skipped without any report.
        if (std::optional<CollectionRecord> record = read_collection(columns)) {
            out.push_back(std::move(*record));
        }
    }
    return out;
}

std::vector<LevelRow> SqliteCatalog::level_rows(Metric metric,
                                                const std::optional<Locomotive>& locomotive,
                                                const std::optional<QString>& channel) {
    QSqlQuery query =
        prepare(select_level_rows(metric, locomotive.has_value(), channel.has_value()));
    bind_filters(query, locomotive, channel);
    exec(query);
    std::vector<LevelRow> out;
    while (next_row(query)) {
        Columns columns(query);
        if (std::optional<LevelRow> row = read_level_row(columns)) {
            out.push_back(std::move(*row));
        }
    }
    return out;
}

// One machine's catalogue holds a few thousand collections: every row is
// read, which is what the trends of Тренды read anyway.
SeriesEnds SqliteCatalog::series_ends(Metric metric, const std::map<Locomotive, QDate>&, int, int) {
    // Both lists cover every locomotive and, for the level rows, every channel of the metric.
    return {collections(std::nullopt), level_rows(metric, std::nullopt, std::nullopt)};
}

}  // namespace vorna::catalog
