// The trends' two engine figures, each against its limit in the same run:
//
// 1. One channel's trend of one locomotive with ONE collections:
//    load_trends(catalogue, v_rms, context, locomotive, "A 3"); limit 20 ms.
// 2. The attention list of a fleet, LOCOMOTIVES × MANY collections × 16
//    channels: attention_list(load_trends(catalogue, v_rms, context));
//    limit 1 s.
// 3. The depot's fleet list, DEPOT locomotives × DEPOT_COLLECTIONS
//    collections × 16 channels: fleet_list(catalogue, context); limit 1 s.
//
//   vorna_trends_bench [ROUNDS=9] [FOLDER]
//
// The records are put straight into temporary catalogues, as cataloguing
// writes them, without measurement files. Every channel's level follows its
// own slow wave around a level of its own, the two working modes apart; on
// some locomotives a few channels drift away over their last collections,
// far enough for warnings and alarms.

#include "support/benchroot.h"
#include "trends/trendhistory.h"

#include <vorna/catalog/sqlitecatalog.h>
#include <vorna/store/fleetquery.h>
#include <vorna/store/trendquery.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using vorna::bench::put_trend_locomotive;
using vorna::bench::trend_locomotive;

constexpr int ONE = 2000;
constexpr int LOCOMOTIVES = 100;
constexpr int MANY = 200;
constexpr int CHANNELS = vorna::bench::TREND_CHANNELS;
constexpr double ONE_LIMIT = 0.020;
constexpr double FLEET_LIMIT = 1.0;
constexpr int DEPOT = 500;
constexpr int DEPOT_COLLECTIONS = 40;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of each of `rounds` calls of `run`.
std::vector<double> timed(int rounds, const std::function<void()>& run) {
    std::vector<double> out;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        run();
        out.push_back(seconds_since(start));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    const std::optional<std::string> folder =
        argc > 2 ? std::optional<std::string>(argv[2]) : std::nullopt;
    vorna::bench::BenchRoot bench_root(folder, QStringLiteral("trends-bench"));
    if (!bench_root.valid() || rounds < 1) {
        std::fprintf(stderr, "usage: vorna_trends_bench [ROUNDS] [FOLDER]\n");
        return 2;
    }
    // The defaults of analysis.toml and baselines.toml: zone limits 3.5, 7.1
    // and 11 mm/s on every channel, baselines of 5 points.
    const vorna::store::TrendContext context = vorna::store::TrendContext::current();

    // 1. One locomotive's long history, one channel.
    {
        auto start = Clock::now();
        std::unique_ptr<vorna::catalog::Catalog> catalog =
            vorna::catalog::SqliteCatalog::open(bench_root.root / "one.sqlite");
        put_trend_locomotive(*catalog, 3, ONE);
        std::printf("trends one: %d collections of 16 channels written in %.2f s\n", ONE,
                    seconds_since(start));
        vorna::store::TrendSet set;
        start = Clock::now();
        set = vorna::store::load_trends(*catalog, vorna::catalog::Metric::v_rms, context,
                                        trend_locomotive(3), QStringLiteral("A 3"));
        const double first = seconds_since(start);
        const std::vector<double> runs = timed(rounds, [&] {
            set = vorna::store::load_trends(*catalog, vorna::catalog::Metric::v_rms, context,
                                            trend_locomotive(3), QStringLiteral("A 3"));
        });
        const std::size_t points = set.trends.empty() ? 0 : set.trends.front().trend.points.size();
        const auto state = set.trends.empty()
                               ? vorna::trends::State::None
                               : vorna::store::latest_state(set.trends.front().trend);
        std::printf(
            "trends one: load_trends A 3, %zu points, latest state %s; first %.2f ms, median of "
            "%d %.2f ms, ratio %.2f (limit 20 ms)\n",
            points, std::string(vorna::trends::state_text(state)).c_str(), first * 1000.0, rounds,
            median(runs) * 1000.0, median(runs) / ONE_LIMIT);
        const std::vector<double> collections =
            timed(rounds, [&] { catalog->collections(trend_locomotive(3)); });
        const std::vector<double> rows = timed(rounds, [&] {
            catalog->level_rows(vorna::catalog::Metric::v_rms, trend_locomotive(3),
                                QStringLiteral("A 3"));
        });
        std::printf("trends one: of which collections() %.2f ms, level_rows() %.2f ms (medians)\n",
                    median(collections) * 1000.0, median(rows) * 1000.0);
    }

    // 2. A fleet's attention list.
    {
        auto start = Clock::now();
        std::unique_ptr<vorna::catalog::Catalog> catalog =
            vorna::catalog::SqliteCatalog::open(bench_root.root / "fleet.sqlite");
        for (int loco = 0; loco < LOCOMOTIVES; ++loco) {
            put_trend_locomotive(*catalog, loco, MANY);
        }
        std::printf(
            "trends fleet: %d locomotives × %d collections × %d channels (%d rows) "
            "written in %.2f s\n",
            LOCOMOTIVES, MANY, CHANNELS, LOCOMOTIVES * MANY * CHANNELS, seconds_since(start));
        std::vector<vorna::store::AttentionItem> list;
        start = Clock::now();
        list = vorna::store::attention_list(
            vorna::store::load_trends(*catalog, vorna::catalog::Metric::v_rms, context));
        const double first = seconds_since(start);
        const std::vector<double> runs = timed(rounds, [&] {
            list = vorna::store::attention_list(
                vorna::store::load_trends(*catalog, vorna::catalog::Metric::v_rms, context));
        });
        const auto alarms = std::count_if(list.begin(), list.end(), [](const auto& item) {
            return item.state == vorna::trends::State::Alarm;
        });
        std::printf(
            "trends fleet: attention list %zu entries (%ld alarms, %ld warnings); first %.3f s, "
            "median of %d %.3f s, ratio %.2f (limit 1 s)\n",
            list.size(), static_cast<long>(alarms), static_cast<long>(list.size()) - alarms, first,
            rounds, median(runs), median(runs) / FLEET_LIMIT);

        // Where the time goes: the two catalogue queries alone.
        const std::vector<double> collections = timed(rounds, [&] { catalog->collections({}); });
        const std::vector<double> rows = timed(rounds, [&] {
            catalog->level_rows(vorna::catalog::Metric::v_rms, std::nullopt, std::nullopt);
        });
        std::printf("trends fleet: of which collections() %.3f s, level_rows() %.3f s (medians)\n",
                    median(collections), median(rows));
    }

    // 3. The depot's fleet list.
    {
        auto start = Clock::now();
        std::unique_ptr<vorna::catalog::Catalog> catalog =
            vorna::catalog::SqliteCatalog::open(bench_root.root / "depot.sqlite");
        for (int loco = 0; loco < DEPOT; ++loco) {
            put_trend_locomotive(*catalog, loco, DEPOT_COLLECTIONS);
        }
        std::printf(
            "trends depot: %d locomotives × %d collections × %d channels (%d rows) "
            "written in %.2f s\n",
            DEPOT, DEPOT_COLLECTIONS, CHANNELS, DEPOT * DEPOT_COLLECTIONS * CHANNELS,
            seconds_since(start));
        std::vector<vorna::store::FleetRow> rows;
        start = Clock::now();
        rows = vorna::store::fleet_list(*catalog, context);
        const double first = seconds_since(start);
        const std::vector<double> runs =
            timed(rounds, [&] { rows = vorna::store::fleet_list(*catalog, context); });
        const auto in = [&rows](vorna::trends::State state) {
            return static_cast<long>(std::count_if(
                rows.begin(), rows.end(), [state](const auto& row) { return row.state == state; }));
        };
        std::printf(
            "trends depot: fleet list %zu rows (%ld in alarm, %ld in warning); first %.3f s, "
            "median of %d %.3f s, ratio %.2f (limit 1 s)\n",
            rows.size(), in(vorna::trends::State::Alarm), in(vorna::trends::State::Warning), first,
            rounds, median(runs), median(runs) / FLEET_LIMIT);
    }
    return 0;
}
