#pragma once

namespace vorna::trends {

// How baselines and levels are set ([trends] of analysis.toml).
struct TrendSettings {
    // Points of a baseline; a series with fewer has none.
    int baseline_count = 5;
    // Warning at the baseline plus this part of the B/C limit (RMS velocity only).
    double change = 0.25;
    // Warning at the baseline plus this many standard deviations; 0 turns it off.
    double sigma = 3.0;
    // Points in a row a level must be exceeded by before it is raised.
    int confirm = 2;
    // Latest points the slope is fitted over.
    int fit = 6;
    friend bool operator==(const TrendSettings&, const TrendSettings&) = default;
};

}  // namespace vorna::trends
