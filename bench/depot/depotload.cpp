#include "depot/depotload.h"

#include <vorna/catalog/pgconnection.h>
#include <vorna/catalog/pgstatements.h>
#include <vorna/common/boardfacts.h>
#include <vorna/store/catalogrecord.h>

#include <QStringList>

#include <array>

namespace vorna::bench {
namespace {

constexpr std::array<const char*, 6> TYPES{"ТЭ10М", "2ТЭ116", "ЧМЭ3", "2ТЭ10У", "ТЭМ2", "2М62"};
constexpr std::array<int, 6> NOMINAL_RPM{850, 1000, 750, 850, 750, 750};
constexpr int SAMPLES = 1 << 16;

// A text as an SQL literal (standard_conforming_strings is on).
QString literal(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("''"));
    return u'\'' + quoted + u'\'';
}

QString number(double value) {
    return QString::number(value, 'g', 17);
}

QString array_of(const QStringList& items) {
    return QStringLiteral("ARRAY[") + items.join(u',') + u']';
}

// The 16 channels with their names and the zone limits of each ("" for the
// zone where the settings set none).
QString channel_values(const analysis::Settings& settings) {
    QStringList rows;
    for (int side = 0; side < analysis::SIDES; ++side) {
        for (int channel = 0; channel < analysis::CHANNELS_PER_SIDE; ++channel) {
            const auto limits = settings.limits_for(side, channel);
            rows << QStringLiteral("(%1, %2, %3, %4, %5, %6, %7)")
                        .arg(side * analysis::CHANNELS_PER_SIDE + channel)
                        .arg(side)
                        .arg(channel)
                        .arg(literal(QString::fromStdString(analysis::channel_name(side, channel))))
                        .arg(limits ? number(limits->ab) : QStringLiteral("NULL::float8"))
                        .arg(limits ? number(limits->bc) : QStringLiteral("NULL::float8"))
                        .arg(limits ? number(limits->cd) : QStringLiteral("NULL::float8"));
        }
    }
    return QStringLiteral("(VALUES ") + rows.join(QStringLiteral(", ")) +
           QStringLiteral(") AS ch(c, side, channel, name, ab, bc, cd)");
}

// One row per collection: its locomotive and day, id, taken, path and
// condition. In the order the collections were taken, locomotive by
// locomotive within a day.
QString plan_sql(const DepotShape& shape) {
    QStringList types;
    QStringList rpms;
    for (std::size_t i = 0; i < TYPES.size(); ++i) {
        types << literal(QString::fromUtf8(TYPES[i]));
        rpms << QString::number(NOMINAL_RPM[i]);
    }
    const QDate first_day = shape.last_day.addDays(-(shape.collections - 1));
    // Every locomotive at its own time of day, a few seconds later each day;
    // three conditions in turn: idling, the nominal setting, half load.
    return QStringLiteral(
               "CREATE TEMP TABLE depot_plan AS"
               " SELECT l AS loco, k, (l::bigint * %1 + k + 1) AS id, t.train_type,"
               "  (1000 + l)::text AS train_serial, t.taken,"
               "  '/srv/vorna/depot/' || t.train_type || '_' || (1000 + l)::text || '/'"
               "   || t.train_type || '_' || (1000 + l)::text || '_'"
               "   || to_char(t.taken, 'YYYYMMDD_HH24MISS') || '.h5' AS path,"
               "  (ARRAY['Холостой ход', 'Номинальный режим', 'Номинальный режим'])[k % 3 + 1]"
               "   AS working_mode,"
               "  (ARRAY[0, 100, 50])[k % 3 + 1]::float8 AS load_level,"
               "  round((100000 + l * 1000 + k * 350.7)::numeric, 1)::float8 AS mileage,"
               "  CASE k % 3 WHEN 0 THEN 400.0 WHEN 1 THEN t.nominal ELSE 0.8 * t.nominal END"
               "   * (1 + 0.004 * sin(k + l)) AS rpm"
               " FROM generate_series(0, %1 - 1) k CROSS JOIN generate_series(0, %2 - 1) l"
               " CROSS JOIN LATERAL (SELECT (%3)[l % 6 + 1] AS train_type,"
               "  (%4)[l % 6 + 1]::float8 AS nominal,"
               "  DATE %5 + k + TIME '07:00' + make_interval(mins => (l * 37) % 600,"
               "   secs => (l * 13 + k) % 60) AS taken) t"
               " ORDER BY k, l")
        .arg(shape.collections)
        .arg(shape.locomotives)
        .arg(array_of(types), array_of(rpms))
        .arg(literal(first_day.toString(Qt::ISODate)));
}

// The rows of one month of the plan, `what` being the columns and the rest
// of the FROM clause.
QString month_filter(const QDate& month) {
    return QStringLiteral(" p.taken >= DATE %1 AND p.taken < DATE %2")
        .arg(literal(month.toString(Qt::ISODate)),
             literal(month.addMonths(1).toString(Qt::ISODate)));
}

}  // namespace

