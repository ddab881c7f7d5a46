/*
 * Computes one channel's vibration levels. time_levels takes the mean-removed RMS, peak, crest
 * factor and kurtosis over the samples. welch_spectrum averages Hann-windowed, half-overlapping
 * FFT blocks into a one-sided amplitude spectrum and density. band_velocity sums the density
 * inside the settings' band into an RMS velocity in mm/s. analyze_channel calls the three in that
 * order and keeps the spectrum only when asked. Each sample loop spreads its work over four
 * accumulator lanes and then finishes the leftover samples in a tail loop that adds into the same
 * lanes.
 */
#include "levels.h"

#include "fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorna::analysis {

namespace {

// Sums with four independent accumulators: a single running sum is a chain
// of dependent additions and several times slower over millions of samples.
double sum_of(const float* x, std::size_t n) {
    // The lanes are doubles, so sums over millions of float samples keep their precision; the four
    // are combined pairwise only at the end.
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s[0] += x[i];
        s[1] += x[i + 1];
        s[2] += x[i + 2];
        s[3] += x[i + 3];
    }
    // This tail handles a length that is not a multiple of four. With n = 10, the main loop takes
    // samples 0..7 and this loop adds 8 and 9 into lane 0.
    for (; i < n; ++i) {
        s[0] += x[i];
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace

ChannelLevels time_levels(std::span<const float> samples) {
    ChannelLevels levels;
    const std::size_t n = samples.size();
    // An empty record returns all-zero levels; without this return, x[0] below would read past the
    // end.
    if (n == 0) {
        return levels;
    }
    const float* x = samples.data();
    // The mean is found in a first pass, so the second pass can accumulate deviations from it
    // directly.
    const double mean = sum_of(x, n) / static_cast<double>(n);
    double m2[4] = {0.0, 0.0, 0.0, 0.0};
    double m4[4] = {0.0, 0.0, 0.0, 0.0};
    // Min and max start at the first sample rather than at infinities, so they always hold actual
    // sample values.
    float low = x[0];
    float high = x[0];
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
            // Lane j takes samples i + j, the same split as sum_of; all deviations are taken in
            // double.
            const double d = static_cast<double>(x[i + j]) - mean;
            const double d2 = d * d;
            m2[j] += d2;
            m4[j] += d2 * d2;
            low = x[i + j] < low ? x[i + j] : low;
            high = x[i + j] > high ? x[i + j] : high;
        }
    }
    for (; i < n; ++i) {
        const double d = static_cast<double>(x[i]) - mean;
        m2[0] += d * d;
        m4[0] += d * d * d * d;
        low = std::min(low, x[i]);
        high = std::max(high, x[i]);
    }
    // These are population moments, divided by n rather than n - 1.
    const double variance = ((m2[0] + m2[1]) + (m2[2] + m2[3])) / static_cast<double>(n);
    const double fourth = ((m4[0] + m4[1]) + (m4[2] + m4[3])) / static_cast<double>(n);
    // The largest deviation from the mean is at the lowest or highest sample.
    const double peak = std::max(static_cast<double>(high) - mean, mean - static_cast<double>(low));
    levels.a_rms = std::sqrt(variance);
    // The clamp keeps a_peak non-negative even if rounding puts the mean outside [low, high].
    levels.a_peak = std::max(peak, 0.0);
    // A constant record has zero variance, so crest and kurtosis stay 0 instead of dividing by
    // zero. Example: for 1, -1, 1, -1 the mean is 0 and the variance 1, so the peak is 1, the
    // crest 1 and the kurtosis 1.
    if (variance > 0.0) {
        levels.crest = levels.a_peak / levels.a_rms;
        levels.kurtosis = fourth / (variance * variance);
    }
    return levels;
}

