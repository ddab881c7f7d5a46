#pragma once

#include <vorna/trends/series.h>

#include <vector>

namespace vorna::trends::test {

inline constexpr double DAY = 86400.0;

// One point per ten days from day 0, 500 km apart, all under `condition`.
inline std::vector<Point> points_of(const std::vector<double>& values,
                                    const Condition& condition = {}) {
    std::vector<Point> out;
    for (double value : values) {
        Point p;
        p.day = static_cast<int>(out.size()) * 10;
        p.time = p.day * DAY;
        p.mileage = 100000.0 + 500.0 * static_cast<double>(out.size());
        p.value = value;
        p.condition = condition;
        p.source = out.size();
        out.push_back(p);
    }
    return out;
}

}  // namespace vorna::trends::test