QString depot_train_type(int locomotive) {
    return QString::fromUtf8(TYPES[static_cast<std::size_t>(locomotive) % TYPES.size()]);
}

QString depot_train_serial(int locomotive) {
    return QString::number(1000 + locomotive);
}

bool depot_alarm_locomotive(int locomotive) {
    return locomotive % 25 == 3;
}

bool depot_warning_locomotive(int locomotive) {
    return locomotive % 25 == 7;
}

void load_depot(catalog::PgConnection& connection, const DepotShape& shape,
                const analysis::Settings& settings,
                const std::function<void(const QDate& month)>& progress) {
    const catalog::LevelsSettings levels = store::levels_settings(settings);
    const int n = shape.collections;
    // The rows are consistent by construction: the foreign keys' triggers
    // would only double the time of the load.
    connection.exec(QStringLiteral("SET session_replication_role = replica"));
    connection.exec(plan_sql(shape));

    const QDate first_day = shape.last_day.addDays(-(n - 1));
    const QDate first_month(first_day.year(), first_day.month(), 1);
    for (QDate month = first_month; month <= shape.last_day; month = month.addMonths(1)) {
        connection.exec(QStringLiteral("SELECT vorna_month_partitions(DATE %1)")
                            .arg(literal(month.toString(Qt::ISODate))));
        const QString in_month = month_filter(month);
        connection.exec(QStringLiteral("BEGIN"));
        connection.exec(
            QStringLiteral("INSERT INTO collection_keys (id, sha256, taken, first_path)"
                           " OVERRIDING SYSTEM VALUE"
                           " SELECT p.id, encode(sha256(convert_to(p.path, 'UTF8')), 'hex'),"
                           " p.taken, p.path FROM depot_plan p WHERE") +
            in_month + QStringLiteral(" ORDER BY p.k, p.loco"));
        // A file's state: its size, its modification time (the collection's
        // own, as UTC) and an inode.
        connection.exec(
            QStringLiteral("INSERT INTO paths (path, collection_id, size, mtime_ns, inode)"
                           " SELECT p.path, p.id, 4210000 + p.id % 4096,"
                           " (extract(epoch FROM p.taken) * 1000000000)::bigint + p.id % 1000,"
                           " 2000000 + p.id FROM depot_plan p WHERE") +
            in_month + QStringLiteral(" ORDER BY p.k, p.loco"));
        // date_time and unit_a_date_time as Qt writes a local date-time:
        // ISO 8601 with milliseconds and no offset; `taken` the same wall
        // clock.
        connection.exec(
            QStringLiteral(
                "INSERT INTO collections (id, taken, readable, date_time, number_of_samples,"
                " train_type, train_serial, mileage, working_mode, load_level,"
                " technical_condition, unit_a_date_time, unit_a_date_time_error, sides, e_mark,"
                " damaged, levels_unit, levels_band_low, levels_band_high, levels_block,"
                " levels_key, sample_rate)"
                " SELECT p.id, p.taken, true, to_char(p.taken, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS'),"
                " %1, p.train_type, p.train_serial, p.mileage, p.working_mode, p.load_level,"
                " 'Норма', to_char(p.taken, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS'), '', 'AB', false,"
                " NULL, %2, %3, %4, %5, %6, %7 FROM depot_plan p WHERE")
                .arg(SAMPLES)
                .arg(literal(levels.unit), number(levels.band_low), number(levels.band_high))
                .arg(levels.block)
                .arg(literal(levels.key), number(board::SAMPLE_RATE)) +
            in_month + QStringLiteral(" ORDER BY p.k, p.loco"));
        // Each channel's RMS velocity (mm/s): a level of its own, lower when
        // idling or at half load, a slow wave, and the drifts that make
        // alarms and warnings. The other levels follow from it.
        connection.exec(
            QStringLiteral(
                "INSERT INTO channels (collection_id, taken, train_type, train_serial, side,"
                " channel, name, a_rms, a_peak, crest, kurtosis, v_rms, zone)"
                " SELECT p.id, p.taken, p.train_type, p.train_serial, ch.side, ch.channel,"
                " ch.name, v.v * (0.3 + 0.01 * ch.c), v.v * (0.3 + 0.01 * ch.c) * v.crest,"
                " v.crest, 3 + 0.2 * cos(p.k + ch.c), v.v,"
                " CASE WHEN ch.cd IS NULL THEN '' WHEN v.v <= ch.ab THEN 'A'"
                "  WHEN v.v <= ch.bc THEN 'B' WHEN v.v <= ch.cd THEN 'C' ELSE 'D' END"
                " FROM depot_plan p CROSS JOIN %1"
                " CROSS JOIN LATERAL (SELECT"
                "  (1.6 + 0.1 * ch.c + 0.1 * ((p.loco * 7 + ch.c * 3) % 10))"
                "  * (ARRAY[0.7, 1.0, 0.85])[p.k % 3 + 1]"
                "  * (1 + 0.04 * sin(0.37 * p.k + ch.c + 0.3 * p.loco))"
                "  + CASE WHEN p.loco % 25 = 3 AND ch.c IN (2, 3) AND p.k > %2 - 21"
                "     THEN 12.0 * (p.k - (%2 - 21)) / 20 ELSE 0 END"
                "  + CASE WHEN p.loco % 25 = 7 AND ch.c = 4 AND p.k > %2 - 11"
                "     THEN 2.0 * (p.k - (%2 - 11)) / 10 ELSE 0 END AS v,"
                "  2.6 + 0.1 * sin(p.k * 1.3 + ch.c) AS crest) v"
                " WHERE")
                .arg(channel_values(settings))
                .arg(n) +
            in_month + QStringLiteral(" ORDER BY p.k, p.loco, ch.c"));
        // The crankshaft's and camshaft's tachometers of the default preset.
        connection.exec(
            QStringLiteral(
                "INSERT INTO tachometers (collection_id, idx, name, side, channel, rpm_mean,"
                " rpm_min, rpm_max, revolutions)"
                " SELECT p.id, t.idx, t.name, t.side, t.channel, p.rpm / t.ratio,"
                " p.rpm / t.ratio * 0.995, p.rpm / t.ratio * 1.005,"
                " floor(p.rpm / t.ratio / 60 * %1 / %2)::int"
                " FROM depot_plan p CROSS JOIN (VALUES (0, %3, 0, 0, 1.0), (2, %4, 1, 2, 2.0))"
                " AS t(idx, name, side, channel, ratio) WHERE")
                .arg(SAMPLES)
                .arg(board::SAMPLE_RATE)
                .arg(literal(QString::fromUtf8(
                         board::TACHOMETER_NAMES[0].data(),
                         static_cast<qsizetype>(board::TACHOMETER_NAMES[0].size()))),
                     literal(QString::fromUtf8(
                         board::TACHOMETER_NAMES[2].data(),
                         static_cast<qsizetype>(board::TACHOMETER_NAMES[2].size())))) +
            in_month + QStringLiteral(" ORDER BY p.k, p.loco, t.idx"));
        connection.exec(QStringLiteral("COMMIT"));
        if (progress) {
            progress(month);
        }
    }
    connection.exec(QStringLiteral(
        "SELECT setval(pg_get_serial_sequence('collection_keys', 'id'), max(id)) FROM "
        "collection_keys"));
    // Every value by series, as PgCatalog::put adds them: the same
    // statements over all collections, in the channels' month order.
    connection.exec(catalog::pg_statements::insert_series(false));
    connection.exec(catalog::pg_statements::insert_series_points(false));
    connection.exec(QStringLiteral("DROP TABLE depot_plan"));
    connection.exec(QStringLiteral("RESET session_replication_role"));
    // As autovacuum leaves a table that is only ever added to: its pages
    // marked all-visible, so that index-only scans need not visit them.
    connection.exec(QStringLiteral("VACUUM (ANALYZE)"));
}

}  // namespace vorna::bench
