/*
 * Picks out the series of a judged Trend whose newest point is in Warning or Alarm, and ranks
 * them. attention_of pairs that point's value with the level its state refers to, and
 * sort_attention orders the resulting entries by state and then by ratio.
 */
#include "attention.h"

#include <algorithm>

namespace vorna::trends {

std::optional<Attention> attention_of(const Trend& trend, std::size_t series) {
    const Series& s = trend.series.at(series);
    if (s.points.empty()) {
        return std::nullopt;
    }
    // Series indices are in date order, so the last one is the newest point; at() throws
    // std::out_of_range on a bad series or point index.
    const std::size_t point = s.points.back();
    const State state = trend.states.at(point);
    // Only Alarm and Warning select a level; any other state, or a level the series lacks, returns
    // nullopt below.
    const std::optional<double> level = state == State::Alarm     ? s.alarm
                                        : state == State::Warning ? s.warning
                                                                  : std::nullopt;
    if (!level) {
        return std::nullopt;
    }
    const double value = trend.points[point].value;
    Attention entry;
    entry.series = series;
    entry.point = point;
    entry.state = state;
    entry.value = value;
    entry.level = *level;
    // A zero level gives ratio 0 instead of a division; e.g. value 5.0 over alarm 4.0 gives 1.25.
    entry.ratio = *level != 0.0 ? value / *level : 0.0;
    return entry;
}

void sort_attention(std::vector<Attention>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Attention& a, const Attention& b) {
        if ((a.state == State::Alarm) != (b.state == State::Alarm)) {
            return a.state == State::Alarm;
        }
        return a.ratio > b.ratio;
    });
}

}  // namespace vorna::trends
