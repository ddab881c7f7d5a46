#pragma once

#include "settings.h"
#include "state.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The trend of one level of one locomotive's channel: series per operating
// condition, their baselines and levels, the state of every point and the
// rate at which the level moves.
namespace vorna::trends {

// The operating condition a collection was made under, as stored: the working
// mode's text and the load level. Either may be absent from a file.
struct Condition {
    std::optional<std::string> working_mode;
    std::optional<double> load_level;
    friend bool operator==(const Condition&, const Condition&) = default;
    friend auto operator<=>(const Condition&, const Condition&) = default;
};

// One collection's value of the level.
struct Point {
    double time = 0.0;  // seconds since 1970, for slopes and projections
    int day = 0;        // the collection's date as recorded, days since 1970-01-01
    std::optional<double> mileage;
    double value = 0.0;
    Condition condition;
    std::size_t source = 0;  // the caller's index of the collection
};

// The zone limits (mm/s) a level of RMS velocity is judged by.
struct Limits {
    double bc = 0.0;
    double cd = 0.0;
};

// How a series' levels are set.
struct Judging {
    TrendSettings settings;
    // Points dated before this day do not make the baseline.
    std::optional<int> baseline_start;
    // Zone limits; RMS velocity only.
    std::optional<Limits> limits;
};

struct Baseline {
    int n = 0;
    double mean = 0.0;
    double sigma = 0.0;  // sample standard deviation
};

// A rate of change and where it leads.
struct Rate {
    std::optional<double> per_1000km;
    std::optional<double> per_30days;
    // Where the fitted lines reach the alarm level, when they rise towards it.
    std::optional<double> projected_time;  // seconds since 1970
    std::optional<double> projected_mileage;
};

// One condition's series.
struct Series {
    Condition condition;
    std::vector<std::size_t> points;  // indices into the trend's points, date order
    std::optional<Baseline> baseline;
    std::optional<double> warning;
    std::optional<double> alarm;
    Rate rate;
};

struct Trend {
    std::vector<Point> points;   // date order, every condition
    std::vector<State> states;   // one per point
    std::vector<Series> series;  // one per condition present, in condition order
};

// The trend of `points` (any order; sorted by time, stably). Each condition
// is judged on its own series.
Trend make_trend(std::vector<Point> points, const Judging& judging);

// The state, levels and rate of one condition's points (date order); `states`
// gets one state per point.
Series judge_series(std::span<const Point> points, const Judging& judging,
                    std::vector<State>& states);

}  // namespace vorna::trends
