/*
 * Fits a least-squares straight line to paired samples and inverts the line to find where it
 * reaches a given y.
 */
#include "linearfit.h"

#include <cstddef>

namespace vorna::trends {

std::optional<double> Line::x_at(double y) const {
    if (slope == 0.0) {
        return std::nullopt;
    }
    // E.g. intercept 1, slope 2 and y = 7 give x = 3.
    return (y - intercept) / slope;
}

std::optional<Line> fit_line(std::span<const double> x, std::span<const double> y, int min_points) {
    const std::size_t n = x.size();
    if (n != y.size() || n == 0 || n < static_cast<std::size_t>(min_points)) {
        return std::nullopt;
    }
    // Centred sums: dates in seconds since 1970 would cost the squares their
    // precision otherwise.
    double mean_x = 0.0;
    double mean_y = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mean_x += x[i];
        mean_y += y[i];
    }
    mean_x /= static_cast<double>(n);
    mean_y /= static_cast<double>(n);
    double sxx = 0.0;
    double sxy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mean_x;
        sxx += dx * dx;
        sxy += dx * (y[i] - mean_y);
    }
    // When every x is equal, sxx is 0; the negated test also rejects a NaN sum. E.g. (0,1), (1,3),
    // (2,5): means 1 and 3, sxx 2, sxy 4, slope 2, intercept 1.
    if (!(sxx > 0.0)) {
        return std::nullopt;
    }
    const double slope = sxy / sxx;
    return Line{mean_y - slope * mean_x, slope};
}

}  // namespace vorna::trends
