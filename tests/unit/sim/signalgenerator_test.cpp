/*
 * Checks SignalGenerator, which fills byte buffers with simulated sample packets: eight channels
 * of signed 24-bit counts, most significant byte first, with marker pulses carried in bit 0 of the
 * crank and cam channels. Successive generate calls continue one stream, and the same settings
 * with the same seed give the same bytes. The tests read the stream back with local helpers and
 * the shared marker_bits and rising_edges, and for levels they pass it through the application's
 * own conversion and analysis code. They also check clipping at full scale and the refusal of
 * settings no board could show.
 */
#include "simtestsupport.h"

#include <sim/signalgenerator.h>

#include <vorna/acquisition/sampleconversion.h>
#include <vorna/analysis/levels.h>
#include <vorna/config/analysisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace vorna::sim::test {
namespace {

protocol::Bytes generate(SignalGenerator& generator, std::size_t samples) {
    // The buffer size sets how much is generated: samples times PACKET_SIZE bytes.
    protocol::Bytes out(samples * SignalGenerator::PACKET_SIZE);
    generator.generate(out);
    return out;
}

std::int32_t count_at(const protocol::Bytes& stream, std::size_t sample, int channel) {
    // 24 bytes per sample, three per channel: sample 2, channel 1 starts at byte 2 × 24 + 3 = 51.
    const std::size_t i = sample * 24 + 3 * static_cast<std::size_t>(channel);
    const auto raw =
        static_cast<std::uint32_t>(stream[i] << 16U | stream[i + 1] << 8U | stream[i + 2]);
    // Shifting left 8 and arithmetically back copies bit 23 into the top byte, so 0xFFFFFF reads
    // as -1.
    return static_cast<std::int32_t>(raw << 8U) >> 8;  // sign-extend 24 bits
}

struct MarkerCase {
    double rpm;
    int crank_channel;
    int cam_channel;
    // At 1000 rpm: 26367 × 60 / 1000 = 1582.02, which rounds to 1582.
    int revolution;  // round(26367 × 60 / rpm)
    friend void PrintTo(const MarkerCase& c, std::ostream* out) {
        *out << c.rpm << " rpm, crank " << c.crank_channel << ", cam " << c.cam_channel;
    }
};

class SignalMarkers : public testing::TestWithParam<MarkerCase> {};

TEST_P(SignalMarkers, CrankEveryRevolutionCamEverySecondOnTheirChannelsOnly) {
    const MarkerCase c = GetParam();
    SignalSettings settings;
    settings.rpm = c.rpm;
    settings.crank_channel = c.crank_channel;
    settings.cam_channel = c.cam_channel;
    settings.marker_width = 5;
    SignalGenerator generator(settings);
    ASSERT_EQ(generator.revolution_samples(), c.revolution);

    // Five revolutions plus 17 samples end the stream mid-revolution, and 333-sample pieces cross
    // revolution boundaries at varied offsets.
    const std::size_t samples = 5 * static_cast<std::size_t>(c.revolution) + 17;
    // Generated in uneven pieces: the pieces must join seamlessly.
    protocol::Bytes stream;
    for (std::size_t done = 0; done < samples;) {
        const std::size_t piece = std::min<std::size_t>(samples - done, 333);
        const protocol::Bytes part = generate(generator, piece);
        stream.insert(stream.end(), part.begin(), part.end());
        done += piece;
    }

    for (int channel = 0; channel < CHANNELS; ++channel) {
        const std::vector<bool> bits = marker_bits(stream, channel);
        if (channel == c.crank_channel || channel == c.cam_channel) {
            const std::size_t period =
                static_cast<std::size_t>(c.revolution) * (channel == c.crank_channel ? 1 : 2);
            std::vector<std::size_t> expected;
            // The first pulse starts at sample 0, then one every period.
            for (std::size_t k = 0; k < samples; k += period) {
                expected.push_back(k);
            }
            EXPECT_EQ(rising_edges(bits), expected) << "channel " << channel;
            // Each pulse lasts the marker width.
            EXPECT_EQ(std::count(bits.begin(), bits.end(), true),
                      static_cast<long>(expected.size()) * 5)
                << "channel " << channel;
        } else {
            // The least significant bit of a vibration channel is noise: about half set.
            const auto set = std::count(bits.begin(), bits.end(), true);
            // Between a quarter and three quarters of the samples have the bit set.
            EXPECT_GT(set, static_cast<long>(samples) / 4) << "channel " << channel;
            EXPECT_LT(set, static_cast<long>(samples) * 3 / 4) << "channel " << channel;
        }
    }
}

// 6000 rpm gives 26367 × 60 / 6000 = 263.67, rounded to 264; a channel of -1 leaves out that
// marker.
INSTANTIATE_TEST_SUITE_P(Speeds, SignalMarkers,
                         testing::Values(MarkerCase{1000, 0, 2, 1582},  // default preset
                                         MarkerCase{750, 1, 3, 2109}, MarkerCase{6000, 0, -1, 264},
                                         MarkerCase{1000, -1, 2, 1582}));

TEST(SignalGenerator, SameSettingsSameSamplesAndRestartReplays) {
    SignalSettings settings;
    settings.seed = 42;
    settings.crank_channel = 0;
    SignalGenerator first(settings);
    SignalGenerator second(settings);
    const protocol::Bytes a = generate(first, 4000);
    EXPECT_EQ(generate(second, 4000), a);
    // restart rewinds the position to 0, and the stream it then produces matches the first run
    // byte for byte.
    first.restart();
    EXPECT_EQ(first.position(), 0U);
    EXPECT_EQ(generate(first, 4000), a);

    settings.seed = 43;
    SignalGenerator other(settings);
    // A different seed alone must change the bytes.
    EXPECT_NE(generate(other, 4000), a);
}

TEST(SignalGenerator, ChannelsDifferAndRepeatEveryEngineCycle) {
    SignalSettings settings;
    settings.rpm = 1200;
    settings.noise = 0;  // leaves the tabulated sinusoids alone
    SignalGenerator generator(settings);
    // An engine cycle is two revolutions.
    const std::size_t cycle = 2 * static_cast<std::size_t>(generator.revolution_samples());
    const protocol::Bytes stream = generate(generator, 2 * cycle);

    std::vector<double> peaks;
    for (int channel = 0; channel < CHANNELS; ++channel) {
        double peak = 0;
        for (std::size_t k = 0; k < cycle; ++k) {
            // Periodic over one engine cycle (two revolutions: order 0.5 is the slowest).
            ASSERT_EQ(count_at(stream, k, channel), count_at(stream, k + cycle, channel));
            peak = std::max(peak, std::abs(static_cast<double>(count_at(stream, k, channel))));
        }
        EXPECT_GT(peak, 0) << "channel " << channel;
        peaks.push_back(peak);
    }
    std::sort(peaks.begin(), peaks.end());
    // Once sorted, equal peaks would sit side by side; no adjacent pair being equal means all
    // eight channels have different peaks.
    EXPECT_EQ(std::adjacent_find(peaks.begin(), peaks.end()), peaks.end());
}

// What the application makes of the counts: m/s² through the channel's DC
// gain and the side's coefficient, then the levels of the analysis page.
// The speeds put no order on a band edge, where the analysis would count
// only part of it.
struct LevelCase {
    double rpm;
    std::array<int, CHANNELS> dc_gain;
    double coefficient;
    friend void PrintTo(const LevelCase& c, std::ostream* out) {
        *out << c.rpm << " rpm, coefficient " << c.coefficient;
    }
};

class SignalLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(SignalLevels, StoredValuesHaveTheSetVelocityAtOrdersOfTheShaftSpeed) {
    const LevelCase c = GetParam();
    SignalSettings settings;
    settings.rpm = c.rpm;
    settings.crank_channel = 0;
    settings.coefficient = c.coefficient;
    SignalGenerator generator(settings, c.dc_gain);
    // 2^15 = 32768 samples.
    const std::size_t samples = std::size_t{1} << 15U;
    const protocol::Bytes stream = generate(generator, samples);

