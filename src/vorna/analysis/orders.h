#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vorna::analysis {

// Fewer whole revolutions than this give no order spectrum.
inline constexpr int MIN_ORDER_REVOLUTIONS = 8;

// Amplitude (input unit, a sine of one order reads its peak) by shaft order;
// orders[k] = k / revolutions.
struct OrderSpectrum {
    int revolutions = 0;
    int samples_per_revolution = 0;
    std::vector<double> orders;
    std::vector<double> amplitudes;
};

// The order spectrum, or the reason there is none (a Russian text for the
// operator).
using OrderResult = std::variant<OrderSpectrum, std::string>;

// Computed order tracking: the pulse times (one per revolution) give the
// shaft angle; the channel is low-passed, resampled at a whole number of
// samples per revolution and transformed over whole revolutions.
OrderResult order_spectrum(std::span<const float> samples, double sample_rate,
                           std::span<const std::uint32_t> pulse_starts, double tachometer_rate);

}  // namespace vorna::analysis
