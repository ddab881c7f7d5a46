#pragma once

#include "series.h"

#include <optional>
#include <vector>

namespace vorna::trends {

// A series whose latest point is in warning or alarm.
struct Attention {
    std::size_t trend = 0;   // the caller's index of the trend
    std::size_t series = 0;  // index into the trend's series
    std::size_t point = 0;   // index into the trend's points: the latest of the series
    State state = State::Warning;
    double value = 0.0;
    double level = 0.0;  // the level the value exceeds
    double ratio = 0.0;  // value / level
};

// The latest point of `series` in `trend` when it calls for attention.
std::optional<Attention> attention_of(const Trend& trend, std::size_t series);

// Alarms first, then by how far the value exceeds its level, descending.
void sort_attention(std::vector<Attention>& list);

}  // namespace vorna::trends
