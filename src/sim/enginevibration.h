#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vorna::sim {

// The band in which a channel's level is given: RMS vibration velocity
// between 10 and 1000 Hz, as a diesel's vibration severity is judged.
inline constexpr double LEVEL_BAND_LOW = 10.0;
inline constexpr double LEVEL_BAND_HIGH = 1000.0;

// One engine cycle (two crankshaft revolutions of `revolution` samples at the
// boards' sample rate) of a running diesel's vibration at several measuring
// points, as acceleration in m/s²: orders 0.5, 1, 1.5, 2, 3, 4, 6 and 8 of the
// crankshaft speed, the lowest ones from uneven firing and unbalance, 6 and 8
// from the firing of the cylinders. Each point gets its own share and phase of
// every order, drawn from `seed`, and is scaled so that its orders inside the
// level band give an RMS velocity of velocity[p] mm/s (all its orders, when
// the engine turns too slowly for any to fall inside). Sample i of point p is
// element i × velocity.size() + p. Every order is a whole number of periods
// per cycle, so the cycle repeats seamlessly.
std::vector<double> engine_cycle(int revolution, std::span<const double> velocity,
                                 std::uint64_t seed);

}  // namespace vorna::sim
