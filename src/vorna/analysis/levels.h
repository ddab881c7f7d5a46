#pragma once

#include "settings.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace vorna::analysis {

// Welch's averaged spectrum of one channel, one-sided: bin k is k * df Hz.
struct Spectrum {
    double df = 0.0;
    // Amplitude in the input unit: a sine of peak A on a bin reads A.
    std::vector<double> amplitudes;
    // Power spectral density in the input unit squared per Hz.
    std::vector<double> density;
    // Welch blocks averaged (1 for a record shorter than a block, which is
    // zero-padded).
    int blocks = 0;
};

// The levels of one channel; a_* and the spectrum are in the input unit.
struct ChannelLevels {
    double a_rms = 0.0;     // mean removed
    double a_peak = 0.0;    // largest |x - mean|
    double crest = 0.0;     // a_peak / a_rms; 0 for a flat record
    double kurtosis = 0.0;  // m4 / sigma^4; 0 for a flat record
    double v_rms = 0.0;     // mm/s in the band
    friend bool operator==(const ChannelLevels&, const ChannelLevels&) = default;
};

struct ChannelAnalysis {
    ChannelLevels levels;
    std::optional<Spectrum> spectrum;  // when asked for
};

// Levels (and, when asked, the spectrum) of one channel's samples. The
// velocity comes from the Welch density: the bins inside the band divided by
// (2 pi f)^2 for acceleration units, taken as they are for "mm/s".
// An empty record gives zeros.
ChannelAnalysis analyze_channel(std::span<const float> samples, double sample_rate,
                                const Settings& settings, bool keep_spectrum);

// The time-domain levels alone (no v_rms).
ChannelLevels time_levels(std::span<const float> samples);

// Welch's spectrum alone.
Spectrum welch_spectrum(std::span<const float> samples, double sample_rate, int block);

// RMS velocity in mm/s from a density in the input unit.
double band_velocity(const Spectrum& spectrum, const Settings& settings);

}  // namespace vorna::analysis
