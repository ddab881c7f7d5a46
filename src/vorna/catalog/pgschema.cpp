// The server catalogue's schema, its forward migrations and its roles.

#include "pgschema.h"

#include "pgconnection.h"
#include "pgstatements.h"

#include <vector>

namespace vorna::catalog {
namespace {

// Each step brings the schema from version N to N + 1; steps are only ever
// appended. One statement per entry.
//
// A collection is known by its bytes' SHA-256 (collection_keys, where the
// identity can be unique: a unique index on a partitioned table must hold
// its partition key). Its record and its channel rows are partitioned by
// `taken`, the month of its date-time; a record without one is taken at
// -infinity and lives in the default partition. Channel rows carry their
// locomotive, so that one index serves a channel's trend without a join.
const std::vector<std::vector<QString>> MIGRATIONS = {
    // 1: the first schema.
    {
        QStringLiteral("CREATE TABLE collection_keys ("
                       " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                       " sha256 text NOT NULL UNIQUE,"
                       " taken timestamp NOT NULL,"
                       " first_path text NOT NULL)"),
        QStringLiteral("CREATE TABLE paths ("
                       " path text PRIMARY KEY,"
                       " collection_id bigint NOT NULL REFERENCES collection_keys (id)"
                       "  ON DELETE CASCADE,"
                       " size bigint NOT NULL,"
                       " mtime_ns bigint NOT NULL,"
                       " inode bigint NOT NULL,"
                       " seen timestamptz NOT NULL DEFAULT now())"),
        QStringLiteral("CREATE INDEX paths_by_collection ON paths (collection_id)"),
        QStringLiteral("CREATE TABLE collections ("
                       " id bigint NOT NULL REFERENCES collection_keys (id) ON DELETE CASCADE,"
                       " taken timestamp NOT NULL,"
                       " readable boolean NOT NULL,"
                       " date_time text,"
                       " number_of_samples bigint,"
                       " train_type text,"
                       " train_serial text,"
                       " mileage double precision,"
                       " working_mode text,"
                       " load_level double precision,"
                       " technical_condition text,"
                       " unit_a_date_time text,"
                       " unit_a_date_time_error text NOT NULL,"
                       " sides text NOT NULL,"
                       " e_mark boolean NOT NULL,"
                       " damaged text,"
                       " levels_unit text,"
                       " levels_band_low double precision,"
                       " levels_band_high double precision,"
                       " levels_block integer,"
                       " levels_key text,"
                       " sample_rate double precision,"
                       " PRIMARY KEY (id, taken)) PARTITION BY RANGE (taken)"),
        QStringLiteral("CREATE TABLE collections_undated PARTITION OF collections DEFAULT"),
        // The fleet list and a locomotive's collections in time order.
        QStringLiteral("CREATE INDEX collections_by_train ON collections"
                       " (train_type, train_serial, taken) WHERE damaged IS NULL"),
        QStringLiteral("CREATE TABLE channels ("
                       " collection_id bigint NOT NULL REFERENCES collection_keys (id)"
                       "  ON DELETE CASCADE,"
                       " taken timestamp NOT NULL,"
                       " train_type text,"
                       " train_serial text,"
                       " side smallint NOT NULL,"
                       " channel smallint NOT NULL,"
                       " name text NOT NULL,"
                       " a_rms double precision,"
                       " a_peak double precision,"
                       " crest double precision,"
                       " kurtosis double precision,"
                       " v_rms double precision,"
                       " zone text NOT NULL,"
                       " PRIMARY KEY (collection_id, taken, side, channel))"
                       " PARTITION BY RANGE (taken)"),
        QStringLiteral("CREATE TABLE channels_undated PARTITION OF channels DEFAULT"),
        // One channel's trend: (train, channel, date); the metric is a column.
        QStringLiteral(
            "CREATE INDEX channels_trend ON channels (train_type, train_serial, name, taken)"),
        QStringLiteral("CREATE TABLE tachometers ("
                       " collection_id bigint NOT NULL REFERENCES collection_keys (id)"
                       "  ON DELETE CASCADE,"
                       " idx smallint NOT NULL,"
                       " name text NOT NULL,"
                       " side smallint NOT NULL,"
                       " channel smallint NOT NULL,"
                       " rpm_mean double precision,"
                       " rpm_min double precision,"
                       " rpm_max double precision,"
                       " revolutions integer NOT NULL,"
                       " PRIMARY KEY (collection_id, idx))"),
        // Only the tables' owner may add partitions; the ingester's role runs
        // this instead. The lock keeps two writers of one new month from
        // racing to create it.
        QStringLiteral(
            "CREATE FUNCTION vorna_month_partitions(month date) RETURNS void"
            " LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $body$"
            " DECLARE"
            "  suffix text := to_char(month, '\"y\"YYYY\"m\"MM');"
            "  next_month date := (month + interval '1 month')::date;"
            " BEGIN"
            "  IF to_regclass('public.collections_' || suffix) IS NOT NULL"
            "     AND to_regclass('public.channels_' || suffix) IS NOT NULL THEN"
            "   RETURN;"
            "  END IF;"
            "  PERFORM pg_advisory_xact_lock(hashtext('vorna month partitions'));"
            "  EXECUTE format('CREATE TABLE IF NOT EXISTS %I PARTITION OF collections"
            " FOR VALUES FROM (%L) TO (%L)', 'collections_' || suffix, month, next_month);"
            "  EXECUTE format('CREATE TABLE IF NOT EXISTS %I PARTITION OF channels"
            " FOR VALUES FROM (%L) TO (%L)', 'channels_' || suffix, month, next_month);"
            " END $body$"),
    },
    // 2: every value by series, for the fleet's newest states (filled from
    // the collections already there).
    {
        QStringLiteral("CREATE TABLE series ("
                       " id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                       " train_type text NOT NULL,"
                       " train_serial text NOT NULL,"
                       " tachometer boolean NOT NULL,"
                       " name text NOT NULL,"
                       " working_mode text,"
                       " load_level double precision,"
                       " UNIQUE NULLS NOT DISTINCT"
                       "  (train_type, train_serial, tachometer, name, working_mode, load_level))"),
        // Not partitioned: a series' first and latest values are one index
        // scan each, not one per month.
        QStringLiteral("CREATE TABLE series_points ("
                       " series integer NOT NULL REFERENCES series (id),"
                       " taken timestamp NOT NULL,"
                       " collection_id bigint NOT NULL REFERENCES collection_keys (id)"
                       "  ON DELETE CASCADE,"
                       " position smallint NOT NULL,"
                       " a_rms double precision,"
                       " a_peak double precision,"
                       " crest double precision,"
                       " kurtosis double precision,"
                       " v_rms double precision,"
                       " rpm_mean double precision,"
                       // RMS velocity, which the fleet's views judge, is in the
                       // key's index: a series' ends are read from the index
                       // alone where its pages are all visible.
                       " PRIMARY KEY (series, taken, collection_id, position) INCLUDE (v_rms))"),
        QStringLiteral("CREATE INDEX series_points_by_collection ON series_points (collection_id)"),
        pg_statements::insert_series(false),
        pg_statements::insert_series_points(false),
    },
};

const QString VERSION_TABLE = QStringLiteral("vorna_schema");

// Grants are idempotent: running them again changes nothing.
const std::vector<QString> GRANTS = {
    QStringLiteral("GRANT USAGE ON SCHEMA public TO vorna_ingest, vorna_reader"),
    QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO vorna_reader"),
    QStringLiteral(
        "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO vorna_ingest"),
    QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO vorna_ingest"),
    QStringLiteral("REVOKE EXECUTE ON FUNCTION vorna_month_partitions(date) FROM PUBLIC"),
    QStringLiteral("GRANT EXECUTE ON FUNCTION vorna_month_partitions(date) TO vorna_ingest"),
};

bool role_exists(PgConnection& connection, const QString& role) {
    QSqlQuery query =
        connection.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
    query.bindValue(0, role);
    connection.exec(query);
    return query.next();
}

bool may_create_roles(PgConnection& connection) {
    return connection
        .single_value(QStringLiteral(
            "SELECT rolsuper OR rolcreaterole FROM pg_roles WHERE rolname = current_user"))
        .toBool();
}

}  // namespace

int pg_current_schema_version() {
    return static_cast<int>(MIGRATIONS.size());
}

int pg_schema_version(PgConnection& connection) {
    const QVariant exists = connection.single_value(
        QStringLiteral("SELECT to_regclass('public.%1') IS NOT NULL").arg(VERSION_TABLE));
    if (!exists.toBool()) {
        return 0;
    }
    return connection.single_value(QStringLiteral("SELECT version FROM %1").arg(VERSION_TABLE))
        .toInt();
}

PgInitReport pg_init_schema(PgConnection& connection) {
    PgInitReport report;
    in_transaction(connection, [&] {
        // Two inits at once wait for each other instead of both creating.
        connection.exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('vorna schema'))"));
        report.from_version = pg_schema_version(connection);
        if (report.from_version > pg_current_schema_version()) {
            throw CatalogError(QStringLiteral("The catalogue's schema is version %1, newer than "
                                              "this program's %2; update the program")
                                   .arg(report.from_version)
                                   .arg(pg_current_schema_version())
                                   .toStdString());
        }
        if (report.from_version == 0) {
            connection.exec(
                QStringLiteral("CREATE TABLE %1 (version integer NOT NULL)").arg(VERSION_TABLE));
            connection.exec(QStringLiteral("INSERT INTO %1 VALUES (0)").arg(VERSION_TABLE));
        }
        for (int step = report.from_version; step < pg_current_schema_version(); ++step) {
            for (const QString& sql : MIGRATIONS[static_cast<std::size_t>(step)]) {
                connection.exec(sql);
            }
            connection.exec(
                QStringLiteral("UPDATE %1 SET version = %2").arg(VERSION_TABLE).arg(step + 1));
        }
        report.to_version = pg_current_schema_version();
        if (report.from_version == report.to_version) {
            report.lines
                << QStringLiteral("schema version %1 is up to date").arg(report.to_version);
        } else {
            report.lines << QStringLiteral("schema brought from version %1 to %2")
                                .arg(report.from_version)
                                .arg(report.to_version);
        }

        const bool ingest_there = role_exists(connection, QStringLiteral("vorna_ingest"));
        const bool reader_there = role_exists(connection, QStringLiteral("vorna_reader"));
        if (!(ingest_there && reader_there) && !may_create_roles(connection)) {
            report.lines << QStringLiteral(
                "roles vorna_ingest and vorna_reader not created: the connecting role may not "
                "create roles; ask the server's administrator");
            return;
        }
        // Login roles without a password: the administrator gives them one
        // (ALTER ROLE … PASSWORD) or lets them in by peer authentication.
        for (const auto& [role, there] :
             {std::pair{QStringLiteral("vorna_ingest"), ingest_there},
              std::pair{QStringLiteral("vorna_reader"), reader_there}}) {
            if (!there) {
                connection.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
                report.roles_created = true;
                report.lines << QStringLiteral("role %1 created").arg(role);
            }
        }
        connection.exec(
            QStringLiteral("GRANT CONNECT ON DATABASE \"%1\" TO vorna_ingest, "
                           "vorna_reader")
                .arg(connection.single_value(QStringLiteral("SELECT current_database()"))
                         .toString()
                         .replace(QLatin1Char('"'), QLatin1String("\"\""))));
        for (const QString& sql : GRANTS) {
            connection.exec(sql);
        }
        report.lines << QStringLiteral("vorna_ingest may write, vorna_reader may only read");
    });
    return report;
}

}  // namespace vorna::catalog
