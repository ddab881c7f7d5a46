// What trends read from the catalogue on SQLite.

#include "recordrows.h"
#include "sqlitecatalog.h"
#include "sqlitefailure.h"
#include "sqlvalues.h"

#include <cmath>

namespace vorna::catalog {
namespace {

using namespace sql_values;

// A record that makes a point of a trend: readable, dated and naming its
// locomotive.
const QString COLLECTION = QStringLiteral(
    "f.damaged IS NULL AND f.date_time IS NOT NULL AND f.train_type IS NOT NULL"
    " AND f.train_serial IS NOT NULL");
const QString OF_LOCOMOTIVE = QStringLiteral(" AND f.train_type = ? AND f.train_serial = ?");

// SQLite takes the bare column `mileage` from the row that holds MAX(date_time).
const QString SELECT_LOCOMOTIVES =
    QStringLiteral(
        "SELECT f.train_type, f.train_serial, COUNT(*), MAX(f.date_time), f.mileage FROM files f"
        " WHERE ") +
    COLLECTION +
    QStringLiteral(" GROUP BY f.train_type, f.train_serial ORDER BY f.train_type, f.train_serial");

QString select_collections(bool one_locomotive) {
    return QStringLiteral(
               "SELECT f.id, f.path, f.train_type, f.train_serial, f.date_time, f.mileage,"
               " f.working_mode, f.load_level FROM files f WHERE ") +
           COLLECTION + (one_locomotive ? OF_LOCOMOTIVE : QString()) +
           QStringLiteral(" ORDER BY f.date_time, f.path");
}

QString select_level_rows(Metric metric, bool one_locomotive, bool one_channel) {
    const QString column = record_rows::metric_column(metric);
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
    QSqlQuery query = prepare(SELECT_LOCOMOTIVES);
    exec(query);
    std::vector<LocomotiveRecord> out;
    while (next_row(query)) {
        LocomotiveRecord record;
        record.locomotive = {to_text(query.value(0)), to_text(query.value(1))};
        record.collections = query.value(2).toInt();
        record.last_date_time = to_optional_date_time(query.value(3));
        record.last_mileage = to_optional_double(query.value(4));
        out.push_back(std::move(record));
    }
    return out;
}

std::vector<CollectionRecord> SqliteCatalog::collections(
    const std::optional<Locomotive>& locomotive) {
    QSqlQuery query = prepare(select_collections(locomotive.has_value()));
    if (locomotive) {
        query.bindValue(0, from_text(locomotive->train_type));
        query.bindValue(1, from_text(locomotive->train_serial));
    }
    exec(query);
    std::vector<CollectionRecord> out;
    while (next_row(query)) {
        CollectionRecord record;
        record.id = query.value(0).toLongLong();
        record.path = to_text(query.value(1));
        record.locomotive = {to_text(query.value(2)), to_text(query.value(3))};
        record.date_time = to_optional_date_time(query.value(4)).value_or(QDateTime());
        record.mileage = to_optional_double(query.value(5));
        record.working_mode = to_optional_text(query.value(6));
        record.load_level = to_optional_double(query.value(7));
        if (record.date_time.isValid()) {
            out.push_back(std::move(record));
        }
    }
    return out;
}

std::vector<LevelRow> SqliteCatalog::level_rows(Metric metric,
                                                const std::optional<Locomotive>& locomotive,
                                                const std::optional<QString>& channel) {
    QSqlQuery query =
        prepare(select_level_rows(metric, locomotive.has_value(), channel.has_value()));
    int position = 0;
    if (locomotive) {
        query.bindValue(position++, from_text(locomotive->train_type));
        query.bindValue(position++, from_text(locomotive->train_serial));
    }
    if (channel) {
        query.bindValue(position++, from_text(*channel));
    }
    exec(query);
    std::vector<LevelRow> out;
    while (next_row(query)) {
        // A speed that could not be had is kept as the text "NaN".
        const std::optional<double> value = to_optional_double(query.value(2));
        if (value && std::isfinite(*value)) {
            out.push_back({query.value(0).toLongLong(), query.value(1).toString(), *value});
        }
    }
    return out;
}

}  // namespace vorna::catalog
