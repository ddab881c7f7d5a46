// The depot's catalogue on a PostgreSQL server, each figure against its limit
// in the same run:
//
// 1. A fleet of LOCOMOTIVES × COLLECTIONS collections × 16 channels written
//    on the server in bulk, then through the real engine on PgCatalog: the
//    fleet list (fleet_list, limit 1 s), the attention list
//    (attention_list(load_latest(all)), limit 1 s, and once more from the
//    whole history: the same list) and one channel's trend
//    (load_trends of one locomotive and channel, limit 50 ms); where their
//    time goes (the server's own time from auto_explain against the call);
//    how many month partitions one trend's level_rows reads; the bytes a
//    collection takes.
// 2. SMALL locomotives loaded into both the server and SQLite (through
//    SqliteCatalog::put): the same three questions must give identical
//    answers (the run fails otherwise); both timed.
// 3. FILES real two-board files of 2^16 samples ingested with
//    `vorna-cli ingest --settle 0 --jobs 1` and `--jobs 2` against the
//    analysis of the same files alone (goal 1.2×).
//
//   vorna_depot_bench [--locomotives 500] [--collections 730] [--small 50]
//                     [--rounds 3] [--files 16] [--parts 123] [--dir FOLDER]
//
// The server is a throwaway cluster of its own (tests/support/pgcluster.h),
// on a Unix socket in a temporary folder, stopped and removed at the end
// whatever happens.

#include "depot/depotanswers.h"
#include "depot/depotcheck.h"
#include "depot/depotcopy.h"
#include "depot/depotingest.h"
#include "depot/depotload.h"
#include "depot/depotplans.h"
#include "support/benchroot.h"

#include <pgcluster.h>
#include <vorna/catalog/pgcatalog.h>
#include <vorna/catalog/pgconnection.h>
#include <vorna/catalog/sqlitecatalog.h>
#include <vorna/store/fleetquery.h>
#include <vorna/store/trendquery.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using vorna::catalog::Locomotive;
using vorna::catalog::Metric;

// Limits in seconds; each printed ratio is the median divided by its limit, so a ratio under 1
// meets it: a trend median of 0.020 s against 0.050 gives 0.40.
constexpr double FLEET_LIMIT = 1.0;
constexpr double ATTENTION_LIMIT = 1.0;
constexpr double TREND_LIMIT = 0.050;
// The depot's expected intake a year: 0.7 million files for 500
// locomotives, ten times that for 5,000.
constexpr double FILES_A_YEAR_500 = 0.7e6;
// print_sizes multiplies the measured bytes a collection by these intakes; 2,000 bytes a
// collection × 0.7e6 files gives 1.4e9 bytes, printed as 1.30 GiB.
constexpr double FILES_A_YEAR_5000 = 7.0e6;

// Defaults match the usage text printed by main; parse enforces the minimums.
struct Options {
    int locomotives = 500;
    int collections = 730;
    int small = 50;
    int rounds = 3;
    int files = 16;
    QString parts = QStringLiteral("123");
    std::optional<std::string> dir;
};

// Every option takes exactly one value, so arguments are read in pairs; an unknown flag or a flag
// with no value after it gives nullopt, and main then prints the usage and exits with 2.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A trailing flag with nothing after it fails here, before the flag itself is looked at.
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const char* value = argv[++i];
        if (arg == "--locomotives") {
            // atoi yields 0 for text that isn't a number, so "--rounds x" fails the range check
            // below, not here.
            options.locomotives = std::atoi(value);
        } else if (arg == "--collections") {
            options.collections = std::atoi(value);
        } else if (arg == "--small") {
            options.small = std::atoi(value);
        } else if (arg == "--rounds") {
            options.rounds = std::atoi(value);
        } else if (arg == "--files") {
            options.files = std::atoi(value);
        } else if (arg == "--parts") {
            // Parts isn't checked: main only asks whether it contains '1', '2' or '3', so "13"
            // runs figures 1 and 3 and "x" runs none.
            options.parts = QString::fromUtf8(value);
        } else if (arg == "--dir") {
            options.dir = value;
        } else {
            return std::nullopt;
        }
    }
    // Ranges: at least 26 locomotives, 40 collections and 4 files, at least 1 round, and small
    // between 26 and locomotives inclusive.
    if (options.locomotives < 26 || options.collections < 40 || options.small < 26 ||
        options.small > options.locomotives || options.rounds < 1 || options.files < 4) {
        return std::nullopt;
    }
    return options;
}

