#pragma once

#include "boardsettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorna::sim {

// The raw samples of one board: 24 bytes per sample instant, eight channels
// of 24-bit big-endian two's-complement counts. Each channel carries the
// engine orders of engine_cycle() at its own level plus noise, in the counts
// that the application turns back into those m/s² with the channel's DC gain
// and the coefficient of the settings; the crankshaft channel carries a
// marker in its least significant bit at the start of every revolution, the
// camshaft channel at every second one.
//
// The signal is deterministic for given settings: one engine cycle (two
// revolutions) is tabulated once, so producing a sample is a table look-up,
// one noise draw and the packing, with no allocation.
class SignalGenerator {
public:
    static constexpr std::size_t PACKET_SIZE = 24;
    static constexpr std::int32_t MIN_COUNT = -(1 << 23);
    static constexpr std::int32_t MAX_COUNT = (1 << 23) - 1;

    // Throws std::invalid_argument for an rpm that gives fewer samples per
    // revolution than twice the marker width, a marker channel out of range,
    // a negative level or noise, or a coefficient that is not positive.
    // A DC gain of 0 counts as 1 (the application stores zeros anyway).
    explicit SignalGenerator(const SignalSettings& settings,
                             const std::array<int, CHANNELS>& dc_gain = {1, 1, 1, 1, 1, 1, 1, 1});

    // Samples per revolution: round(26367 × 60 / rpm).
    int revolution_samples() const { return revolution_; }

    // Back to sample 0 with the noise of sample 0.
    void restart();

    // Writes the next out.size() / 24 sample instants into `out` (whose size
    // must be a multiple of 24) and advances.
    void generate(std::span<std::uint8_t> out);

    std::uint64_t position() const { return position_; }

private:
    std::uint64_t next_noise();

    SignalSettings settings_;
    int revolution_ = 0;
    std::size_t cycle_ = 0;            // two revolutions
    std::vector<std::int32_t> table_;  // cycle_ × CHANNELS
    // Counts per noise step in 1/256: an int8 step has an RMS of about 73.9.
    std::array<std::int64_t, CHANNELS> noise_scale_{};
    std::array<std::int32_t, CHANNELS> marker_clear_{};  // ~1 on marker channels, else ~0
    std::array<std::int32_t, CHANNELS> crank_bit_{};     // 1 on the crankshaft channel
    std::array<std::int32_t, CHANNELS> cam_bit_{};       // 1 on the camshaft channel
    std::uint64_t noise_state_ = 0;
    std::uint64_t position_ = 0;
    std::size_t phase_ = 0;  // position_ modulo cycle_
};

}  // namespace vorna::sim
