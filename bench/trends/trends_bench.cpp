// The trends' two engine figures, each against its limit in the same run:
//
// 1. One channel's trend of one locomotive with ONE collections:
//    load_trends(catalogue, v_rms, context, locomotive, "A 3"); limit 20 ms.
// 2. The attention list of a fleet, LOCOMOTIVES × MANY collections × 16
//    channels: attention_list(load_trends(catalogue, v_rms, context));
//    limit 1 s.
//
//   vorna_trends_bench [ROUNDS=9] [FOLDER]
//
// The records are put straight into temporary catalogues, as cataloguing
// writes them, without measurement files. Every channel's level follows its
// own slow wave around a level of its own, the two working modes apart; on
// some locomotives a few channels drift away over their last collections,
// far enough for warnings and alarms.

#include "support/benchroot.h"

#include <vorna/catalog/sqlitecatalog.h>
#include <vorna/store/trendquery.h>

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using vorna::catalog::Locomotive;

constexpr int ONE = 2000;
constexpr int LOCOMOTIVES = 100;
constexpr int MANY = 200;
constexpr int CHANNELS = 16;
constexpr double ONE_LIMIT = 0.020;
constexpr double FLEET_LIMIT = 1.0;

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

Locomotive locomotive(int index) {
    return {QStringLiteral("2ТЭ116"), QStringLiteral("%1").arg(index, 4, 10, QLatin1Char('0'))};
}

// RMS velocity (mm/s) of channel 1..16 in collection k of n of locomotive
// `loco`, under working mode `mode` (0 idling, 1 nominal). Locomotives 3, 13,
// 23 … grow A 3 and A 4 over their last 20 collections into zone D (11 mm/s
// by default); locomotives 7, 17, 27 … raise A 5 by 2 mm/s over their last
// 10, past its warning level but not its alarm level.
double level(int loco, int channel, int k, int n, int mode) {
    double value =
        1.5 + 0.15 * channel + 0.8 * mode + 0.1 * std::sin(0.7 * k + 0.9 * channel + 0.3 * loco);
    const int from_end = n - 1 - k;
    if (loco % 10 == 3 && (channel == 3 || channel == 4) && from_end < 20) {
        value += 12.0 * (20 - from_end) / 20.0;
    }
    if (loco % 10 == 7 && channel == 5 && from_end < 10) {
        value += 2.0 * (10 - from_end) / 10.0;
    }
    return value;
}

// `n` collections of locomotive `loco`, a year apart first to last,
// alternately idling and at the nominal setting.
void put_locomotive(vorna::catalog::Catalog& catalog, int loco, int n) {
    const QDateTime first(QDate(2026, 1, 1), QTime(8, 0));
    const qint64 step = 365LL * 86400 / n;
    vorna::catalog::FileRecord record;
    record.readable = true;
    record.number_of_samples = 1 << 16;
    record.train_type = locomotive(loco).train_type;
    record.train_serial = locomotive(loco).train_serial;
    record.technical_condition = QStringLiteral("Норма");
    record.sides = QStringLiteral("AB");
    record.levels = vorna::catalog::LevelsSettings{QStringLiteral("m/s²"), 10.0, 1000.0, 16384,
                                                   QStringLiteral("bench")};
    record.sample_rate = 26367.0;
    record.channels.resize(CHANNELS);
    for (int k = 0; k < n; ++k) {
        const int mode = k % 2;
        record.path = QStringLiteral("/bench/%1/%2.h5").arg(loco).arg(k);
        record.state = {1 << 20, 1'700'000'000'000'000'000LL + k, static_cast<std::uint64_t>(k)};
        record.date_time = first.addSecs(step * k);
        record.unit_a_date_time = record.date_time;
        record.mileage = 100000.0 + 40.0 * k;
        record.working_mode =
            mode == 0 ? QStringLiteral("Холостой") : QStringLiteral("Номинальный");
        record.load_level = mode == 0 ? 0.0 : 100.0;
        for (int c = 0; c < CHANNELS; ++c) {
            vorna::catalog::ChannelRecord& channel = record.channels[static_cast<std::size_t>(c)];
            channel.side = c / 8;
            channel.channel = c % 8;
            channel.name = QStringLiteral("%1 %2").arg(c < 8 ? "A" : "B").arg(c + 1);
            channel.v_rms = level(loco, c + 1, k, n, mode);
            channel.a_rms = channel.v_rms * 0.3;
            channel.a_peak = channel.a_rms * 2.5;
            channel.crest = 2.5;
            channel.kurtosis = 1.8;
        }
        catalog.put(record);
    }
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
        put_locomotive(*catalog, 3, ONE);
        std::printf("trends one: %d collections of 16 channels written in %.2f s\n", ONE,
                    seconds_since(start));
        vorna::store::TrendSet set;
        start = Clock::now();
        set = vorna::store::load_trends(*catalog, vorna::catalog::Metric::v_rms, context,
                                        locomotive(3), QStringLiteral("A 3"));
        const double first = seconds_since(start);
        const std::vector<double> runs = timed(rounds, [&] {
            set = vorna::store::load_trends(*catalog, vorna::catalog::Metric::v_rms, context,
                                            locomotive(3), QStringLiteral("A 3"));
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
            timed(rounds, [&] { catalog->collections(locomotive(3)); });
        const std::vector<double> rows = timed(rounds, [&] {
            catalog->level_rows(vorna::catalog::Metric::v_rms, locomotive(3),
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
            put_locomotive(*catalog, loco, MANY);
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
    return 0;
}