// Takes a copy, sorts it and picks the element at size / 2, the upper middle for even counts:
// {0.4, 0.6, 0.5, 0.9} sorts to {0.4, 0.5, 0.6, 0.9} and gives 0.6. Needs at least one value,
// which timed guarantees because parse requires rounds ≥ 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first call, then the median of `rounds` more.
struct Timing {
    double first = 0.0;
    double median = 0.0;
};

// The first call is timed apart and kept out of the median, so a cold start doesn't skew it: first
// 0.9 s, then 0.5, 0.4, 0.6 gives first 0.9 and median 0.5.
Timing timed(int rounds, const std::function<void()>& run) {
    Timing timing;
    auto start = Clock::now();
    run();
    timing.first = seconds_since(start);
    std::vector<double> runs;
    for (int round = 0; round < rounds; ++round) {
        start = Clock::now();
        run();
        runs.push_back(seconds_since(start));
    }
    timing.median = median(runs);
    return timing;
}

// Builds type and serial from the same index helpers the bulk load uses, so an index here names
// the same locomotive that load_depot wrote.
Locomotive locomotive(int index) {
    return {vorna::bench::depot_train_type(index), vorna::bench::depot_train_serial(index)};
}

// The one trend of figures 1 and 2: a channel that ends in alarm.
const int TREND_LOCOMOTIVE = 3;
const QString TREND_CHANNEL = QStringLiteral("A 3");

// Binary gigabytes to two decimals: 1,610,612,736 bytes gives "1.50 GiB".
QString gib(double bytes) {
    return QStringLiteral("%1 GiB").arg(bytes / (1024.0 * 1024 * 1024), 0, 'f', 2);
}

// Sums the size function named by what (pg_table_size or pg_indexes_size) over every pg_class row
// that is the table or lies in its partition tree; selecting pg_class rows counts each relation
// once, and coalesce gives 0 when none match. Both names are pasted into the SQL text.
std::int64_t bytes_of(vorna::catalog::PgConnection& connection, const QString& table,
                      const QString& what) {
    return connection
        .single_value(
            QStringLiteral("SELECT coalesce(sum(%1(c.oid)), 0) FROM pg_class c WHERE c.oid = "
                           "'%2'::regclass OR c.oid IN (SELECT relid FROM pg_partition_tree('%2'))")
                .arg(what, table))
        .toLongLong();
}

// An exact count(*) over the whole table and its partitions, not the planner's estimate.
std::int64_t rows_of(vorna::catalog::PgConnection& connection, const QString& table) {
    return connection.single_value(QStringLiteral("SELECT count(*) FROM %1").arg(table))
        .toLongLong();
}

