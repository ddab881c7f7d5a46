#pragma once

#include "vorna/common/boardfacts.h"
#include "vorna/config/tachometerspresetsfile.h"

#include <array>
#include <vector>

namespace vorna::acquisition {

// Which tachometer, if any, takes the pulses of each channel of each side.
// When several enabled entries name one channel the last one takes it; the
// others get no record at all, because a channel holds one tachometer data set.
struct TachometerPlan {
    std::array<std::array<int, board::CHANNELS>, board::SIDE_COUNT> channel_owner;  // -1: none
    std::vector<config::TachometerEntry> entries;
    std::array<bool, board::TACHOMETER_COUNT> stored{};
};

// The plan of the active preset for a run of the boards of `sides`; a
// conflicting or impossible entry is logged as a warning with its side.
TachometerPlan plan_tachometers(const std::vector<int>& sides);

}  // namespace vorna::acquisition