Spectrum welch_spectrum(std::span<const float> samples, double sample_rate, int block) {
    // A block under 2 is raised to 2, so there are at least the DC and Nyquist bins. df always
    // uses nfft, even when the record is shorter and gets zero-padded.
    const auto nfft = static_cast<std::size_t>(std::max(block, 2));
    const std::size_t bins = nfft / 2 + 1;
    Spectrum spectrum;
    spectrum.df = sample_rate / static_cast<double>(nfft);
    spectrum.amplitudes.assign(bins, 0.0);
    spectrum.density.assign(bins, 0.0);
    const std::size_t n = samples.size();
    // A record that is too short, or a non-positive rate, returns the right number of zeroed bins
    // with blocks left at 0.
    if (n < 2 || sample_rate <= 0.0) {
        return spectrum;
    }

    // A record shorter than a block is one segment of its own length,
    // windowed as a whole and zero-padded to the block.
    const std::size_t length = std::min(nfft, n);
    // Segments overlap by half. Example: n = 40000 and nfft = 16384 give step 8192 and (40000 -
    // 16384) / 8192 + 1 = 3 segments. The last one ends at sample 32768, and the samples after it
    // are not used.
    const std::size_t step = std::max<std::size_t>(length / 2, 1);
    const std::size_t segments = (n - length) / step + 1;

    // Periodic Hann, the usual window of spectral estimates.
    std::vector<float> window(length);
    double window_sum = 0.0;
    double window_power = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        // The window is periodic because it divides by length rather than length - 1. Its sum
        // later scales the amplitudes, and its power scales the density.
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(length));
        window[i] = static_cast<float>(w);
        window_sum += w;
        window_power += w * w;
    }

    detail::RealFftFloat fft(nfft);
    std::span<float> in = fft.input();
    // The zero padding past length is written once here, because each segment overwrites only the
    // first length entries.
    std::fill(in.begin() + static_cast<std::ptrdiff_t>(length), in.end(), 0.0f);
    std::vector<double> power(bins, 0.0);
    for (std::size_t s = 0; s < segments; ++s) {
        const float* segment = samples.data() + s * step;
        // Each segment has its own mean removed, so a DC offset does not spread through the window
        // into the low bins.
        const auto mean = static_cast<float>(sum_of(segment, length) / static_cast<double>(length));
        for (std::size_t i = 0; i < length; ++i) {
            in[i] = (segment[i] - mean) * window[i];
        }
        fft.forward();
        const std::span<const std::complex<float>> out = fft.output();
        for (std::size_t k = 0; k < bins; ++k) {
            power[k] += static_cast<double>(std::norm(out[k]));
        }
    }

    // One-sided: every bin but DC and (for an even block) Nyquist counts twice.
    const double scale = 1.0 / static_cast<double>(segments);
    for (std::size_t k = 0; k < bins; ++k) {
        // Example: nfft = 16384 gives 8193 bins, and only k = 0 and k = 8192 are counted once.
        const bool single = k == 0 || (nfft % 2 == 0 && k == bins - 1);
        const double p = power[k] * scale;
        const double fold = single ? 1.0 : 2.0;
        // Dividing by sample_rate * sum(w²) makes the density times df, summed over the bins, give
        // the signal's mean square.
        spectrum.density[k] = fold * p / (sample_rate * window_power);
        // A sine of peak A on bin k gives |X| = A * sum(w) / 2.
        spectrum.amplitudes[k] = (single ? 1.0 : 2.0) * std::sqrt(p) / window_sum;
    }
    // This count is 1 when the record is shorter than a block.
    spectrum.blocks = static_cast<int>(segments);
    return spectrum;
}

double band_velocity(const Spectrum& spectrum, const Settings& settings) {
    // For mm/s the density is already velocity squared per Hz. Otherwise the density is an
    // acceleration: g is converted by STANDARD_GRAVITY, squared because density is a square, and
    // each bin is divided by ω².
    const bool velocity = settings.unit == InputUnit::MillimetresPerSecond;
    const double to_si = settings.unit == InputUnit::G ? STANDARD_GRAVITY : 1.0;
    double sum = 0.0;
    // The loop starts at k = 1, which skips DC, where ω would be zero.
    for (std::size_t k = 1; k < spectrum.density.size(); ++k) {
        const double f = static_cast<double>(k) * spectrum.df;
        // The band includes both ends. Example: df = 25600 / 16384 = 1.5625 Hz with a 10..1000 Hz
        // band takes bins 7 (10.94 Hz) through 640 (exactly 1000 Hz).
        if (f < settings.band_low || f > settings.band_high) {
            continue;
        }
        if (velocity) {
            sum += spectrum.density[k] * spectrum.df;
        } else {
            const double omega = 2.0 * std::numbers::pi * f;
            sum += spectrum.density[k] * to_si * to_si * spectrum.df / (omega * omega);
        }
    }
    // Acceleration integrates to m/s; the level is read in mm/s.
    return velocity ? std::sqrt(sum) : 1000.0 * std::sqrt(sum);
}

ChannelAnalysis analyze_channel(std::span<const float> samples, double sample_rate,
                                const Settings& settings, bool keep_spectrum) {
    ChannelAnalysis result;
    result.levels = time_levels(samples);
    // The spectrum is always computed, because v_rms needs it; keep_spectrum only decides whether
    // it is moved into the result.
    Spectrum spectrum = welch_spectrum(samples, sample_rate, settings.block);
    result.levels.v_rms = band_velocity(spectrum, settings);
    if (keep_spectrum) {
        result.spectrum = std::move(spectrum);
    }
    return result;
}

}  // namespace vorna::analysis
