// The attention list: latest points only, alarms first, then by how far the
// value exceeds its level.

#include "trendpoints.h"

#include <vorna/trends/attention.h>

#include <gtest/gtest.h>

namespace vorna::trends::test {
namespace {

Judging with_limits() {
    Judging j;
    j.limits = Limits{7.1, 11.0};
    return j;
}

TEST(Attention, LatestPointsOnlyAlarmsFirstThenByRatio) {
    const Condition idle{"Холостой ход", 0.0};
    const Condition full{"Номинальный режим", 100.0};
    // Idle: in warning at its latest point (baseline 2.0, sigma 0 -> change rule 3.775).
    auto points = points_of({2.0, 2.0, 2.0, 2.0, 2.0, 5.0, 6.0}, idle);
    // Full load: in alarm earlier, normal again at its latest point.
    for (Point p : points_of({4.0, 4.0, 4.0, 4.0, 4.0, 12.0, 12.0, 4.0}, full)) {
        p.time += 0.5 * DAY;
        p.source += 100;
        points.push_back(p);
    }
    const Trend first = make_trend(points, with_limits());
    std::vector<Attention> list;
    for (std::size_t s = 0; s < first.series.size(); ++s) {
        if (auto entry = attention_of(first, s)) {
            entry->trend = 0;
            list.push_back(*entry);
        }
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].state, State::Warning);
    EXPECT_DOUBLE_EQ(list[0].value, 6.0);
    EXPECT_NEAR(list[0].level, 2.0 + 0.25 * 7.1, 1e-12);
    EXPECT_NEAR(list[0].ratio, 6.0 / 3.775, 1e-12);
    EXPECT_EQ(first.points[list[0].point].value, 6.0);

    // A second trend in alarm, and a third warning further above its level.
    const Trend alarm = make_trend(points_of({2.0, 2.0, 2.0, 2.0, 2.0, 11.5, 11.6}), with_limits());
    const Trend far = make_trend(points_of({2.0, 2.0, 2.0, 2.0, 2.0, 9.0, 10.0}), with_limits());
    for (const auto& [index, trend] : {std::pair{1, &alarm}, std::pair{2, &far}}) {
        auto entry = attention_of(*trend, 0);
        ASSERT_TRUE(entry);
        entry->trend = static_cast<std::size_t>(index);
        list.push_back(*entry);
    }
    sort_attention(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].trend, 1u);
    EXPECT_EQ(list[0].state, State::Alarm);
    EXPECT_DOUBLE_EQ(list[0].level, 11.0);
    EXPECT_EQ(list[1].trend, 2u);
    EXPECT_EQ(list[2].trend, 0u);
}

}  // namespace
}  // namespace vorna::trends::test
