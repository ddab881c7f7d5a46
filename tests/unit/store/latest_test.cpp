// The fleet's newest states read from the ends of each series must be those
// of the whole trends: over a history with gaps, ties in time, several
// conditions, a baseline start and collections replaced or removed.

#include "catalogtestsupport.h"

#include <vorna/store/fleetquery.h>
#include <vorna/store/trendquery.h>

#include <random>
#include <sstream>

namespace vorna::store {
namespace {

using catalog::Metric;
using catalog::test::NaN;

// The two working-mode names; each record gets one of them, or none, depending on its condition in
// history().
const QStringList WORKING_MODES = {QStringLiteral("Холостой ход"),
                                   QStringLiteral("Номинальный режим")};

// A locomotive's history: a collection a day with a rising level, the
// condition changing at random, one channel missing now and then, and
// every seventh collection taken at the same second as the one before.
std::vector<catalog::FileRecord> history(const catalog::Locomotive& locomotive, int count,
                                         std::mt19937& random) {
    // The noise stays within ±0.4, so a level that rises by 0.12 a collection still shows a trend.
    // pick draws 0 to 5 for time steps, conditions and gaps.
    std::uniform_real_distribution<double> noise(-0.4, 0.4);
    std::uniform_int_distribution<int> pick(0, 5);
    std::vector<catalog::FileRecord> out;
    QDateTime when(QDate(2025, 11, 20), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("/srv/%1/%2/%3.h5")
                                 .arg(locomotive.train_type, locomotive.train_serial)
                                 .arg(i, 3, 10, QLatin1Char('0'));
        catalog::FileRecord r = catalog::test::full_record(path);
        r.train_type = locomotive.train_type;
        r.train_serial = locomotive.train_serial;
        // Indices 6, 13, 20 and so on keep the previous time, giving ties. The others step between
        // 23 h (pick 0) and 23 h 50 min (pick 5) later.
        if (i % 7 != 6) {
            when = when.addSecs(86400 - 3600 + 600 * pick(random));
        }
        r.date_time = when;
        r.mileage = 1000.0 + 50.0 * i;
        // pick % 4 maps 0..5 to 0, 1, 2, 3, 0, 1, so conditions 0 and 1 are twice as likely.
        // Condition 3 has no working mode and condition 2 has a NaN load; conditions 0, 1 and 3
        // have loads of 0, 50 and 150.
        const int condition = pick(random) % 4;
        r.working_mode =
            condition == 3 ? std::nullopt : std::optional(WORKING_MODES[condition % 2]);
        r.load_level = condition == 2 ? NaN : 50.0 * condition;
        // The level rises from 1.0 to 6.28 at i = 44. Channel B 9 follows at half of it, and A 3
        // stays near 2 with no trend and is empty one time in six.
        const double level = 1.0 + 0.12 * i;
        r.channels = {
            {0, 0, QStringLiteral("A 1"), 0.5, 1.0, 3.0, 3.0, level + noise(random),
             QStringLiteral("B")},
            {0, 2, QStringLiteral("A 3"), 0.5, 1.0, 3.0, 3.0,
             pick(random) == 0 ? NaN : 2.0 + noise(random) * 3.0, QStringLiteral("A")},
            {1, 0, QStringLiteral("B 9"), 0.5, 1.0, 3.0, 3.0, 0.5 * level + noise(random),
             QStringLiteral("A")},
        };
        // The tachometer reading is missing one time in six, when pick gives 0.
        r.tachometers = {
            {0, QStringLiteral("Коленвал 1"), 0, 6,
             pick(random) == 0 ? std::nullopt : std::optional(750.0 + 40.0 * noise(random)), 700.0,
             800.0, 300}};
        out.push_back(std::move(r));
    }
    return out;
}

// Prints every compared field, so a mismatch shows in the failure text. A missing working mode
// prints as - and a missing load as -1.
std::string shown(const AttentionItem& item) {
    std::ostringstream out;
    out << locomotive_text(item.locomotive).toStdString() << " " << item.channel.toStdString()
        << " " << item.condition.working_mode.value_or("-") << "/"
        << (item.condition.load_level ? *item.condition.load_level : -1.0) << " "
        << static_cast<int>(item.state) << " " << item.value << " " << item.level << " "
        << item.ratio << " " << item.date_time.toString(Qt::ISODateWithMs).toStdString() << " "
        << item.file.toStdString();
    return out.str();
}

std::vector<std::string> shown(const std::vector<AttentionItem>& list) {
    std::vector<std::string> out;
    for (const AttentionItem& item : list) {
        out.push_back(shown(item));
    }
    return out;
}

// Per channel: the worst state of its series' latest points, its newest
// point's state and collection.
std::vector<std::string> newest(const TrendSet& set) {
    // The state latest_state gives over the series' latest points can differ from the newest
    // point's own state, so both are compared, together with the newest point's file path.
    std::vector<std::string> out;
    for (const ChannelTrend& channel : set.trends) {
        const trends::Trend& trend = channel.trend;
        out.push_back(locomotive_text(channel.locomotive).toStdString() + " " +
                      channel.channel.toStdString() + " " +
                      std::to_string(static_cast<int>(latest_state(trend))) + " " +
                      std::to_string(static_cast<int>(trend.states.back())) + " " +
                      set.collection(trend.points.back()).path.toStdString());
    }
    return out;
}

using LatestTrends = catalog::test::BackendTest;

TEST_P(LatestTrends, TheNewestStatesAreThoseOfTheWholeTrends) {
    auto catalog = open();
    // A fixed seed makes the history the same on every run.
    std::mt19937 random(20261217);
    const std::vector<catalog::Locomotive> fleet = {
        {QStringLiteral("ТЭ10М"), QStringLiteral("0001")},
        {QStringLiteral("ТЭ10М"), QStringLiteral("0002")},
        {QStringLiteral("2ТЭ116'; DROP TABLE series; --"), QStringLiteral("0003")}};
    std::vector<catalog::FileRecord> all;
    for (const catalog::Locomotive& locomotive : fleet) {
        // 45 records per locomotive: indices 0–44, 45–89 and 90–134 in all.
        for (catalog::FileRecord& r : history(locomotive, 45, random)) {
            catalog->put(r);
            all.push_back(std::move(r));
        }
    }
    // Replaced with other levels (the newest of one locomotive among them),
    // and removed: the series follow.
    for (const std::size_t i : {std::size_t{44}, std::size_t{20}}) {
        // Index 44 is the newest collection of the first locomotive and 20 is one in its middle.
        // Raising channel 0 by 6 and putting the record again under the same path replaces their
        // points.
        all[i].channels[0].v_rms += 6.0;
        catalog->put(all[i]);
    }
    // Index 89 is the newest of the second locomotive, so its latest point must fall back to index
    // 88; index 60 removes a point in the middle of its series.
    catalog->remove({all[89].path, all[60].path});

    TrendContext context;
    // A baseline start for the second locomotive only, on a date inside the span of its history.
    context.baseline_starts[locomotive_text(fleet[1])] = QDate(2025, 12, 20);
    struct Settings {
        int baseline_count;
        int confirm;
    };
    // Each pair of baseline and confirm counts is run for all three metrics. A baseline count of 0
    // is included.
    for (const Settings settings :
         {Settings{5, 2}, Settings{3, 4}, Settings{0, 1}, Settings{8, 1}}) {
        SCOPED_TRACE(testing::Message() << "baseline_count " << settings.baseline_count
                                        << ", confirm " << settings.confirm);
        context.settings.baseline_count = settings.baseline_count;
        context.settings.confirm = settings.confirm;
        for (const Metric metric : {Metric::v_rms, Metric::a_rms, Metric::rpm_mean}) {
            // The same catalog is read two ways, the whole history and only the series ends. The
            // newest states and the attention lists must match.
            const TrendSet whole = load_trends(*catalog, metric, context);
            const TrendSet latest = load_latest(*catalog, metric, context);
            EXPECT_EQ(newest(latest), newest(whole));
            EXPECT_EQ(shown(attention_list(latest)), shown(attention_list(whole)));
            // Without a baseline the count is not checked. With one, the raised v_rms levels must
            // give more than three items, so the comparison is not trivially between empty lists.
            if (metric == Metric::v_rms && settings.baseline_count > 0) {
                EXPECT_GT(attention_list(whole).size(), 3u);
            }
        }
    }
    // The server reads the ends of each series, not the history.
    if (backend() == catalog::test::Backend::postgresql) {
        // Only the PostgreSQL catalog is checked for how many rows it reads.
        const catalog::SeriesEnds ends = catalog->series_ends(Metric::v_rms, {}, 1, 1);
        // The series ends must be fewer than half of all level rows, so the latest states are not
        // computed from the full history.
        EXPECT_LT(ends.rows.size(), catalog->level_rows(Metric::v_rms, {}, {}).size() / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogs, LatestTrends, ::vorna::test::BOTH_CATALOGS,
                         ::vorna::test::catalog_name);

}  // namespace
}  // namespace vorna::store
