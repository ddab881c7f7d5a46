#pragma once

#include <QString>

// The statements of the server catalogue. Orderings name the "C" collation:
// the server's locale must not change which locomotive or path comes first,
// so that both backends give the same answers.
namespace vorna::catalog::pg_statements {

// The columns read_record_row() takes, in order: a path with its collection.
inline const QString RECORD_COLUMNS = QStringLiteral(
    "SELECT k.id, c.taken::text, p.path, p.size, p.mtime_ns, p.inode, k.sha256, c.readable,"
    " c.date_time, c.number_of_samples, c.train_type, c.train_serial, c.mileage, c.working_mode,"
    " c.load_level, c.technical_condition, c.unit_a_date_time, c.unit_a_date_time_error, c.sides,"
    " c.e_mark, c.damaged, c.levels_unit, c.levels_band_low, c.levels_band_high, c.levels_block,"
    " c.levels_key, c.sample_rate"
    " FROM paths p JOIN collection_keys k ON k.id = p.collection_id"
    " JOIN collections c ON c.id = k.id AND c.taken = k.taken");
inline const QString SELECT_RECORD = RECORD_COLUMNS + QStringLiteral(" WHERE p.path = ?");
inline const QString SELECT_RECORDS =
    RECORD_COLUMNS + QStringLiteral(" ORDER BY p.path COLLATE \"C\"");
inline const QString SELECT_CHANNELS = QStringLiteral(
    "SELECT side, channel, name, a_rms, a_peak, crest, kurtosis, v_rms, zone FROM channels"
    " WHERE collection_id = ? AND taken = CAST(? AS timestamp) ORDER BY side, channel");
inline const QString SELECT_TACHOMETERS = QStringLiteral(
    "SELECT idx, name, side, channel, rpm_mean, rpm_min, rpm_max, revolutions FROM tachometers"
    " WHERE collection_id = ? ORDER BY idx");
inline const QString SELECT_STATES =
    QStringLiteral("SELECT path, size, mtime_ns, inode FROM paths");
// One present path of each sound collection whose levels are stale.
inline const QString SELECT_STALE_LEVELS = QStringLiteral(
    "SELECT min(p.path COLLATE \"C\") FROM paths p"
    " JOIN collection_keys k ON k.id = p.collection_id"
    " JOIN collections c ON c.id = k.id AND c.taken = k.taken"
    " WHERE c.damaged IS NULL AND (c.levels_key IS NULL OR c.levels_key <> ?)"
    " GROUP BY k.id ORDER BY 1");
inline const QString COUNT_COLLECTIONS = QStringLiteral("SELECT count(*) FROM collection_keys");
inline const QString COUNT_DAMAGED =
    QStringLiteral("SELECT count(*) FROM collections WHERE damaged IS NOT NULL");

inline const QString ENSURE_MONTH =
    QStringLiteral("SELECT vorna_month_partitions(CAST(? AS date))");
// The first path a collection was seen under stays its file.
inline const QString UPSERT_KEY = QStringLiteral(
    "INSERT INTO collection_keys (sha256, taken, first_path) VALUES (?, CAST(? AS timestamp), ?)"
    " ON CONFLICT (sha256) DO UPDATE SET taken = excluded.taken RETURNING id");
inline const QString SELECT_KEY_FOR_SHARE =
    QStringLiteral("SELECT id FROM collection_keys WHERE sha256 = ? FOR SHARE");
inline const QString DELETE_COLLECTION = QStringLiteral("DELETE FROM collections WHERE id = ?");
inline const QString DELETE_CHANNELS =
    QStringLiteral("DELETE FROM channels WHERE collection_id = ?");
inline const QString DELETE_SERIES_POINTS =
    QStringLiteral("DELETE FROM series_points WHERE collection_id = ?");
inline const QString DELETE_TACHOMETERS =
    QStringLiteral("DELETE FROM tachometers WHERE collection_id = ?");
inline const QString INSERT_COLLECTION = QStringLiteral(
    "INSERT INTO collections (id, taken, readable, date_time, number_of_samples, train_type,"
    " train_serial, mileage, working_mode, load_level, technical_condition, unit_a_date_time,"
    " unit_a_date_time_error, sides, e_mark, damaged, levels_unit, levels_band_low,"
    " levels_band_high, levels_block, levels_key, sample_rate)"
    " VALUES (?, CAST(? AS timestamp), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
    " ?)");
// One statement for all of a collection's channel rows: one round trip.
inline QString insert_channels(int rows) {
    QString sql = QStringLiteral(
        "INSERT INTO channels (collection_id, taken, train_type, train_serial, side, channel,"
        " name, a_rms, a_peak, crest, kurtosis, v_rms, zone) VALUES ");
    for (int row = 0; row < rows; ++row) {
        sql += (row == 0 ? QString() : QStringLiteral(", ")) +
               QStringLiteral("(?, CAST(? AS timestamp), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    }
    return sql;
}
inline const QString INSERT_TACHOMETER = QStringLiteral(
    "INSERT INTO tachometers (collection_id, idx, name, side, channel, rpm_mean, rpm_min,"
    " rpm_max, revolutions) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
inline const QString SELECT_PATH_FOR_UPDATE =
    QStringLiteral("SELECT collection_id FROM paths WHERE path = ? FOR UPDATE");
inline const QString UPSERT_PATH = QStringLiteral(
    "INSERT INTO paths (path, collection_id, size, mtime_ns, inode) VALUES (?, ?, ?, ?, ?)"
    " ON CONFLICT (path) DO UPDATE SET collection_id = excluded.collection_id,"
    " size = excluded.size, mtime_ns = excluded.mtime_ns, inode = excluded.inode, seen = now()");
inline const QString DELETE_PATH =
    QStringLiteral("DELETE FROM paths WHERE path = ? RETURNING collection_id");
// A collection no path names any more goes, with its rows.
inline const QString DELETE_ORPHAN = QStringLiteral(
    "DELETE FROM collection_keys k WHERE k.id = ?"
    " AND NOT EXISTS (SELECT 1 FROM paths p WHERE p.collection_id = k.id)");

// --- Series ------------------------------------------------------------------
//
// Every value a trend can follow, once more in one table by series (a
// locomotive's channel or tachometer under one condition) and date-time: the
// newest state of each series is judged from its first and latest values,
// which two short index scans find without reading the fleet's history.

namespace series_detail {

// A level that is not finite is no point of a trend.
inline QString finite(const QString& column) {
    return QStringLiteral("CASE WHEN %1 IN ('NaN', 'Infinity', '-Infinity') THEN NULL ELSE %1 END")
        .arg(column);
}

// The values of the collections that make points of a trend (sound, dated,
// naming their locomotive), of one collection (four `?`: its id and `taken`,
// twice; `taken` prunes the month partitions while planning) or of all.
inline QString values(bool one) {
    const QString collection = QStringLiteral(
        " WHERE c.damaged IS NULL AND c.date_time IS NOT NULL AND c.taken > '-infinity'"
        " AND c.train_type IS NOT NULL AND c.train_serial IS NOT NULL");
    const QString which =
        one ? QStringLiteral(" AND c.id = ? AND c.taken = CAST(? AS timestamp)") : QString();
    const QString condition =
        QStringLiteral("c.id, c.taken, c.train_type, c.train_serial, c.working_mode, ") +
        finite(QStringLiteral("c.load_level")) + QStringLiteral(" AS load_level, ");
    return QStringLiteral("WITH v AS (SELECT ") + condition +
           QStringLiteral("false AS tachometer, x.name, x.side * 8 + x.channel AS position, ") +
           finite(QStringLiteral("x.a_rms")) + QStringLiteral(" AS a_rms, ") +
           finite(QStringLiteral("x.a_peak")) + QStringLiteral(" AS a_peak, ") +
           finite(QStringLiteral("x.crest")) + QStringLiteral(" AS crest, ") +
           finite(QStringLiteral("x.kurtosis")) + QStringLiteral(" AS kurtosis, ") +
           finite(QStringLiteral("x.v_rms")) +
           QStringLiteral(
               " AS v_rms, CAST(NULL AS double precision) AS rpm_mean"
               " FROM collections c JOIN channels x ON x.collection_id = c.id AND x.taken = "
               "c.taken") +
           collection + which + QStringLiteral(" UNION ALL SELECT ") + condition +
           QStringLiteral("true, x.name, x.idx, NULL, NULL, NULL, NULL, NULL, ") +
           finite(QStringLiteral("x.rpm_mean")) +
           QStringLiteral(" FROM collections c JOIN tachometers x ON x.collection_id = c.id") +
           collection + which + QStringLiteral(") ");
}

}  // namespace series_detail

// The series of those values that are not there yet; in key order, so that
// two writers lock new keys in the same order.
inline QString insert_series(bool one) {
    return series_detail::values(one) +
           QStringLiteral(
               "INSERT INTO series (train_type, train_serial, tachometer, name, working_mode,"
               " load_level) SELECT DISTINCT train_type, train_serial, tachometer, name,"
               " working_mode, load_level FROM v ORDER BY 1, 2, 3, 4, 5, 6 ON CONFLICT DO NOTHING");
}

// Their values, each with its series.
inline QString insert_series_points(bool one) {
    return series_detail::values(one) +
           QStringLiteral(
               "INSERT INTO series_points (series, taken, collection_id, position, a_rms, a_peak,"
               " crest, kurtosis, v_rms, rpm_mean) SELECT s.id, v.taken, v.id, v.position,"
               " v.a_rms, v.a_peak, v.crest, v.kurtosis, v.v_rms, v.rpm_mean FROM v JOIN series s"
               " ON s.train_type = v.train_type AND s.train_serial = v.train_serial"
               " AND s.tachometer = v.tachometer AND s.name = v.name"
               " AND s.working_mode IS NOT DISTINCT FROM v.working_mode"
               " AND s.load_level IS NOT DISTINCT FROM v.load_level");
}

}  // namespace vorna::catalog::pg_statements
