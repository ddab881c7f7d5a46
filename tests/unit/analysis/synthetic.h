#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

// Synthetic records for the analysis tests, at the boards' sample rate.
namespace vorna::analysis::test {

inline constexpr double FS = 26367.0;

inline std::vector<float> record(std::size_t n, const std::function<double(double)>& signal) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<float>(signal(static_cast<double>(i) / FS));
    }
    return x;
}

inline std::function<double(double)> sine(double peak, double hz, double phase = 0.3) {
    return [=](double t) { return peak * std::sin(2.0 * std::numbers::pi * hz * t + phase); };
}

inline std::vector<float> noise(std::size_t n, double sigma, unsigned seed = 7) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0.0, sigma);
    std::vector<float> x(n);
    for (float& v : x) {
        v = static_cast<float>(normal(generator));
    }
    return x;
}

// A shaft whose angle in revolutions is angle(t): the pulse at each whole
// revolution (first sample at or after it) and a sine of `order` on the shaft.
struct Shaft {
    std::vector<std::uint32_t> pulses;
    std::vector<float> samples;
};

inline Shaft shaft(std::size_t n, const std::function<double(double)>& angle, double order,
                   double peak) {
    Shaft s;
    s.samples.resize(n);
    double previous = angle(0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = angle(static_cast<double>(i) / FS);
        if (i > 0 && std::floor(a) > std::floor(previous)) {
            s.pulses.push_back(static_cast<std::uint32_t>(i));
        }
        previous = a;
        s.samples[i] = static_cast<float>(peak * std::sin(2.0 * std::numbers::pi * order * a));
    }
    return s;
}

}  // namespace vorna::analysis::test
