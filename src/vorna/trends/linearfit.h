#pragma once

#include <optional>
#include <span>

namespace vorna::trends {

// y = intercept + slope * x.
struct Line {
    double intercept = 0.0;
    double slope = 0.0;
    // x where the line reaches `y`; nothing for a flat line.
    std::optional<double> x_at(double y) const;
};

// Least squares through (x[i], y[i]); nothing for fewer than `min_points`
// points or when every x is the same. x and y have the same size.
std::optional<Line> fit_line(std::span<const double> x, std::span<const double> y, int min_points);

}  // namespace vorna::trends
