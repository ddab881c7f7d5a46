/*
 * Tests shaft_speed and order_spectrum on synthetic shafts from synthetic.h, and uses
 * welch_spectrum to show what a speed ramp does to a plain frequency spectrum. A constant-speed
 * shaft and a ramping shaft each carry an order-2 sine, which must stay at order 2 with its given
 * peak amplitude. The same ramp spreads the plain spectrum over a band of frequencies. A record
 * with too few pulses, pulses past the end of the record and an empty record must each give a
 * string reason instead of an OrderSpectrum.
 */
#include "synthetic.h"

#include "vorna/analysis/levels.h"
#include "vorna/analysis/orders.h"
#include "vorna/analysis/shaftspeed.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorna::analysis {
namespace {

using test::FS;

struct Peak {
    double at;
    double amplitude;
};

// Returns the axis value and amplitude at the first largest entry of a; a must be non-empty and no
// longer than x.
Peak highest(const std::vector<double>& x, const std::vector<double>& a) {
    const auto i = static_cast<std::size_t>(std::max_element(a.begin(), a.end()) - a.begin());
    return {x[i], a[i]};
}

struct OrderCase {
    const char* name;
    std::function<double(double)> angle;  // revolutions at t
    double rpm_mean;
    double rpm_min;
    double rpm_max;
    // One allowed rpm error, used for the mean, the minimum and the maximum alike.
    double tolerance;
};

TEST(Orders, AnOrderTwoSineStaysAtOrderTwo) {
    constexpr std::size_t n = 1 << 17;  // 4.97 s
    const double seconds = static_cast<double>(n) / FS;
    const std::vector<OrderCase> cases = {
        {"900 rpm", [](double t) { return 15.0 * t + 0.2; }, 900.0, 900.0, 900.0, 0.5},
        // 600 -> 1200 rpm over the record: 10 -> 20 rev/s.
        {"600 to 1200 rpm",
         [=](double t) { return 10.0 * t + 0.5 * (10.0 / seconds) * t * t + 0.2; }, 900.0, 600.0,
         1200.0, 25.0},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Shaft shaft = test::shaft(n, c.angle, 2.0, 4.0);
        const auto speed = shaft_speed(shaft.pulses, FS);
        ASSERT_TRUE(speed);
        EXPECT_NEAR(speed->rpm_mean, c.rpm_mean, c.tolerance);
        EXPECT_NEAR(speed->rpm_min, c.rpm_min, c.tolerance);
        EXPECT_NEAR(speed->rpm_max, c.rpm_max, c.tolerance);

        // The samples and the pulses are both at FS; the pulses give the shaft angle against which
        // the orders are taken.
        const OrderResult result = order_spectrum(shaft.samples, FS, shaft.pulses, FS);
        ASSERT_TRUE(std::holds_alternative<OrderSpectrum>(result));
        const OrderSpectrum& orders = std::get<OrderSpectrum>(result);
        // The order spectrum must count the same revolutions as shaft_speed does from the same
        // pulses.
        EXPECT_EQ(orders.revolutions, speed->revolutions);
        const Peak peak = highest(orders.orders, orders.amplitudes);
        EXPECT_NEAR(peak.at, 2.0, 0.02);
        // The peak of 4.0 given to test::shaft must come back within 2%.
        EXPECT_NEAR(peak.amplitude, 4.0, 4.0 * 0.02);
    }
}

TEST(Orders, ARampSmearsThePlainSpectrumOverTwentyToFortyHertz) {
    constexpr std::size_t n = 1 << 17;
    const double seconds = static_cast<double>(n) / FS;
    const test::Shaft shaft = test::shaft(
        n, [=](double t) { return 10.0 * t + 0.5 * (10.0 / seconds) * t * t; }, 2.0, 4.0);
    // Blocks of 16384 samples: as the speed goes from 10 to 20 rev/s, the order-2 sine sweeps from
    // 20 to 40 Hz, so no single bin holds the full peak of 4.0.
    const Spectrum plain = welch_spectrum(shaft.samples, FS, 16384);
    const double top = *std::max_element(plain.amplitudes.begin(), plain.amplitudes.end());
    EXPECT_LT(top, 4.0 * 0.5);
    double low = 1e9;
    double high = 0.0;
    for (std::size_t k = 0; k < plain.amplitudes.size(); ++k) {
        // Bins above 30% of the highest one mark the band the sine is spread over; its edges must
        // reach below 23 Hz and above 37 Hz.
        if (plain.amplitudes[k] > 0.3 * top) {
            low = std::min(low, static_cast<double>(k) * plain.df);
            high = std::max(high, static_cast<double>(k) * plain.df);
        }
    }
    EXPECT_LT(low, 23.0);
    EXPECT_GT(high, 37.0);
}

TEST(Orders, TooFewRevolutionsGiveAReason) {
    // 8192 samples at 15 rev/s, starting at 0.1 revolutions, end near 4.76 revolutions, which
    // gives the 4 pulses.
    const test::Shaft shaft = test::shaft(
        1 << 13, [](double t) { return 15.0 * t + 0.1; }, 2.0,
        1.0);  // 0.31 s: 4 pulses
    const OrderResult result = order_spectrum(shaft.samples, FS, shaft.pulses, FS);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_NE(std::get<std::string>(result).find("8"), std::string::npos);

    // Pulses past the end of the record (a damaged file) do not count.
    std::vector<std::uint32_t> beyond = shaft.pulses;
    for (int i = 1; i <= 20; ++i) {
        // Twenty pulses 1000 samples apart, all past sample 8192, would be enough revolutions if
        // they were counted, so the string result shows they are dropped.
        beyond.push_back(static_cast<std::uint32_t>((1 << 13) + i * 1000));
    }
    EXPECT_TRUE(std::holds_alternative<std::string>(order_spectrum(shaft.samples, FS, beyond, FS)));
    // An empty record with valid pulses also gives a reason rather than a spectrum.
    EXPECT_TRUE(std::holds_alternative<std::string>(
        order_spectrum(std::vector<float>{}, FS, shaft.pulses, FS)));
}

}  // namespace
}  // namespace vorna::analysis
