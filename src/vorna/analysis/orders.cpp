#include "orders.h"

#include "fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorna::analysis {

namespace {

// Angular samples per revolution: orders up to 128 before the low-pass.
constexpr int SAMPLES_PER_REVOLUTION = 256;

// Second derivatives of the natural cubic spline through (i, y[i]), unit
// spacing (Thomas algorithm).
std::vector<double> spline_moments(const std::vector<double>& y) {
    const std::size_t n = y.size();
    std::vector<double> m(n, 0.0);
    if (n < 3) {
        return m;
    }
    std::vector<double> c(n, 0.0);
    std::vector<double> d(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double rhs = 6.0 * (y[i + 1] - 2.0 * y[i] + y[i - 1]);
        const double denom = 4.0 - c[i - 1];
        c[i] = 1.0 / denom;
        d[i] = (rhs - d[i - 1]) / denom;
    }
    for (std::size_t i = n - 2; i >= 1; --i) {
        m[i] = d[i] - c[i] * m[i + 1];
    }
    return m;
}

// The record with everything above `cutoff` Hz removed (a raised-cosine edge
// over the last tenth keeps the ringing short), mean removed.
std::vector<double> low_passed(std::span<const float> samples, double sample_rate, double cutoff) {
    const std::size_t n = samples.size();
    detail::RealFft fft(n);
    std::span<double> in = fft.input();
    double sum = 0.0;
    for (const float x : samples) {
        sum += x;
    }
    const double mean = sum / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        in[i] = static_cast<double>(samples[i]) - mean;
    }
    fft.forward();
    std::span<std::complex<double>> bins = fft.output();
    const double df = sample_rate / static_cast<double>(n);
    const double edge = 0.9 * cutoff;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double f = static_cast<double>(k) * df;
        if (f >= cutoff) {
            bins[k] = 0.0;
        } else if (f > edge) {
            bins[k] *= 0.5 + 0.5 * std::cos(std::numbers::pi * (f - edge) / (cutoff - edge));
        }
    }
    fft.inverse();
    std::vector<double> out(in.begin(), in.end());
    for (double& x : out) {
        x /= static_cast<double>(n);
    }
    return out;
}

// Catmull-Rom interpolation of y at fractional index pos, clamped to the ends.
double interpolate(const std::vector<double>& y, double pos) {
    const auto last = static_cast<std::ptrdiff_t>(y.size()) - 1;
    const double floor = std::floor(pos);
    const auto k = static_cast<std::ptrdiff_t>(floor);
    const double u = pos - floor;
    const auto at = [&](std::ptrdiff_t i) {
        return y[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, last))];
    };
    const double p0 = at(k - 1);
    const double p1 = at(k);
    const double p2 = at(k + 1);
    const double p3 = at(k + 2);
    return p1 + 0.5 * u *
                    (p2 - p0 +
                     u * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + u * (3.0 * (p1 - p2) + p3 - p0)));
}

}  // namespace

OrderResult order_spectrum(std::span<const float> samples, double sample_rate,
                           std::span<const std::uint32_t> pulse_starts, double tachometer_rate) {
    if (samples.size() < 2 || sample_rate <= 0.0 || tachometer_rate <= 0.0) {
        return std::string("Нет отсчётов для порядкового спектра");
    }
    // Pulse times inside the record, each distinct start once.
    std::vector<std::uint32_t> starts(pulse_starts.begin(), pulse_starts.end());
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    const double record_end = static_cast<double>(samples.size() - 1) / sample_rate;
    std::vector<double> times;
    for (const std::uint32_t start : starts) {
        const double t = static_cast<double>(start) / tachometer_rate;
        if (t <= record_end) {
            times.push_back(t);
        }
    }
    const int revolutions = times.empty() ? 0 : static_cast<int>(times.size()) - 1;
    if (revolutions < MIN_ORDER_REVOLUTIONS) {
        return "Для порядкового спектра нужно не меньше " + std::to_string(MIN_ORDER_REVOLUTIONS) +
               " оборотов вала, в записи " + std::to_string(revolutions);
    }

    double longest = 0.0;
    double shortest = record_end;
    for (std::size_t i = 1; i < times.size(); ++i) {
        longest = std::max(longest, times[i] - times[i - 1]);
        shortest = std::min(shortest, times[i] - times[i - 1]);
    }
    const double slowest = 1.0 / longest;
    const double fastest = 1.0 / shortest;
    // Nothing above 80 % of the angular Nyquist order at the slowest speed may
    // remain, or it would fold back into the orders shown.
    const int per_revolution = SAMPLES_PER_REVOLUTION;
    const double cutoff = std::min(0.8 * 0.5 * per_revolution * slowest, 0.45 * sample_rate);
    const std::vector<double> filtered = low_passed(samples, sample_rate, cutoff);

    // The shaft angle in revolutions is i at pulse i; a cubic spline through
    // the pulse times follows a changing speed between pulses.
    const std::vector<double> moments = spline_moments(times);
    const std::size_t count = static_cast<std::size_t>(revolutions) * per_revolution;
    detail::RealFft fft(count);
    std::span<double> angular = fft.input();
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t i = j / per_revolution;
        const double u = static_cast<double>(j % per_revolution) / per_revolution;
        const double v = 1.0 - u;
        const double t = v * times[i] + u * times[i + 1] +
                         ((v * v * v - v) * moments[i] + (u * u * u - u) * moments[i + 1]) / 6.0;
        angular[j] = interpolate(filtered, t * sample_rate);
    }
    fft.forward();
    const std::span<const std::complex<double>> bins = fft.output();

    // Orders that kept their full amplitude at every speed of the record.
    const double highest_order = cutoff * 0.9 / fastest;
    OrderSpectrum spectrum;
    spectrum.revolutions = revolutions;
    spectrum.samples_per_revolution = per_revolution;
    const double scale = 1.0 / static_cast<double>(count);
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double order = static_cast<double>(k) / revolutions;
        if (order > highest_order) {
            break;
        }
        spectrum.orders.push_back(order);
        spectrum.amplitudes.push_back((k == 0 ? 1.0 : 2.0) * std::abs(bins[k]) * scale);
    }
    return spectrum;
}

}  // namespace vorna::analysis