    std::array<double, CHANNELS> gain{};
    std::array<double, CHANNELS> coefficient{};
    // Channels are stored one after another; out[k] points at the start of channel k's block.
    std::vector<float> values(samples * CHANNELS);
    std::array<float*, CHANNELS> out{};
    for (int k = 0; k < CHANNELS; ++k) {
        gain[k] = c.dc_gain[k];
        coefficient[k] = c.coefficient;
        out[k] = values.data() + samples * static_cast<std::size_t>(k);
    }
    acquisition::convert_packets(stream.data(), samples, gain, coefficient, out);

    const analysis::Settings analysis_settings = config::AnalysisFile::default_settings();
    // The shaft turns once every revolution_samples samples.
    const double shaft_hz = SAMPLE_RATE / static_cast<double>(generator.revolution_samples());
    for (int k = 0; k < CHANNELS; ++k) {
        const analysis::ChannelAnalysis result = analysis::analyze_channel(
            std::span<const float>(out[k], samples), SAMPLE_RATE, analysis_settings, true);
        const double velocity = settings.velocity[k];
        // The RMS velocity must be within 5% of the velocity set for the channel.
        EXPECT_NEAR(result.levels.v_rms, velocity, 0.05 * velocity) << "channel " << k;
        const std::optional<analysis::ZoneLimits> limits = analysis_settings.limits_for(0, k);
        ASSERT_TRUE(limits);
        // limits_for(0, k) gives the zone limits for channel k, and the level must lie in zone B
        // or better.
        EXPECT_LE(analysis::zone_of(result.levels.v_rms, *limits), analysis::Zone::B);

        // The strongest line of the spectrum lies on an order of the shaft speed.
        const std::vector<double>& amplitudes = result.spectrum->amplitudes;
        // Bin 0, the DC term, is skipped.
        const auto strongest = std::max_element(amplitudes.begin() + 1, amplitudes.end());
        const double frequency =
            static_cast<double>(strongest - amplitudes.begin()) * result.spectrum->df;
        const double order = frequency / shaft_hz;
        // Twice the order must be near a whole number, so half orders count; the tolerance is two
        // spectrum bins expressed in orders.
        EXPECT_NEAR(order * 2, std::round(order * 2), 2 * result.spectrum->df / shaft_hz)
            << "channel " << k << " at " << frequency << " Hz";
    }
}

// Varied speeds, per-channel DC gains up to 255, and the default coefficient 707.0 against 98.1.
INSTANTIATE_TEST_SUITE_P(Conversions, SignalLevels,
                         testing::Values(LevelCase{380, {1, 1, 1, 1, 1, 1, 1, 1}, 707.0},
                                         LevelCase{850, {1, 2, 1, 5, 1, 1, 255, 1}, 707.0},
                                         LevelCase{1500, {3, 1, 1, 1, 1, 1, 1, 1}, 98.1}));

TEST(SignalGenerator, StaysInsideTheConverterRangeAtFullScale) {
    SignalSettings settings;
    settings.velocity.fill(5000);  // mm/s: far beyond what 24 bits hold at 707 m/s² per volt
    settings.noise = 5000;
    SignalGenerator generator(settings);
    const protocol::Bytes stream = generate(generator, 3000);
    bool reached_top = false;
    for (std::size_t k = 0; k < 3000; ++k) {
        for (int channel = 0; channel < CHANNELS; ++channel) {
            const std::int32_t v = count_at(stream, k, channel);
            // Every count must lie within the converter range, from MIN_COUNT to MAX_COUNT.
            ASSERT_GE(v, SignalGenerator::MIN_COUNT);
            ASSERT_LE(v, SignalGenerator::MAX_COUNT);
            reached_top = reached_top || v == SignalGenerator::MAX_COUNT;
        }
    }
    EXPECT_TRUE(reached_top);  // clipped, not wrapped around
}

TEST(SignalGenerator, RefusesSettingsNoBoardCouldShow) {
    const auto with = [](auto change) {
        SignalSettings settings;
        change(settings);
        return settings;
    };
    // Each case changes one setting from the defaults, and each alone must make the constructor
    // throw.
    for (const SignalSettings& settings : {
             with([](SignalSettings& s) { s.rpm = 0; }),
             with([](SignalSettings& s) { s.rpm = 200000; }),  // shorter than two marker widths
             with([](SignalSettings& s) { s.crank_channel = 8; }),
             with([](SignalSettings& s) { s.cam_channel = -2; }),
             with([](SignalSettings& s) { s.marker_width = 0; }),
             with([](SignalSettings& s) { s.velocity[3] = -1; }),
             with([](SignalSettings& s) { s.noise = std::nan(""); }),
             with([](SignalSettings& s) { s.coefficient = 0; }),
         }) {
        EXPECT_THROW(SignalGenerator{settings}, std::invalid_argument);
    }
    SignalGenerator generator{SignalSettings{}};
    // 25 bytes is not a whole number of packets, so generate must throw.
    protocol::Bytes uneven(25);
    EXPECT_THROW(generator.generate(uneven), std::invalid_argument);
}

}  // namespace
}  // namespace vorna::sim::test
