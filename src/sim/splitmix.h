#pragma once

#include <cstdint>

namespace vorna::sim {

// splitmix64: a well-mixed, portable stream of numbers from a seed (the
// standard distributions differ between library implementations, and the
// simulated signals must be the same everywhere for a seed).
inline std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

// The next number of the stream in [0, 1).
inline double unit_interval(std::uint64_t& state) {
    return static_cast<double>(splitmix64(state) >> 11U) * 0x1.0p-53;
}

}  // namespace vorna::sim
