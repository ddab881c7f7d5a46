/*
 * Produces a board's deterministic raw sample stream. The constructor validates the settings and
 * converts one engine cycle of m/s² from engine_cycle into clamped 24-bit counts per channel,
 * using the DC gain and coefficient. It also precomputes per-channel noise scales and marker bit
 * masks. restart seeds the noise and rewinds. generate then walks the table, adds one xorshift
 * noise draw per instant, sets the crank and cam marker bits and packs three big-endian bytes per
 * channel, with phase_ wrapping at the cycle length.
 */
#include "signalgenerator.h"

#include "enginevibration.h"
#include "splitmix.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vorna::sim {
namespace {

// -1 means no marker channel, and CHANNELS is the exclusive upper bound.
void check_channel(int channel, const char* what) {
    if (channel < -1 || channel >= CHANNELS) {
        throw std::invalid_argument(std::string(what) + " must be -1 (none) or 0 to 7, not " +
                                    std::to_string(channel));
    }
}

}  // namespace

SignalGenerator::SignalGenerator(const SignalSettings& settings,
                                 const std::array<int, CHANNELS>& dc_gain)
    : settings_(settings) {
    // Written as negated comparisons so that NaN fails as well.
    if (!(settings.rpm > 0) || !std::isfinite(settings.rpm)) {
        throw std::invalid_argument("rpm must be a positive number");
    }
    if (settings.marker_width < 1) {
        throw std::invalid_argument("marker width must be at least 1 sample");
    }
    check_channel(settings.crank_channel, "crankshaft channel");
    check_channel(settings.cam_channel, "camshaft channel");
    for (const double v : settings.velocity) {
        if (!(v >= 0) || !std::isfinite(v)) {
            throw std::invalid_argument("vibration velocity must be a number of at least 0");
        }
    }
    if (!(settings.noise >= 0) || !std::isfinite(settings.noise)) {
        throw std::invalid_argument("noise must be a number of at least 0");
    }
    if (!(settings.coefficient > 0) || !std::isfinite(settings.coefficient)) {
        throw std::invalid_argument("coefficient must be a positive number");
    }
    // Samples per revolution, e.g. 1000 rpm gives round(26367 × 60 / 1000) = 1582. The range check
    // leaves room for a full marker and an equal gap in each revolution, and caps slow speeds at
    // ten seconds of samples per revolution.
    const double revolution = std::round(SAMPLE_RATE * 60.0 / settings.rpm);
    if (revolution < 2.0 * settings.marker_width || revolution > 10.0 * SAMPLE_RATE) {
        throw std::invalid_argument("rpm " + std::to_string(settings.rpm) +
                                    " is outside what the board can show");
    }
    revolution_ = static_cast<int>(revolution);
    cycle_ = 2 * static_cast<std::size_t>(revolution_);

    std::array<double, CHANNELS> counts_per_unit{};  // counts per m/s²
    for (int c = 0; c < CHANNELS; ++c) {
        // Inverts the conversion count × VOLTS_PER_COUNT × gain × coefficient. A gain of 0 or
        // below is treated as 1, so the division never meets zero.
        counts_per_unit[c] =
            1.0 / (board::VOLTS_PER_COUNT * std::max(dc_gain[c], 1) * settings.coefficient);
    }
    const std::vector<double> cycle = engine_cycle(revolution_, settings.velocity, settings.seed);
    table_.resize(cycle_ * CHANNELS);
    for (std::size_t i = 0; i < table_.size(); ++i) {
        // Reads the cycle in engine_cycle's layout, instant × point count + point, taking the
        // point as the channel.
        const double counts = cycle[i] * counts_per_unit[i % CHANNELS];
        table_[i] = static_cast<std::int32_t>(
            std::lround(std::clamp(counts, double{MIN_COUNT}, double{MAX_COUNT})));
    }
    constexpr double STEP_RMS = 73.9;  // of int8 values drawn evenly from -128..127
    for (int c = 0; c < CHANNELS; ++c) {
        const double counts = std::min(settings.noise * counts_per_unit[c], double{MAX_COUNT});
        // Noise scale in 1/256 counts per int8 step, so (step × scale) >> 8 has an RMS near the
        // requested noise in counts. For example, 739 counts gives 739 / 73.9 × 256 = 2560, and a
        // step of 127 then adds 1270 counts.
        noise_scale_[c] = std::llround(counts / STEP_RMS * 256);
        const bool crank = c == settings.crank_channel;
        const bool cam = c == settings.cam_channel;
        // Marker channels give up their least significant bit to the marker, while other channels
        // keep all their bits.
        marker_clear_[c] = crank || cam ? ~std::int32_t{1} : ~std::int32_t{0};
        crank_bit_[c] = crank ? 1 : 0;
        cam_bit_[c] = cam ? 1 : 0;
    }
    restart();
}