// What the fleet's tables take, and what a year's intake would.
void print_sizes(vorna::catalog::PgConnection& connection) {
    // Sum of table and index bytes over all seven tables, the base for the per-collection figure
    // below.
    std::int64_t total = 0;
    for (const QString& table :
         {QStringLiteral("collection_keys"), QStringLiteral("paths"), QStringLiteral("collections"),
          QStringLiteral("channels"), QStringLiteral("tachometers"), QStringLiteral("series"),
          QStringLiteral("series_points")}) {
        const std::int64_t rows = rows_of(connection, table);
        const std::int64_t heap = bytes_of(connection, table, QStringLiteral("pg_table_size"));
        const std::int64_t indexes = bytes_of(connection, table, QStringLiteral("pg_indexes_size"));
        total += heap + indexes;
        std::printf(
            "depot size: %-15s %9lld rows, table %s, indexes %s, %.0f bytes a row\n",
            table.toUtf8().constData(), static_cast<long long>(rows),
            gib(static_cast<double>(heap)).toUtf8().constData(),
            gib(static_cast<double>(indexes)).toUtf8().constData(),
            rows > 0 ? static_cast<double>(heap + indexes) / static_cast<double>(rows) : 0.0);
    }
    const std::int64_t collections = rows_of(connection, QStringLiteral("collections"));
    // Every table's bytes are charged to the collection rows, so this figure covers keys, paths,
    // channels, tachometers and series as well.
    const double per_collection = static_cast<double>(total) / static_cast<double>(collections);
    std::printf(
        "depot size: all tables %s, %.0f bytes a collection (its 16 channel rows included); "
        "database %s\n",
        gib(static_cast<double>(total)).toUtf8().constData(), per_collection,
        gib(connection.single_value(QStringLiteral("SELECT pg_database_size(current_database())"))
                .toDouble())
            .toUtf8()
            .constData());
    std::printf(
        "depot size: a year of 0.7 million files (500 locomotives) %s, of 7 million (5,000) %s\n",
        gib(per_collection * FILES_A_YEAR_500).toUtf8().constData(),
        gib(per_collection * FILES_A_YEAR_5000).toUtf8().constData());
}

// A fresh database on the cluster with the catalogue's schema; its URI.
QString new_catalogue(vorna::test::PgCluster& cluster, const QString& name) {
    // The database is created while connected to the postgres database as user postgres;
    // PgCatalog::init then lays the catalogue's schema into the new one.
    cluster.psql(QStringLiteral("CREATE DATABASE \"%1\"").arg(name), QStringLiteral("postgres"),
                 QStringLiteral("postgres"));
    const QString uri = cluster.uri(QStringLiteral("postgres"), name);
    vorna::catalog::PgCatalog::init(uri);
    return uri;
}

void load(vorna::test::PgCluster& cluster, const QString& database, int locomotives,
          int collections, const vorna::analysis::Settings& settings) {
    // Each call makes its own database, so "depot" (figure 1) and "small" (figure 2) never share
    // rows.
    const QString uri = new_catalogue(cluster, database);
    vorna::catalog::PgConnection connection(uri);
    const auto start = Clock::now();
    int months = 0;
    // The callback runs once a month written, and its count goes into the printed line.
    vorna::bench::load_depot(connection, {locomotives, collections, QDate::currentDate()}, settings,
                             [&months](const QDate&) { ++months; });
    std::printf(
        "depot load %s: %d locomotives × %d collections × 16 channels (%lld channel rows) in "
        "%d months, written and analysed in %.1f s\n",
        database.toUtf8().constData(), locomotives, collections,
        static_cast<long long>(locomotives) * collections * 16, months, seconds_since(start));
    std::fflush(stdout);
}

