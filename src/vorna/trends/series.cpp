/*
 * Judges trend points separately for each operating condition. make_trend sorts all points by
 * time, groups their indices by Condition and passes each group to judge_view as a SeriesView;
 * judge_series instead treats a whole span as one series that is already in date order. judge_view
 * takes a baseline from the earliest eligible points, derives the warning level from that baseline
 * and the limits, and takes the alarm level from the C/D limit. It then fits rates over the latest
 * points and gives each point a state through a callback that writes into the caller's storage.
 * The baseline must come first, because its last position bounds where a warning may start.
 */
#include "series.h"

#include "linearfit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>

namespace vorna::trends {
namespace {

// Converts slopes per second into change per 30 days: 30 × 86400 = 2,592,000 seconds.
constexpr double SECONDS_PER_30_DAYS = 30.0 * 86400.0;
// A fit needs at least three points; with fewer there is no rate.
constexpr int MIN_FIT_POINTS = 3;
// The change rule never sets a warning above this share of the B/C limit.
constexpr double CHANGE_CAP = 1.25;

// The points of one condition in date order, without copying them.
struct SeriesView {
    // A position k in the view maps through index to the trend's points. The view borrows both, so
    // neither may change or be destroyed while it is in use.
    std::span<const Point> all;
    const std::vector<std::size_t>& index;
    std::size_t size() const { return index.size(); }
    const Point& operator[](std::size_t k) const { return all[index[k]]; }
};

// The first `baseline_count` points dated on or after the start; their mean
// and sample standard deviation. `last` gets the position of the last one.
std::optional<Baseline> baseline_of(const SeriesView& points, const Judging& judging,
                                    std::size_t& last) {
    // A baseline_count below 1 means no baseline, and therefore no warning level.
    const int wanted = judging.settings.baseline_count;
    if (wanted < 1) {
        return std::nullopt;
    }
    std::vector<double> values;
    for (std::size_t k = 0; k < points.size() && values.size() < static_cast<std::size_t>(wanted);
         ++k) {
        // Points are scanned in date order, skipping those dated before baseline_start, until
        // enough are held. E.g. count 5 with three points too early takes positions 3 to 7 and
        // leaves last at 7.
        if (!judging.baseline_start || points[k].day >= *judging.baseline_start) {
            values.push_back(points[k].value);
            // last is written only when a point is taken; if none is taken, the caller's initial
            // value stands.
            last = k;
        }
    }
    // Too few eligible points give no baseline at all, not a partial one.
    if (values.size() < static_cast<std::size_t>(wanted)) {
        return std::nullopt;
    }
    const double n = static_cast<double>(values.size());
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
    double squares = 0.0;
    for (double v : values) {
        squares += (v - mean) * (v - mean);
    }
    // Sample deviation, divided by n − 1. A one-point baseline gets sigma 0, which turns the sigma
    // rule off in warning_of.
    const double sigma = values.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
    return Baseline{static_cast<int>(values.size()), mean, sigma};
}

std::optional<double> warning_of(const std::optional<Baseline>& baseline, const Judging& judging) {
    if (!baseline) {
        return std::nullopt;
    }
    std::optional<double> level;
    const auto lower = [&level](double candidate) {
        // Each rule can only lower the level, so the warning is the smallest of the candidates
        // that apply.
        level = level ? std::min(*level, candidate) : candidate;
    };
    if (judging.limits) {
        const double bc = judging.limits->bc;
        // The change rule, used only with limits: the baseline plus change × B/C, capped at
        // CHANGE_CAP × B/C. E.g. mean 2.0, B/C 4.5 and change 0.25 give min(3.125, 5.625) = 3.125.
        lower(std::min(baseline->mean + judging.settings.change * bc, CHANGE_CAP * bc));
    }
    // The sigma rule needs both a positive setting and some spread in the baseline. Continuing the
    // example with sigma 0.3 and a setting of 3: 2.0 + 0.9 = 2.9, below 3.125, so the warning is
    // 2.9.
    if (judging.settings.sigma > 0.0 && baseline->sigma > 0.0) {
        lower(baseline->mean + judging.settings.sigma * baseline->sigma);
    }
    // If neither rule applies, there is no warning; e.g. no limits and a baseline with zero
    // spread.
    return level;
}

Rate rate_of(const SeriesView& points, const std::optional<double>& alarm,
             const TrendSettings& settings) {
    Rate rate;
    const std::size_t n = points.size();
    // A negative fit counts as 0. E.g. fit 6 over 10 points uses positions 4 to 9; over 2 points
    // it uses both.
    const std::size_t take =
        std::min<std::size_t>(n, static_cast<std::size_t>(std::max(settings.fit, 0)));
    std::vector<double> times;
    std::vector<double> values;
    std::vector<double> miles;
    std::vector<double> mile_values;
    for (std::size_t k = n - take; k < n; ++k) {
        times.push_back(points[k].time);
        values.push_back(points[k].value);
        // Only points with a mileage enter the mileage fit, so that fit may have too few points
        // even when the time fit has enough.
        if (points[k].mileage) {
            miles.push_back(*points[k].mileage);
            mile_values.push_back(points[k].value);
        }
    }
    // Projections only towards an alarm level still ahead.
    const bool ahead = alarm && n > 0 && !(points[n - 1].value > *alarm);
    // Slopes are per second of Point::time; e.g. a slope of 1e-6 per second gives a per_30days of
    // 2.592.
    if (const auto line = fit_line(times, values, MIN_FIT_POINTS)) {
        rate.per_30days = line->slope * SECONDS_PER_30_DAYS;
        if (ahead && line->slope > 0.0) {
            rate.projected_time = line->x_at(*alarm);
        }
    }
    if (const auto line = fit_line(miles, mile_values, MIN_FIT_POINTS)) {
        // The slope is per unit of mileage, scaled by 1000 into per_1000km.
        rate.per_1000km = line->slope * 1000.0;
        if (ahead && line->slope > 0.0) {
            rate.projected_mileage = line->x_at(*alarm);
        }
    }
    return rate;
}

// Every point of the window ending at `k` is above `level`; the window is
// `confirm` points long and starts at or after `first`.
bool confirmed_above(const SeriesView& points, std::size_t k, std::size_t first, int confirm,
                     double level) {
    // A confirm below 1 behaves as 1, so the point alone decides.
    const std::size_t width = static_cast<std::size_t>(std::max(confirm, 1));
    // The window must fit at or before k and start at or after first. E.g. confirm 2 with first 5:
    // at k 5 the window would start at 4 and fails; at k 6 it checks positions 5 and 6. Testing k
    // + 1 < width first keeps k + 1 - width from wrapping below zero.
    if (k + 1 < width || k + 1 - width < first) {
        return false;
    }
    for (std::size_t j = k + 1 - width; j <= k; ++j) {
        // A value on a level belongs to the zone below it.
        if (!(points[j].value > level)) {
            return false;
        }
    }
    return true;
}

// set_state receives each view position k with its state, and the caller maps it onto its own
// storage.
Series judge_view(const SeriesView& points, const Judging& judging,
                  const std::function<void(std::size_t, State)>& set_state) {
    Series series;
    if (points.size() > 0) {
        series.condition = points[0].condition;
    }
    // Stays 0 when there is no baseline; then there is no warning, so it bounds nothing.
    std::size_t last_base = 0;
    series.baseline = baseline_of(points, judging, last_base);
    series.warning = warning_of(series.baseline, judging);
    if (judging.limits) {
        // The alarm level is the C/D limit itself; without limits there is no alarm.
        series.alarm = judging.limits->cd;
    }
    series.rate = rate_of(points, series.alarm, judging.settings);
    const int confirm = judging.settings.confirm;
    for (std::size_t k = 0; k < points.size(); ++k) {
        State state = State::None;
        // With neither a baseline nor limits, every point stays None; otherwise a point is Normal
        // unless a level is confirmed.
        if (series.baseline || judging.limits) {
            state = State::Normal;
            // Alarm is tested first and wins over Warning; its window may start at the very first
            // point.
            if (series.alarm && confirmed_above(points, k, 0, confirm, *series.alarm)) {
                state = State::Alarm;
            } else if (series.warning &&
                       confirmed_above(points, k, last_base + 1, confirm, *series.warning)) {
                state = State::Warning;
            }
        }
        set_state(k, state);
    }
    return series;
}

}  // namespace

Series judge_series(std::span<const Point> points, const Judging& judging,
                    std::vector<State>& states) {
    std::vector<std::size_t> index(points.size());
    // The identity index: the span is one series in its given order, and its condition is that of
    // the first point.
    std::iota(index.begin(), index.end(), std::size_t{0});
    states.assign(points.size(), State::None);
    Series series = judge_view(SeriesView{points, index}, judging,
                               [&states](std::size_t k, State s) { states[k] = s; });
    // Assigned after judging, because the view borrows index while judge_view runs.
    series.points = index;
    return series;
}

Trend make_trend(std::vector<Point> points, const Judging& judging) {
    Trend trend;
    // A stable sort, so points with equal times keep their input order.
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.time < b.time; });
    trend.points = std::move(points);
    trend.states.assign(trend.points.size(), State::None);
    // An ordered map, so series come out in Condition order: working mode first, then load, with
    // an absent value sorting before any present one.
    std::map<Condition, std::vector<std::size_t>> by_condition;
    for (std::size_t i = 0; i < trend.points.size(); ++i) {
        by_condition[trend.points[i].condition].push_back(i);
    }
    for (auto& [condition, index] : by_condition) {
        Series series =
            judge_view(SeriesView{trend.points, index}, judging,
                       [&trend, &index](std::size_t k, State s) { trend.states[index[k]] = s; });
        // index is moved only after judge_view returns, because the view and the callback refer to
        // it until then.
        series.points = std::move(index);
        trend.series.push_back(std::move(series));
    }
    return trend;
}

}  // namespace vorna::trends
