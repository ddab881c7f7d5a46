/*
 * Tests channel levels, Welch spectra, zone limits, unit texts and shaft speed from pulses, on
 * synthetic records at FS. Each level case is built with test::record and passed to
 * analyze_channel. The acceleration RMS, velocity RMS, crest factor, kurtosis and spectrum it
 * returns are compared with values worked out by hand from the sine or noise parameters. The zone
 * tests check the boundaries of zone_of and which of the global, side or channel limits
 * Settings::limits_for picks.
 */
#include "synthetic.h"

#include "vorna/analysis/levels.h"
#include "vorna/analysis/settings.h"
#include "vorna/analysis/shaftspeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace vorna::analysis {
namespace {

using test::FS;

// 262144 samples, about 9.94 s at FS.
constexpr std::size_t N = 1 << 18;
// The bin width of a 16384-point spectrum: 26367 / 16384 ≈ 1.609 Hz.
const double DF = FS / 16384.0;

struct LevelCase {
    const char* name;
    std::function<double(double)> signal;
    double a_rms;
    double v_rms;
    double crest;
    double kurtosis;
    double peak_hz;  // 0: not checked
};

TEST(Levels, SinesGiveTheirKnownLevels) {
    const double g = STANDARD_GRAVITY;
    const double ten_rms = 10.0 * std::sqrt(2.0);
    const double velocity_hz = 1000.0 / (2.0 * std::numbers::pi);  // 159.155 Hz
    // A peak of g at 100 Hz has an RMS of 6.934 m/s², and 6.934 / (2 pi * 100) * 1000 ≈ 11.036
    // mm/s. At 1000 / 2 pi Hz, 2 pi f is exactly 1000, so 10 m/s² RMS becomes 10 mm/s. Any pure
    // sine has a crest factor of sqrt 2 and a kurtosis of 1.5.
    const std::vector<LevelCase> cases = {
        {"100 Hz of peak g", test::sine(g, 100.0), g / std::sqrt(2.0), 11.036, std::sqrt(2.0), 1.5,
         100.0},
        {"10 m/s2 rms at 1000/2pi Hz", test::sine(ten_rms, velocity_hz), 10.0, 10.0, std::sqrt(2.0),
         1.5, velocity_hz},
        // Below the band: the velocity must not move, the acceleration does.
        {"plus 2 m/s2 at 5 Hz",
         [&](double t) { return test::sine(ten_rms, velocity_hz)(t) + test::sine(2.0, 5.0)(t); },
         std::sqrt(100.0 + 2.0), 10.0, 0.0, 0.0, velocity_hz},
    };
    // In the third case the 5 Hz sine of peak 2 adds its mean square of 2 to 100, so a_rms is sqrt
    // 102. Its crest of 0 skips the crest and kurtosis checks, since the mix no longer has a pure
    // sine's values.
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> x = test::record(N, c.signal);
        // The tests that read result.spectrum pass true as the last argument; those that read only
        // levels pass false.
        const ChannelAnalysis result = analyze_channel(x, FS, Settings{}, true);
        EXPECT_NEAR(result.levels.a_rms, c.a_rms, c.a_rms * 2e-3);
        EXPECT_NEAR(result.levels.v_rms, c.v_rms, c.v_rms * 5e-3);
        if (c.crest > 0.0) {
            EXPECT_NEAR(result.levels.crest, c.crest, 5e-3);
            EXPECT_NEAR(result.levels.kurtosis, c.kurtosis, 5e-3);
        }
        const std::vector<double>& a = result.spectrum->amplitudes;
        const auto peak = std::max_element(a.begin(), a.end()) - a.begin();
        // The largest bin must sit within one bin width of the expected frequency.
        EXPECT_NEAR(static_cast<double>(peak) * result.spectrum->df, c.peak_hz, DF);
    }
}

TEST(Levels, SineOnABinReadsItsPeakAmplitude) {
    const double hz = 62.0 * DF;  // 99.78 Hz, on bin 62
    const Spectrum s = welch_spectrum(test::record(N, test::sine(9.80665, hz)), FS, 16384);
    // df is FS divided by the 16384-sample block.
    EXPECT_NEAR(s.df, 26367.0 / 16384.0, 1e-12);
    EXPECT_EQ(s.amplitudes.size(), 8193u);
    // Blocks overlap by half: (262144 − 16384) / 8192 + 1 = 31 blocks.
    EXPECT_EQ(s.blocks, static_cast<int>((N - 16384) / 8192 + 1));
    // On a bin, the amplitude spectrum reads the sine's peak, not its RMS.
    EXPECT_NEAR(s.amplitudes[62], 9.80665, 9.80665 * 0.02);
}

TEST(Levels, GaussianNoiseHasKurtosisThreeAndKeepsItsEnergy) {
    // The fixed default seed makes the noise, and so this test's result, the same on every run.
    const std::vector<float> x = test::noise(N, 3.0);
    const ChannelAnalysis result = analyze_channel(x, FS, Settings{}, true);
    EXPECT_NEAR(result.levels.kurtosis, 3.0, 0.1);
    const std::vector<double>& d = result.spectrum->density;
    // The density summed over bins times df is the total power, which for zero-mean noise equals
    // the variance a_rms² (within 2%).
    const double energy = std::accumulate(d.begin(), d.end(), 0.0) * result.spectrum->df;
    const double variance = result.levels.a_rms * result.levels.a_rms;
    EXPECT_NEAR(energy, variance, variance * 0.02);
}

