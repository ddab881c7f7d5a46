// Baselines, levels and states of a series as the rules set them, and the
// slope with its projection.

#include "trendpoints.h"

#include <vorna/trends/series.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vorna::trends::test {
namespace {

// Five baseline points of mean 2.0 and sample sigma sqrt(0.145) = 0.3808.
constexpr std::initializer_list<double> BASELINE = {1.5, 2.5, 2.0, 1.8, 2.2};
const double BASE_SIGMA = std::sqrt(0.145);

std::vector<double> with_baseline(std::initializer_list<double> after) {
    std::vector<double> out(BASELINE);
    out.insert(out.end(), after);
    return out;
}

std::vector<Point> points(const std::vector<double>& values) {
    return points_of(values);
}

std::string states_text(const std::vector<State>& states) {
    std::string out;
    for (State s : states) {
        out += s == State::Alarm ? 'A' : s == State::Warning ? 'W' : s == State::Normal ? '.' : '-';
    }
    return out;
}

Judging judging(std::optional<Limits> limits, TrendSettings settings = {}) {
    Judging j;
    j.settings = settings;
    j.limits = limits;
    return j;
}

const Limits LIMITS{7.1, 11.0};

TEST(TrendLevels, WarningIsTheLowerOfTheChangeAndTheStatisticalRule) {
    struct Case {
        const char* name;
        std::optional<Limits> limits;
        double sigma;
        std::optional<double> warning;
    };
    const Case cases[] = {
        // 2.0 + 3 * 0.3808 = 3.142 is below 2.0 + 0.25 * 7.1 = 3.775.
        {"both rules", LIMITS, 3.0, 2.0 + 3.0 * BASE_SIGMA},
        {"change rule alone (sigma = 0)", LIMITS, 0.0, 2.0 + 0.25 * 7.1},
        {"statistical rule alone (no limits)", std::nullopt, 3.0, 2.0 + 3.0 * BASE_SIGMA},
        // A wide sigma leaves the change rule, itself capped at 1.25 * B/C.
        {"change rule below a wide sigma", Limits{2.0, 3.0}, 10.0, 2.5},
        {"no rule", std::nullopt, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        TrendSettings settings;
        settings.sigma = c.sigma;
        std::vector<State> states;
        const Series s =
            judge_series(points(with_baseline({})), judging(c.limits, settings), states);
        ASSERT_TRUE(s.baseline) << c.name;
        EXPECT_EQ(s.baseline->n, 5);
        EXPECT_NEAR(s.baseline->mean, 2.0, 1e-12);
        EXPECT_NEAR(s.baseline->sigma, BASE_SIGMA, 1e-12);
        ASSERT_EQ(s.warning.has_value(), c.warning.has_value()) << c.name;
        if (c.warning) {
            EXPECT_NEAR(*s.warning, *c.warning, 1e-12) << c.name;
        }
        EXPECT_EQ(s.alarm.has_value(), c.limits.has_value()) << c.name;
    }
    // The cap: a baseline close to B/C would otherwise warn above it.
    TrendSettings settings;
    settings.sigma = 0.0;
    std::vector<State> states;
    const Series high =
        judge_series(points({8.0, 8.0, 8.0, 8.0, 8.0}), judging(LIMITS, settings), states);
    EXPECT_NEAR(*high.warning, 1.25 * 7.1, 1e-12);
}

TEST(TrendStates, LevelsAreRaisedOnlyWhenConfirmed) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::optional<Limits> limits;
        int confirm;
        std::string states;
    };
    const Case cases[] = {
        {"one spike raises nothing", with_baseline({2.1, 5.0, 2.0, 2.1}), LIMITS, 2, "........."},
        {"two in a row raise one warning", with_baseline({2.1, 5.0, 5.0, 2.0}), LIMITS, 2,
         ".......W."},
        {"confirm 1 raises the spike", with_baseline({2.1, 5.0, 2.0}), LIMITS, 1, "......W."},
        {"a drift: warning, then alarm", with_baseline({2.5, 3.0, 3.3, 3.6, 5.0, 8.0, 11.5, 12.0}),
         LIMITS, 2, "........WWWWA"},
        // On a level belongs to the zone below it.
        {"values on the alarm level", with_baseline({11.0, 11.0, 11.0}), LIMITS, 2, "......WW"},
        // The baseline's own points are never a warning; the alarm needs no baseline.
        {"alarm from the first points",
         {12.0, 12.0, 12.0, 2.0, 2.0, 2.0, 2.0},
         LIMITS,
         2,
         ".AA...."},
        {"too few for a baseline, no limits", {1.0, 9.0, 9.0}, std::nullopt, 2, "---"},
        {"too few for a baseline, limits", {1.0, 9.0, 9.0}, LIMITS, 2, "..."},
    };
    for (const Case& c : cases) {
        TrendSettings settings;
        settings.confirm = c.confirm;
        std::vector<State> states;
        judge_series(points(c.values), judging(c.limits, settings), states);
        EXPECT_EQ(states_text(states), c.states) << c.name;
    }
}

