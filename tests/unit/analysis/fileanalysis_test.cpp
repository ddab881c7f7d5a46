/*
 * Tests the whole-file analysis calls against a measurement file that write_file builds on disk.
 * analyze_file is checked for the levels, zones, progress calls and tachometer speeds of every
 * channel, and file_spectrum and file_orders for one channel each. The last two tests cover the
 * errors and cancellation these calls throw, and the parsing of channel names. Each test writes
 * its own file into a QTemporaryDir, so the file lives only as long as that test. Every sensor and
 * tachometer is created at synthetic.h's FS, so the expected frequencies, speeds and amplitudes
 * follow from the parameters set in write_file.
 */
#include "synthetic.h"

#include "vorna/analysis/fileanalysis.h"
#include "vorna/hdf/hdffile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace vorna::analysis {
namespace {

using hdf::HDFFile;
using test::FS;

// 65536 samples, about 2.49 s at FS = 26367 Hz. At 15 rev/s the shaft angle runs from 0.3 to about
// 37.6 revolutions, so tachometer 0 gets 37 pulses.
constexpr std::int64_t N = 1 << 16;

// Two boards; channel c of side s carries a sine of peak (s * 8 + c + 1) at
// 120 Hz, and side A's channel 3 the order-2 sine of a 900 rpm shaft whose
// pulses are tachometer 0 (wired to A 3). Tachometer 1 has three pulses.
std::filesystem::path write_file(const QTemporaryDir& dir, const std::string& name) {
    const auto path = std::filesystem::path(dir.path().toStdString()) / name;
    HDFFile file = HDFFile::create_file(path);
    file.set_number_of_samples(N);
    // An angle of 15 t + 0.3 revolutions is 15 rev/s, or 900 rpm. Order 2 makes a 30 Hz sine of
    // peak 3.0, and shaft.pulses holds the sample of each whole revolution crossed.
    const test::Shaft shaft = test::shaft(
        N, [](double t) { return 15.0 * t + 0.3; }, 2.0, 3.0);
    for (int side = 0; side < 2; ++side) {
        file.create_unit(side);
        for (int channel = 0; channel < 8; ++channel) {
            file.create_sensor(side, channel, std::nullopt, static_cast<std::int64_t>(FS));
            auto dataset = file.create_vibration_dataset(side, channel, N);
            // Channel index 2 of side 0 is named A 3 (side * 8 + channel + 1), so it carries the
            // shaft sine in place of a 120 Hz sine of peak 3.
            const std::vector<float> x =
                side == 0 && channel == 2
                    ? shaft.samples
                    : test::record(N, test::sine(side * 8 + channel + 1, 120.0));
            dataset.write_range(0, x);
        }
    }
    std::vector<hdf::TachometerRow> rows;
    // One row per shaft pulse, starting at that pulse's sample, each with the same second value
    // 20.
    for (const std::uint32_t start : shaft.pulses) {
        rows.emplace_back(start, 20);
    }
    // The test expects this tachometer to report index 0, side 0 and channel 2.
    file.create_tachometer(0, 2, 0, rows, std::nullopt, static_cast<std::int64_t>(FS));
    // Three pulses span two intervals, so this tachometer's speed has 2 revolutions, too few for
    // the order spectrum in the next test.
    const std::vector<hdf::TachometerRow> few = {{100, 20}, {2000, 20}, {3900, 20}};
    file.create_tachometer(1, 5, 1, few, std::nullopt, static_cast<std::int64_t>(FS));
    return path;
}

TEST(FileAnalysis, EveryChannelAndTachometerOfATwoBoardFile) {
    QTemporaryDir dir;
    const auto path = write_file(dir, "two.h5");
    Settings settings;
    // With limits set every channel gets a zone; the last check of this test shows that the
    // default Settings give none.
    settings.limits = ZoneLimits{3.5, 7.1, 11.0};
    std::vector<int> progress;
    // The callback packs each call into done * 100 + total, so one int list keeps both numbers: 16
    // channels must give exactly 16 calls, the last being 1616.
    const FileLevels levels = analyze_file(
        path, settings, [&](int done, int total) { progress.push_back(done * 100 + total); });

    EXPECT_EQ(levels.number_of_samples, N);
    EXPECT_DOUBLE_EQ(levels.sample_rate, FS);
    ASSERT_EQ(levels.channels.size(), 16u);
    EXPECT_EQ(progress.back(), 16 * 100 + 16);
    EXPECT_EQ(progress.size(), 16u);
    for (const ChannelResult& c : levels.channels) {
        const int number = c.side * 8 + c.channel + 1;
        EXPECT_EQ(c.name, std::string(c.side == 0 ? "A " : "B ") + std::to_string(number));
        // A 3 carries the 30 Hz shaft sine rather than a 120 Hz sine of peak 3, so its levels are
        // not compared.
        if (number == 3) {
            continue;
        }
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.levels.a_peak, number, number * 0.01);
        // Velocity RMS in mm/s: the peak acceleration over sqrt 2 gives the RMS, dividing by 2 pi
        // f integrates to m/s, and 1000 converts to mm/s. For number 1: 0.7071 / 753.98 * 1000 ≈
        // 0.938 mm/s.
        const double v = number / std::sqrt(2.0) / (2.0 * std::numbers::pi * 120.0) * 1000.0;
        EXPECT_NEAR(c.levels.v_rms, v, v * 0.005);
        ASSERT_TRUE(c.zone);
        EXPECT_EQ(*c.zone, zone_of(v, *settings.limits));
    }