TEST(Levels, UnitsScaleTheVelocity) {
    // 10 sqrt 2 / g in g is 10 sqrt 2 m/s² peak, or 10 RMS; at 159.155 Hz, 2 pi f ≈ 1000, so the
    // velocity is about 10 mm/s.
    const std::vector<float> in_g =
        test::record(N, test::sine(10.0 * std::sqrt(2.0) / STANDARD_GRAVITY, 159.155));
    Settings g;
    g.unit = InputUnit::G;
    EXPECT_NEAR(analyze_channel(in_g, FS, g, false).levels.v_rms, 10.0, 0.05);

    // A velocity sensor's record is already mm/s: the band's RMS, no integration.
    Settings velocity;
    velocity.unit = InputUnit::MillimetresPerSecond;
    // A peak of 5 sqrt 2 is 5 mm/s RMS, well inside the velocity band at 80 Hz.
    const std::vector<float> mm_s = test::record(N, test::sine(5.0 * std::sqrt(2.0), 80.0));
    EXPECT_NEAR(analyze_channel(mm_s, FS, velocity, false).levels.v_rms, 5.0, 0.03);
}

TEST(Levels, ShortAndDegenerateRecords) {
    // Shorter than a block: levels still, one zero-padded block.
    const std::vector<float> shortest = test::record(1024, test::sine(2.0, 400.0));
    const ChannelAnalysis result = analyze_channel(shortest, FS, Settings{}, true);
    // A sine of peak 2 has an RMS of sqrt 2.
    EXPECT_NEAR(result.levels.a_rms, std::sqrt(2.0), 0.02);
    EXPECT_EQ(result.spectrum->blocks, 1);
    EXPECT_EQ(result.spectrum->amplitudes.size(), 8193u);
    EXPECT_GT(result.levels.v_rms, 0.0);

    // An empty record and a constant 1.5 both give zero levels; the constant case shows the RMS is
    // taken about the mean.
    for (const std::vector<float>& flat : {std::vector<float>{}, std::vector<float>(4096, 1.5f)}) {
        const ChannelAnalysis none = analyze_channel(flat, FS, Settings{}, true);
        EXPECT_EQ(none.levels.a_rms, 0.0);
        EXPECT_EQ(none.levels.crest, 0.0);
        EXPECT_EQ(none.levels.kurtosis, 0.0);
        EXPECT_EQ(none.levels.v_rms, 0.0);
    }
}

TEST(Zones, LimitsAndTheirPrecedence) {
    const ZoneLimits limits{3.5, 7.1, 11.0};
    // A value equal to a limit stays in the lower zone (3.5 is A, 7.1 is B, 11.0 is C); any value
    // just above it moves up one zone.
    const std::vector<std::pair<double, char>> cases = {{0.0, 'A'}, {3.5, 'A'},  {3.51, 'B'},
                                                        {7.1, 'B'}, {11.0, 'C'}, {11.01, 'D'}};
    for (const auto& [v, letter] : cases) {
        EXPECT_EQ(zone_letter(zone_of(v, limits)), letter) << v;
    }

    Settings s;
    // Default Settings hold no limits at any level, so limits_for returns empty.
    EXPECT_FALSE(s.limits_for(0, 0));
    s.limits = limits;
    s.side_limits[1] = ZoneLimits{1, 2, 3};
    s.channel_limits[1][4] = ZoneLimits{4, 5, 6};
    // Channel limits win over side limits, and side limits over global ones: side 0 has neither,
    // side 1 channel 3 takes its side's limits, and side 1 channel 4 takes its own.
    EXPECT_EQ(s.limits_for(0, 4), limits);
    EXPECT_EQ(s.limits_for(1, 3), (ZoneLimits{1, 2, 3}));
    EXPECT_EQ(s.limits_for(1, 4), (ZoneLimits{4, 5, 6}));
}

TEST(Units, TextsRoundTrip) {
    for (const InputUnit unit :
         {InputUnit::MetresPerSecondSquared, InputUnit::G, InputUnit::MillimetresPerSecond}) {
        EXPECT_EQ(parse_unit(unit_text(unit)), unit);
    }
    // Only the exact texts from unit_text parse back; m/s2 is not one of them.
    EXPECT_FALSE(parse_unit("m/s2"));
}

TEST(ShaftSpeed, FromPulses) {
    // 900 rpm: a pulse every 26367 / 15 = 1757.8 samples.
    std::vector<std::uint32_t> pulses;
    for (int i = 0; i < 40; ++i) {
        // 40 pulses span 39 intervals, hence 39 revolutions.
        pulses.push_back(static_cast<std::uint32_t>(std::lround(100 + i * FS / 15.0)));
    }
    const auto speed = shaft_speed(pulses, FS);
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->revolutions, 39);
    EXPECT_NEAR(speed->rpm_mean, 900.0, 0.5);
    EXPECT_NEAR(speed->rpm_min, 900.0, 0.5);
    EXPECT_NEAR(speed->rpm_max, 900.0, 0.5);

    // Out of order and repeated (a damaged file) count once each.
    std::vector<std::uint32_t> shuffled = {3000, 1000, 2000, 2000};
    // Sorted and with the duplicate dropped, 1000, 2000 and 3000 at 1000 Hz are one second apart:
    // 2 revolutions at 60 rpm.
    const auto messy = shaft_speed(shuffled, 1000.0);
    ASSERT_TRUE(messy);
    EXPECT_EQ(messy->revolutions, 2);
    EXPECT_DOUBLE_EQ(messy->rpm_mean, 60.0);

    // One pulse, or two at the same sample, leave no interval and so give no speed.
    EXPECT_FALSE(shaft_speed(std::vector<std::uint32_t>{5}, FS));
    EXPECT_FALSE(shaft_speed(std::vector<std::uint32_t>{5, 5}, FS));
}

}  // namespace
}  // namespace vorna::analysis
