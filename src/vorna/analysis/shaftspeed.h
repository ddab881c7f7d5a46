#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vorna::analysis {

// One tachometer pulse per revolution: the speed over the record.
struct ShaftSpeed {
    double rpm_mean = 0.0;  // whole revolutions over their time
    double rpm_min = 0.0;   // slowest single revolution
    double rpm_max = 0.0;   // fastest single revolution
    int revolutions = 0;    // pulses - 1
    friend bool operator==(const ShaftSpeed&, const ShaftSpeed&) = default;
};

// From the pulse starts (sample indices, ascending) at sample_rate; nothing
// with fewer than two pulses.
std::optional<ShaftSpeed> shaft_speed(std::span<const std::uint32_t> pulse_starts,
                                      double sample_rate);

}  // namespace vorna::analysis