void SignalGenerator::restart() {
    // The noise state comes from the seed XORed with a constant and passed through splitmix64, so
    // every restart reproduces the same noise sequence.
    std::uint64_t state = settings_.seed ^ 0x5EED5EED5EED5EEDULL;
    noise_state_ = splitmix64(state) | 1U;  // xorshift must not start at 0
    position_ = 0;
    phase_ = 0;
}

std::uint64_t SignalGenerator::next_noise() {
    // xorshift64*: one draw gives the noise of all eight channels.
    noise_state_ ^= noise_state_ >> 12U;
    noise_state_ ^= noise_state_ << 25U;
    noise_state_ ^= noise_state_ >> 27U;
    return noise_state_ * 0x2545F4914F6CDD1DULL;
}

// For each instant, the table row gives the eight signal counts. Noise is added, the sum is
// clamped to the 24-bit range, the marker bits are applied and the value is written high byte
// first.
void SignalGenerator::generate(std::span<std::uint8_t> out) {
    if (out.size() % PACKET_SIZE != 0) {
        throw std::invalid_argument("sample buffer is not a whole number of sample instants");
    }
    const auto revolution = static_cast<std::size_t>(revolution_);
    const auto width = static_cast<std::size_t>(settings_.marker_width);
    std::uint8_t* p = out.data();
    const std::size_t instants = out.size() / PACKET_SIZE;
    for (std::size_t n = 0; n < instants; ++n) {
        const std::int32_t* row = &table_[phase_ * CHANNELS];
        // phase_ runs over two revolutions. Subtracting one revolution in the second half puts the
        // crank marker at the start of each revolution, while the cam marker uses phase_ directly.
        // For example, with revolution 1582 and width 3, crank is set at phases 0–2 and 1582–1584,
        // and cam only at 0–2.
        const std::size_t in_revolution = phase_ < revolution ? phase_ : phase_ - revolution;
        const std::int32_t crank = in_revolution < width ? 1 : 0;
        const std::int32_t cam = phase_ < width ? 1 : 0;
        const std::uint64_t noise = next_noise();
        for (int c = 0; c < CHANNELS; ++c) {
            // Channel c takes byte c of the 64-bit draw as a signed step from -128 to 127.
            const auto step = static_cast<std::int8_t>(noise >> (8U * static_cast<unsigned>(c)));
            // The noise term is computed in 64 bits and added before clamping, so a large step
            // times scale cannot overflow int32.
            const std::int64_t sum = row[c] + ((step * noise_scale_[c]) >> 8U);
            auto value =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, MIN_COUNT, MAX_COUNT));
            value = (value & marker_clear_[c]) | (crank & crank_bit_[c]) | (cam & cam_bit_[c]);
            const auto bits = static_cast<std::uint32_t>(value);
            // Writes the low 24 bits of the two's complement value big-endian, so -1 becomes FF FF
            // FF.
            p[0] = static_cast<std::uint8_t>(bits >> 16U);
            p[1] = static_cast<std::uint8_t>(bits >> 8U);
            p[2] = static_cast<std::uint8_t>(bits);
            p += 3;
        }
        ++position_;
        if (++phase_ == cycle_) {
            phase_ = 0;
        }
    }
}

}  // namespace vorna::sim