// Figure 1: the fleet on the server.
void depot_figures(vorna::test::PgCluster& cluster, const Options& options,
                   const vorna::store::TrendContext& context) {
    // Order: bulk load, sizes, then each question timed on one PgCatalog, then each catalogue call
    // timed alone, then the same calls once more on a fresh session whose plans the server logs.
    load(cluster, QStringLiteral("depot"), options.locomotives, options.collections,
         context.analysis);
    const QString uri = cluster.uri(QStringLiteral("postgres"), QStringLiteral("depot"));
    {
        // This connection is scoped so it closes before the catalogue opens.
        vorna::catalog::PgConnection connection(uri);
        print_sizes(connection);
    }
    std::unique_ptr<vorna::catalog::PgCatalog> catalog = vorna::catalog::PgCatalog::open(uri);

    std::vector<vorna::store::FleetRow> rows;
    const Timing fleet =
        timed(options.rounds, [&] { rows = vorna::store::fleet_list(*catalog, context); });
    // Counts the fleet rows in one state, after the timing, on the answer of the last round.
    const auto in = [&rows](vorna::trends::State state) {
        return std::count_if(rows.begin(), rows.end(),
                             [state](const auto& row) { return row.state == state; });
    };
    std::printf(
        "depot fleet: fleet_list %zu locomotives (%ld in alarm, %ld in warning); first %.3f s, "
        "median of %d %.3f s, ratio %.2f (limit 1 s)\n",
        rows.size(), static_cast<long>(in(vorna::trends::State::Alarm)),
        static_cast<long>(in(vorna::trends::State::Warning)), fleet.first, options.rounds,
        fleet.median, fleet.median / FLEET_LIMIT);
    std::fflush(stdout);

    std::vector<vorna::store::AttentionItem> list;
    // load_latest of every locomotive and attention_list are timed together, as one question.
    const Timing attention = timed(options.rounds, [&] {
        list = vorna::store::attention_list(
            vorna::store::load_latest(*catalog, Metric::v_rms, context));
    });
    const auto alarms = std::count_if(list.begin(), list.end(), [](const auto& item) {
        return item.state == vorna::trends::State::Alarm;
    });
    std::printf(
        "depot attention: %zu entries (%ld alarms, %ld warnings); first %.3f s, median of %d "
        "%.3f s, ratio %.2f (limit 1 s)\n",
        list.size(), static_cast<long>(alarms), static_cast<long>(list.size()) - alarms,
        attention.first, options.rounds, attention.median, attention.median / ATTENTION_LIMIT);
    std::fflush(stdout);
    {
        // The same list from every point of the fleet's history.
        const auto started = std::chrono::steady_clock::now();
        // Run once, outside timed: load_trends with no locomotive or channel reads every point; an
        // empty first_difference means both lists give identical JSON.
        const std::vector<vorna::store::AttentionItem> whole = vorna::store::attention_list(
            vorna::store::load_trends(*catalog, Metric::v_rms, context));
        const QString difference = vorna::bench::first_difference(
            vorna::bench::attention_json(list), vorna::bench::attention_json(whole));
        std::printf(
            "depot attention from the whole history: %.3f s, identical: %s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            difference.isEmpty() ? "yes" : ("NO, " + difference.toStdString()).c_str());
        std::fflush(stdout);
    }

    vorna::store::TrendSet one;
    const Locomotive which = locomotive(TREND_LOCOMOTIVE);
    // The trend gets at least 9 rounds: with the default 3 it runs 9, with 12 it runs 12.
    const int trend_rounds = std::max(9, options.rounds);
    const Timing trend = timed(trend_rounds, [&] {
        one = vorna::store::load_trends(*catalog, Metric::v_rms, context, which, TREND_CHANNEL);
    });
    // Points and the latest state come from the first trend only; with no trend for that channel
    // the line shows 0 points and state None.
    const std::size_t points = one.trends.empty() ? 0 : one.trends.front().trend.points.size();
    std::printf(
        "depot trend: load_trends %s %s, %zu points, latest state %s; first %.1f ms, median of "
        "%d %.1f ms, ratio %.2f (limit 50 ms)\n",
        vorna::store::locomotive_text(which).toUtf8().constData(),
        TREND_CHANNEL.toUtf8().constData(), points,
        vorna::store::state_label(one.trends.empty()
                                      ? vorna::trends::State::None
                                      : vorna::store::latest_state(one.trends.front().trend))
            .toUtf8()
            .constData(),
        trend.first * 1000.0, trend_rounds, trend.median * 1000.0, trend.median / TREND_LIMIT);
    std::fflush(stdout);

    // Where the time goes: each catalogue call alone, then the same calls on
    // a session whose plans the server logs with their own time.
    const Timing locomotives = timed(options.rounds, [&] { catalog->locomotives(); });
    // Each catalogue call alone, answers thrown away: for the whole fleet with options.rounds, and
    // for the one locomotive and channel with trend_rounds.
    const Timing collections = timed(options.rounds, [&] { catalog->collections({}); });
    const Timing level_rows = timed(
        options.rounds, [&] { catalog->level_rows(Metric::v_rms, std::nullopt, std::nullopt); });
    const Timing ends = timed(options.rounds, [&] {
        catalog->series_ends(Metric::v_rms, {}, context.settings.baseline_count,
                             context.settings.confirm);
    });
    const Timing one_collections = timed(trend_rounds, [&] { catalog->collections(which); });
    const Timing one_rows =
        timed(trend_rounds, [&] { catalog->level_rows(Metric::v_rms, which, TREND_CHANNEL); });
    // The timed catalogue is closed before plan logging is switched on; only the calls in the
    // block below, on a session opened afterwards, are meant to reach the log.
    catalog.reset();

    vorna::catalog::PgConnection admin(cluster.uri());
    vorna::bench::log_plans(admin, QStringLiteral("depot"), true);
    // The log's length before the logged calls; mid(log_from) below keeps only what they added.
    const qsizetype log_from = cluster.server_log().size();
    {
        std::unique_ptr<vorna::catalog::PgCatalog> logged = vorna::catalog::PgCatalog::open(uri);
        // Each call runs once, so each statement's first match in the log belongs to the call that
        // sent it.
        logged->locomotives();
        logged->collections({});
        logged->level_rows(Metric::v_rms, std::nullopt, std::nullopt);
        logged->collections(which);
        logged->level_rows(Metric::v_rms, which, TREND_CHANNEL);
        logged->series_ends(Metric::v_rms, {}, context.settings.baseline_count,
                            context.settings.confirm);
    }
    vorna::bench::log_plans(admin, QStringLiteral("depot"), false);
    const std::vector<vorna::bench::LoggedPlan> plans =
        vorna::bench::logged_plans(cluster.server_log().mid(log_from));
    // The statements in the order sent above, by what only each one says.
    const auto server_ms = [&plans](const std::function<bool(const QString&)>& is) {
        // Returns the server's milliseconds for the first logged plan whose query text passes is,
        // or -1 when none does, which then prints as a negative time.
        for (const vorna::bench::LoggedPlan& plan : plans) {
            if (is(plan.query)) {
                return plan.milliseconds;
            }
        }
        return -1.0;
    };
    const auto is_collections = [](bool one_locomotive) {
        return [one_locomotive](const QString& q) {
            // The collection query, told from the one series_ends sends (it has unnest) and, by
            // the train_serial filter, split into its fleet and one-locomotive forms.
            return q.contains(QLatin1String("k.first_path, c.train_type")) &&
                   !q.contains(QLatin1String("unnest(")) &&
                   q.contains(QLatin1String("c.train_serial = ")) == one_locomotive;
        };
    };
    const auto is_level_rows = [](bool one_channel) {
        return [one_channel](const QString& q) {
            // level_rows for one channel has the x.name filter; for the whole fleet it has none.
            return q.contains(QLatin1String("FROM channels x")) &&
                   q.contains(QLatin1String("x.name = ")) == one_channel;
        };
    };
    const auto is_locomotives = [](const QString& q) {
        return q.contains(QLatin1String("count(*) AS n"));
    };
    const auto is_series_ends = [](const QString& q) {
        return q.contains(QLatin1String("FROM series s"));
    };
    const auto is_ends_collections = [](const QString& q) {
        return q.contains(QLatin1String("unnest("));
    };
    std::printf(
        "depot profile (call median / server's own time): locomotives() %.3f / %.3f s, "
        "collections() %.3f / %.3f s, level_rows() %.3f / %.3f s; one trend: collections() "
        "%.1f / %.1f ms, level_rows() %.1f / %.1f ms\n",
        locomotives.median, server_ms(is_locomotives) / 1000.0, collections.median,
        server_ms(is_collections(false)) / 1000.0, level_rows.median,
        server_ms(is_level_rows(false)) / 1000.0, one_collections.median * 1000.0,
        server_ms(is_collections(true)), one_rows.median * 1000.0, server_ms(is_level_rows(true)));
    std::printf(
        "depot profile: series_ends() %.3f s; server's own time: its series %.3f s, their "
        "collections %.3f s\n",
        ends.median, server_ms(is_series_ends) / 1000.0, server_ms(is_ends_collections) / 1000.0);

    vorna::catalog::PgConnection depot(uri);
    // Counts the direct children of channels in pg_inherits, the total that the one-trend figure
    // is measured against.
    const int channel_partitions =
        depot
            .single_value(QStringLiteral(
                "SELECT count(*) FROM pg_inherits WHERE inhparent = 'channels'::regclass"))
            .toInt();
    // Only the first plan of a one-channel level_rows is reported; partitions_read gives
    // partitions read, scans made and partitions pruned before they ran.
    for (const vorna::bench::LoggedPlan& plan : plans) {
        if (is_level_rows(true)(plan.query)) {
            const auto channels =
                vorna::bench::partitions_read(plan.plan, QStringLiteral("channels"));
            const auto records =
                vorna::bench::partitions_read(plan.plan, QStringLiteral("collections"));
            std::printf(
                "depot partitions: one trend's level_rows reads %d of %d channel partitions "
                "(%lld scans, %d pruned before they ran) and probes %d collection partitions "
                "(%lld probes in all for %zu points, %d pruned)\n",
                channels.read, channel_partitions, channels.scans, channels.removed, records.read,
                records.scans, points, records.removed);
            break;
        }
    }
    std::fflush(stdout);
}

// Figure 2: the same answers from both backends.
bool same_answers(vorna::test::PgCluster& cluster, const Options& options,
                  const vorna::store::TrendContext& context, const fs::path& folder) {
    // Loads the small fleet into its own database with the same number of collections per
    // locomotive, then answers from it through both backends.
    load(cluster, QStringLiteral("small"), options.small, options.collections, context.analysis);
    const QString uri = cluster.uri(QStringLiteral("postgres"), QStringLiteral("small"));
    std::unique_ptr<vorna::catalog::PgCatalog> pg = vorna::catalog::PgCatalog::open(uri);
    vorna::catalog::PgConnection connection(uri);

    // Three collections of three locomotives, an alarm's among them.
    const std::vector<vorna::catalog::FileRecord> heads = pg->records();
    // First, middle and last record paths: for 9 records, indices 0, 4 and 8. Needs a non-empty
    // records(), which the load of at least 26 locomotives provides.
    const QStringList sample = {heads.front().path, heads[heads.size() / 2].path,
                                heads.back().path};
    // An empty result means the bulk-loaded rows of these collections equal what PgCatalog::put
    // writes; a mismatch fails figure 2 through identical below.
    const QString mismatch = vorna::bench::check_rows_as_put(*pg, connection, sample);
    std::printf("depot rows: the bulk load's rows of %lld collections equal PgCatalog::put's: %s\n",
                static_cast<long long>(sample.size()),
                mismatch.isEmpty() ? "yes" : ("NO\n" + mismatch.toStdString()).c_str());

    auto start = Clock::now();
    std::unique_ptr<vorna::catalog::SqliteCatalog> sqlite =
        vorna::catalog::SqliteCatalog::open(folder / "small.sqlite");
    const int copied = vorna::bench::copy_catalogue(*pg, connection, *sqlite);
    std::printf("depot sqlite: %d records put through SqliteCatalog::put in %.1f s\n", copied,
                seconds_since(start));
    std::fflush(stdout);

    // Starts from the row check, so a mismatch there fails figure 2 even when every answer
    // matches.
    bool identical = mismatch.isEmpty();
    // Each backend answers `rounds` times, timed; the answers of the last
    // become JSON outside the timing.
    const auto compare = [&](const char* what, const auto& ask, const auto& json) {
        using Answer = decltype(ask(*pg));
        // Answer is the type ask returns for the PostgreSQL catalogue; index 0 holds PostgreSQL
        // and index 1 SQLite throughout.
        Answer answers[2];
        Timing timings[2];
        vorna::catalog::Catalog* catalogs[2] = {pg.get(), sqlite.get()};
        for (int b = 0; b < 2; ++b) {
            // timed keeps overwriting answers[b], so what is compared is the last round's answer.
            timings[b] = timed(options.rounds, [&] { answers[b] = ask(*catalogs[b]); });
        }
        const QByteArray texts[2] = {json(answers[0]), json(answers[1])};
        const QString difference = vorna::bench::first_difference(texts[0], texts[1]);
        // A JSON text of at most 2 bytes is an empty array "[]"; two empty answers fail, because
        // matching empty answers prove nothing.
        identical = identical && difference.isEmpty() && texts[0].size() > 2;
        std::printf(
            "depot both %-11s PostgreSQL %.4f s, SQLite %.4f s (medians of %d), %lld bytes of "
            "JSON, identical: %s\n",
            what, timings[0].median, timings[1].median, options.rounds,
            static_cast<long long>(texts[0].size()),
            difference.isEmpty() ? "yes" : ("NO, " + difference.toStdString()).c_str());
        std::fflush(stdout);
    };
    compare(
        "fleet:",
        [&](vorna::catalog::Catalog& catalog) {
            return vorna::store::fleet_list(catalog, context);
        },
        vorna::bench::fleet_json);
    compare(
        "attention:",
        [&](vorna::catalog::Catalog& catalog) {
            return vorna::store::attention_list(
                vorna::store::load_latest(catalog, Metric::v_rms, context));
        },
        vorna::bench::attention_json);
    compare(
        "trend:",
        [&](vorna::catalog::Catalog& catalog) {
            return vorna::store::load_trends(catalog, Metric::v_rms, context,
                                             locomotive(TREND_LOCOMOTIVE), TREND_CHANNEL);
        },
        vorna::bench::trends_json);
    return identical;
}

// Figure 3: ingest against the analysis alone.
bool ingest_figures(vorna::test::PgCluster& cluster, const Options& options,
                    const vorna::store::TrendContext& context,
                    const vorna::bench::BenchRoot& root) {
    vorna::bench::IngestSetup setup;
    // The built binaries, vorna-cli among them, are looked up in the build's bin folder, given at
    // compile time.
    setup.bin = VORNA_BENCH_BIN_DIR;
    setup.root = root.root;
    setup.folder = root.save / "ingest";
    setup.files = options.files;
    setup.rounds = options.rounds;
    setup.settings = context.analysis;
    // A depot's catalogue has this month's partitions (and its history's)
    // from the first file of each month on: they are made before the run,
    // which times the files alone.
    setup.new_catalogue = [&cluster](const QString& name) {
        const QString uri = new_catalogue(cluster, name);
        // Makes the month partitions of 25 months, from 24 months back through the current one, so
        // no file in the timed run has to create one.
        cluster.psql(
            QStringLiteral("SELECT vorna_month_partitions(CAST(m AS date)) FROM generate_series("
                           "date_trunc('month', now()) - interval '24 months',"
                           " date_trunc('month', now()), interval '1 month') AS m"),
            QStringLiteral("postgres"), name);
        return uri;
    };
    const vorna::bench::IngestFigures figures = vorna::bench::measure_ingest(setup);
    for (const QString& problem : figures.problems) {
        std::printf("depot ingest: FAILED: %s\n", problem.toUtf8().constData());
    }
    // Every problem is printed before returning, and no figure is printed after any of them.
    if (!figures.problems.empty()) {
        return false;
    }
    // As a double, so files/s such as 16 / 8.0 = 2.0 don't divide in integers.
    const double n = figures.files;
    std::printf(
        "depot ingest: %d files of 2 × 8 × 2^16 samples, medians of %d: analysis in-process "
        "%.2f s (%.1f files/s), vorna-cli analyze per file %.2f s (%.1f files/s)\n",
        figures.files, options.rounds, figures.analysis, n / figures.analysis, figures.analyze_cli,
        n / figures.analyze_cli);
    std::printf(
        "depot ingest: --jobs 1 %.2f s (%.1f files/s), ratio %.2f to the analysis (goal 1.2), "
        "%.2f to vorna-cli analyze; --jobs 2 %.2f s (%.1f files/s), ratio %.2f (goal 1.2), %.2f\n",
        figures.ingest_1, n / figures.ingest_1, figures.ingest_1 / figures.analysis,
        figures.ingest_1 / figures.analyze_cli, figures.ingest_2, n / figures.ingest_2,
        figures.ingest_2 / figures.analysis, figures.ingest_2 / figures.analyze_cli);
    std::printf(
        "depot ingest: of which the ingester's own time (its summary, no start-up) --jobs 1 "
        "%.2f s, --jobs 2 %.2f s; the SHA-256 of every file alone %.2f s\n",
        figures.own_1, figures.own_2, figures.hashing);
    return true;
}

// A server for a depot's catalogue: the fleet's working set in memory.
void tune(vorna::test::PgCluster& cluster) {
    // ALTER SYSTEM writes these settings to the server's configuration; shared_buffers takes
    // effect only on a restart, hence the stop and start.
    cluster.psql(QStringLiteral("ALTER SYSTEM SET shared_buffers = '1GB';"
                                "ALTER SYSTEM SET effective_cache_size = '8GB';"
                                "ALTER SYSTEM SET work_mem = '64MB';"
                                "ALTER SYSTEM SET maintenance_work_mem = '256MB';"
                                "ALTER SYSTEM SET max_wal_size = '8GB';"
                                "ALTER SYSTEM SET checkpoint_timeout = '30min';"),
                 QStringLiteral("postgres"), QStringLiteral("postgres"));
    cluster.stop();
    cluster.start();
    std::printf(
        "depot server: PostgreSQL %s, %s\n",
        cluster.psql(QStringLiteral("SHOW server_version")).toUtf8().constData(),
        cluster
            .psql(QStringLiteral(
                "SELECT string_agg(name || ' ' || setting || coalesce(unit, ''), ', ')"
                " FROM pg_settings WHERE name IN ('shared_buffers', 'work_mem',"
                " 'effective_cache_size', 'fsync', 'jit', 'max_parallel_workers_per_gather')"))
            .toUtf8()
            .constData());
}

}  // namespace