    ASSERT_EQ(levels.tachometers.size(), 2u);
    const TachometerResult& crank = levels.tachometers[0];
    EXPECT_EQ(crank.index, 0);
    EXPECT_EQ(crank.name, "Коленвал 1");
    EXPECT_EQ(crank.side, 0);
    EXPECT_EQ(crank.channel, 2);
    ASSERT_TRUE(crank.speed);
    EXPECT_NEAR(crank.speed->rpm_mean, 900.0, 0.5);
    EXPECT_EQ(levels.tachometers[1].side, 1);
    EXPECT_EQ(levels.tachometers[1].speed->revolutions, 2);

    // Without limits there are no zones.
    EXPECT_FALSE(analyze_file(path, Settings{}).channels[0].zone);
}

TEST(FileAnalysis, SpectrumAndOrdersOfOneChannel) {
    QTemporaryDir dir;
    const auto path = write_file(dir, "two.h5");
    // Side 1, channel 7 is B 16, a 120 Hz sine of peak 16.
    const Spectrum spectrum = file_spectrum(path, 1, 7, Settings{});
    const auto peak = std::max_element(spectrum.amplitudes.begin(), spectrum.amplitudes.end()) -
                      spectrum.amplitudes.begin();
    // The largest bin's index times df must land within one bin width of 120 Hz.
    EXPECT_NEAR(static_cast<double>(peak) * spectrum.df, 120.0, spectrum.df);

    // The first tachometer with enough revolutions is taken.
    const FileOrders orders = file_orders(path, 0, 2, Settings{});
    EXPECT_EQ(orders.tachometer, 0);
    ASSERT_TRUE(std::holds_alternative<OrderSpectrum>(orders.result));
    const OrderSpectrum& o = std::get<OrderSpectrum>(orders.result);
    const auto top =
        std::max_element(o.amplitudes.begin(), o.amplitudes.end()) - o.amplitudes.begin();
    // The shaft sine is order 2 against tachometer 0's pulses, so the order axis peaks at 2.
    EXPECT_NEAR(o.orders[static_cast<std::size_t>(top)], 2.0, 0.02);

    // Asked for the tachometer with three pulses: absent, with the reason.
    const FileOrders few = file_orders(path, 0, 2, Settings{}, 1);
    // The trailing argument picks tachometer 1, whose two revolutions give a string reason in
    // result instead of an OrderSpectrum.
    EXPECT_EQ(few.tachometer, 1);
    EXPECT_TRUE(std::holds_alternative<std::string>(few.result));
}

TEST(FileAnalysis, ErrorsAreAnalysisErrors) {
    QTemporaryDir dir;
    const auto good = write_file(dir, "two.h5");
    const auto garbage = std::filesystem::path(dir.path().toStdString()) / "garbage.h5";
    // Plain text under an .h5 name, which must fail to open as a measurement file.
    std::ofstream(garbage) << "not a measurement file";
    EXPECT_THROW(analyze_file(garbage, Settings{}), AnalysisError);
    EXPECT_THROW(analyze_file(garbage.parent_path() / "missing.h5", Settings{}), AnalysisError);
    // Tachometer 3 does not exist in a file that has two; this throws instead of returning a
    // string reason.
    EXPECT_THROW(file_orders(good, 0, 2, Settings{}, 3), AnalysisError);

    // The flag is already true when the call starts, so the analysis must stop with
    // AnalysisCancelled.
    const std::atomic<bool> cancel{true};
    EXPECT_THROW(analyze_file(good, Settings{}, {}, &cancel), AnalysisCancelled);
}

TEST(FileAnalysis, ChannelNames) {
    // A is accepted only with 1 to 8, while B is accepted with 9 and 16 (channels 0 and 7) and
    // also with 3 (channel 2). A 9, B 17, another letter, a missing number, trailing text and an
    // empty name all give nullopt.
    const std::vector<std::pair<std::string, std::optional<std::pair<int, int>>>> cases = {
        {"A 1", std::pair{0, 0}},  {"A8", std::pair{0, 7}},  {"B 9", std::pair{1, 0}},
        {"B 16", std::pair{1, 7}}, {"B 3", std::pair{1, 2}}, {"A 9", std::nullopt},
        {"C 1", std::nullopt},     {"A", std::nullopt},      {"A 1x", std::nullopt},
        {"", std::nullopt},        {"B 17", std::nullopt}};
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(parse_channel_name(name), expected) << name;
    }
    EXPECT_EQ(channel_name(1, 7), "B 16");
}

}  // namespace
}  // namespace vorna::analysis