TEST(TrendStates, EachConditionHasItsOwnBaseline) {
    // Idle near 1 mm/s, full load near 4 mm/s, alternating: pooled, every
    // full-load point would be far above the idle baseline.
    std::vector<Point> all;
    const Condition idle{"Холостой ход", 0.0};
    const Condition full{"Номинальный режим", 100.0};
    for (int i = 0; i < 8; ++i) {
        for (const auto& [condition, level] : {std::pair{idle, 1.0}, std::pair{full, 4.0}}) {
            Point p = points_of({level + 0.1 * (i % 3)}, condition)[0];
            p.time = static_cast<double>(all.size()) * DAY;
            p.source = all.size();
            all.push_back(p);
        }
    }
    const Trend trend = make_trend(all, judging(LIMITS));
    ASSERT_EQ(trend.series.size(), 2u);
    EXPECT_EQ(states_text(trend.states), std::string(16, '.'));
    for (const Series& s : trend.series) {
        EXPECT_EQ(s.points.size(), 8u);
        // The first five of each: level + 0, .1, .2, 0, .1.
        EXPECT_NEAR(s.baseline->mean, (s.condition == idle ? 1.0 : 4.0) + 0.08, 1e-9);
    }
}

TEST(TrendStates, ABaselineStartAfterARepairResetsTheLevels) {
    // A worn engine at 4 mm/s, then repaired to a new level of 3 mm/s.
    const std::vector<double> values = {1.5, 2.5, 2.0, 1.8, 2.2, 4.0, 4.1,  3.9,
                                        4.2, 3.0, 3.1, 2.9, 3.0, 3.2, 3.05, 2.95};
    std::vector<State> states;
    judge_series(points(values), judging(LIMITS), states);
    EXPECT_EQ(states_text(states), "......WWW.......");

    Judging repaired = judging(LIMITS);
    repaired.baseline_start = 90;  // the day of the tenth point
    const Series s = judge_series(points(values), repaired, states);
    ASSERT_TRUE(s.baseline);
    EXPECT_NEAR(s.baseline->mean, (3.0 + 3.1 + 2.9 + 3.0 + 3.2) / 5.0, 1e-12);
    // Points before the start are judged against the alarm level only.
    EXPECT_EQ(states_text(states), "................");

    repaired.baseline_start = 150;  // too few points since: no baseline, limits still apply
    const Series late = judge_series(points(values), repaired, states);
    EXPECT_FALSE(late.baseline);
    EXPECT_FALSE(late.warning);
    EXPECT_EQ(states_text(states), "................");
}

TEST(TrendRate, SlopeOverTheLatestPointsAndWhereItReachesTheAlarm) {
    // The last six points rise by 0.5 per point: per 10 days and per 500 km.
    const std::vector<double> values = {9.0, 1.0, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5};
    std::vector<State> states;
    const Series s = judge_series(points(values), judging(LIMITS), states);
    ASSERT_TRUE(s.rate.per_30days && s.rate.per_1000km);
    EXPECT_NEAR(*s.rate.per_30days, 1.5, 1e-9);
    EXPECT_NEAR(*s.rate.per_1000km, 1.0, 1e-9);
    // 4.5 at day 70, km 103500; 11.0 is 13 steps further.
    ASSERT_TRUE(s.rate.projected_time && s.rate.projected_mileage);
    EXPECT_NEAR(*s.rate.projected_time / DAY, 70.0 + 130.0, 1e-6);
    EXPECT_NEAR(*s.rate.projected_mileage, 103500.0 + 6500.0, 1e-6);

    struct Case {
        const char* name;
        std::vector<double> values;
        bool slope;
        bool projection;
    };
    const Case cases[] = {
        {"two points: no slope", {1.0, 2.0}, false, false},
        {"three points", {1.0, 2.0, 3.0}, true, true},
        {"falling: no projection", {5.0, 4.0, 3.0}, true, false},
        {"already in alarm: no projection", {5.0, 8.0, 12.0}, true, false},
    };
    for (const Case& c : cases) {
        const Series r = judge_series(points(c.values), judging(LIMITS), states);
        EXPECT_EQ(r.rate.per_30days.has_value(), c.slope) << c.name;
        EXPECT_EQ(r.rate.per_1000km.has_value(), c.slope) << c.name;
        EXPECT_EQ(r.rate.projected_time.has_value(), c.projection) << c.name;
    }

    // Collections without mileage give a slope in time only.
    auto no_mileage = points({1.0, 2.0, 3.0, 4.0});
    for (Point& p : no_mileage) {
        p.mileage.reset();
    }
    const Series t = judge_series(no_mileage, judging(LIMITS), states);
    EXPECT_TRUE(t.rate.per_30days);
    EXPECT_FALSE(t.rate.per_1000km);
    EXPECT_FALSE(t.rate.projected_mileage);
}

}  // namespace
}  // namespace vorna::trends::test