int main(int argc, char** argv) {
    // The Qt application object exists for the whole run, before any Qt-based catalogue, cluster
    // or process code runs.
    QCoreApplication application(argc, argv);
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: vorna_depot_bench [--locomotives 500] [--collections 730] "
                     "[--small 50] [--rounds 3] [--files 16] [--parts 123] [--dir FOLDER]\n"
                     "  (at least 26 locomotives, 40 collections and 4 files; small <= "
                     "locomotives)\n");
        // Exit code 2 for bad arguments or no folder, 1 for a failed figure or an exception, 0
        // when all went well.
        return 2;
    }
    // The folder given by --dir, otherwise a temporary one; valid() is false when neither can be
    // had.
    vorna::bench::BenchRoot root(options->dir, QStringLiteral("depot-bench"));
    if (!root.valid()) {
        std::fprintf(stderr, "vorna_depot_bench: no temporary folder\n");
        return 2;
    }
    const vorna::store::TrendContext context = vorna::store::TrendContext::current();
    bool ok = true;
    try {
        // Built inside try, so leaving the block, normally or by a throw, destroys the cluster
        // before main returns.
        vorna::test::PgCluster cluster;
        tune(cluster);
        if (options->parts.contains(u'1')) {
            depot_figures(cluster, *options, context);
        }
        if (options->parts.contains(u'2')) {
            // Figure 1 only prints, so only figures 2 and 3 can fail the run; "&& ok" keeps an
            // earlier failure.
            ok = same_answers(cluster, *options, context, root.root) && ok;
        }
        if (options->parts.contains(u'3')) {
            ok = ingest_figures(cluster, *options, context, root) && ok;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorna_depot_bench: %s\n", e.what());
        // An exception ends the run at once, with code 1 and no closing "depot:" line.
        return 1;
    }
    std::printf("depot: %s\n", ok ? "done" : "FAILED: see above");
    return ok ? 0 : 1;
}
