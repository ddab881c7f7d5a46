/*
 * Derives shaft speed from tachometer pulse starts, one pulse per revolution. The starts are
 * sorted and deduplicated, the gaps between neighbours give the slowest and fastest single
 * revolution, and the span from the first to the last pulse gives the mean speed.
 */
#include "shaftspeed.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vorna::analysis {

std::optional<ShaftSpeed> shaft_speed(std::span<const std::uint32_t> pulse_starts,
                                      double sample_rate) {
    // A damaged file may hold pulses out of order or twice; each distinct
    // start counts once.
    std::vector<std::uint32_t> starts(pulse_starts.begin(), pulse_starts.end());
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    if (starts.size() < 2 || sample_rate <= 0.0) {
        return std::nullopt;
    }
    double shortest = std::numeric_limits<double>::infinity();
    double longest = 0.0;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // After deduplication every period is at least one sample, so the divisions below cannot
        // divide by zero.
        const double period = static_cast<double>(starts[i] - starts[i - 1]);
        shortest = std::min(shortest, period);
        longest = std::max(longest, period);
    }
    ShaftSpeed speed;
    speed.revolutions = static_cast<int>(starts.size() - 1);
    const double span = static_cast<double>(starts.back() - starts.front());
    // Example: at 10000 Hz, pulses at 0, 5000 and 10000 give 2 revolutions over 10000 samples, so
    // 60 * 10000 * 2 / 10000 = 120 rpm. The minimum and maximum are also both 120.
    speed.rpm_mean = 60.0 * sample_rate * speed.revolutions / span;
    speed.rpm_min = 60.0 * sample_rate / longest;
    speed.rpm_max = 60.0 * sample_rate / shortest;
    return speed;
}

}  // namespace vorna::analysis
