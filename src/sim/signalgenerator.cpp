#include "signalgenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace vorna::sim {
namespace {

// Engine orders 0.5, 1, 2 and 4 as whole cycles per engine cycle (two revolutions).
constexpr std::array<int, 4> CYCLES_PER_ENGINE_CYCLE{1, 2, 4, 8};

// splitmix64: a well-mixed, portable stream of numbers from a seed (the
// standard distributions differ between library implementations).
std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

double unit(std::uint64_t& state) {
    return static_cast<double>(splitmix64(state) >> 11U) * 0x1.0p-53;
}

void check_channel(int channel, const char* what) {
    if (channel < -1 || channel >= CHANNELS) {
        throw std::invalid_argument(std::string(what) + " must be -1 (none) or 0 to 7, not " +
                                    std::to_string(channel));
    }
}

}  // namespace

SignalGenerator::SignalGenerator(const SignalSettings& settings) : settings_(settings) {
    if (!(settings.rpm > 0) || !std::isfinite(settings.rpm)) {
        throw std::invalid_argument("rpm must be a positive number");
    }
    if (settings.marker_width < 1) {
        throw std::invalid_argument("marker width must be at least 1 sample");
    }
    check_channel(settings.crank_channel, "crankshaft channel");
    check_channel(settings.cam_channel, "camshaft channel");
    const double revolution = std::round(SAMPLE_RATE * 60.0 / settings.rpm);
    if (revolution < 2.0 * settings.marker_width || revolution > 10.0 * SAMPLE_RATE) {
        throw std::invalid_argument("rpm " + std::to_string(settings.rpm) +
                                    " is outside what the board can show");
    }
    revolution_ = static_cast<int>(revolution);
    cycle_ = 2 * static_cast<std::size_t>(revolution_);

    std::uint64_t state = settings.seed;
    std::array<std::array<double, 4>, CHANNELS> amplitude{};
    std::array<std::array<double, 4>, CHANNELS> phase{};
    for (int c = 0; c < CHANNELS; ++c) {
        const double channel_scale = 0.3 + 0.7 * unit(state);
        for (std::size_t o = 0; o < CYCLES_PER_ENGINE_CYCLE.size(); ++o) {
            amplitude[c][o] = settings.amplitude * channel_scale * (0.3 + 0.7 * unit(state)) /
                              static_cast<double>(o + 1);
            phase[c][o] = 2 * std::numbers::pi * unit(state);
        }
    }
    table_.resize(cycle_ * CHANNELS);
    for (std::size_t i = 0; i < cycle_; ++i) {
        const double angle =
            2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(cycle_);
        for (int c = 0; c < CHANNELS; ++c) {
            double value = 0;
            for (std::size_t o = 0; o < CYCLES_PER_ENGINE_CYCLE.size(); ++o) {
                value +=
                    amplitude[c][o] * std::sin(CYCLES_PER_ENGINE_CYCLE[o] * angle + phase[c][o]);
            }
            table_[i * CHANNELS + c] = static_cast<std::int32_t>(
                std::clamp(std::lround(value), long{MIN_COUNT}, long{MAX_COUNT}));
        }
    }
    noise_scale_ = static_cast<std::int32_t>(std::lround(std::max(0.0, settings.noise) / 128));
    for (int c = 0; c < CHANNELS; ++c) {
        const bool crank = c == settings.crank_channel;
        const bool cam = c == settings.cam_channel;
        marker_clear_[c] = crank || cam ? ~std::int32_t{1} : ~std::int32_t{0};
        crank_bit_[c] = crank ? 1 : 0;
        cam_bit_[c] = cam ? 1 : 0;
    }
    restart();
}

void SignalGenerator::restart() {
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
        const std::size_t in_revolution = phase_ < revolution ? phase_ : phase_ - revolution;
        const std::int32_t crank = in_revolution < width ? 1 : 0;
        const std::int32_t cam = phase_ < width ? 1 : 0;
        const std::uint64_t noise = next_noise();
        for (int c = 0; c < CHANNELS; ++c) {
            const auto step = static_cast<std::int8_t>(noise >> (8U * static_cast<unsigned>(c)));
            std::int32_t value = std::clamp(row[c] + step * noise_scale_, MIN_COUNT, MAX_COUNT);
            value = (value & marker_clear_[c]) | (crank & crank_bit_[c]) | (cam & cam_bit_[c]);
            const auto bits = static_cast<std::uint32_t>(value);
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
