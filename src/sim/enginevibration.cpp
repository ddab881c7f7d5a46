#include "enginevibration.h"

#include "boardsettings.h"
#include "splitmix.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace vorna::sim {
namespace {

struct EngineOrder {
    int per_cycle;  // whole periods per engine cycle: twice the order
    double share;   // typical velocity relative to the first order
};

// A medium-speed diesel: the first order (unbalance) strongest, half orders
// from cylinders that fire unevenly, the firing orders of a twelve-cylinder
// four-stroke (6) and its harmonic (8) clearly present.
constexpr std::array<EngineOrder, 8> ORDERS{
    {{1, 0.45}, {2, 1.0}, {3, 0.3}, {4, 0.7}, {6, 0.35}, {8, 0.4}, {12, 0.5}, {16, 0.25}}};

}  // namespace

std::vector<double> engine_cycle(int revolution, std::span<const double> velocity,
                                 std::uint64_t seed) {
    const auto cycle = 2 * static_cast<std::size_t>(revolution);
    const std::size_t points = velocity.size();
    const double cycle_hz = SAMPLE_RATE / static_cast<double>(cycle);
    const auto in_band = [&](const EngineOrder& order) {
        const double f = order.per_cycle * cycle_hz;
        return f >= LEVEL_BAND_LOW && f <= LEVEL_BAND_HIGH;
    };
    bool any_in_band = false;
    for (const EngineOrder& order : ORDERS) {
        any_in_band = any_in_band || in_band(order);
    }

    // Each order as a × sin(angle) + b × cos(angle), a and b in m/s².
    std::vector<std::array<double, ORDERS.size()>> sine(points);
    std::vector<std::array<double, ORDERS.size()>> cosine(points);
    std::uint64_t state = seed;
    for (std::size_t p = 0; p < points; ++p) {
        std::array<double, ORDERS.size()> share{};
        std::array<double, ORDERS.size()> phase{};
        double power = 0;  // mean square velocity per unit share
        for (std::size_t o = 0; o < ORDERS.size(); ++o) {
            share[o] = ORDERS[o].share * (0.5 + unit_interval(state));
            phase[o] = 2 * std::numbers::pi * unit_interval(state);
            if (!any_in_band || in_band(ORDERS[o])) {
                power += share[o] * share[o] / 2;
            }
        }
        // mm/s of the level to m/s of a velocity amplitude per unit share.
        const double scale = power > 0 ? velocity[p] / 1000 / std::sqrt(power) : 0.0;
        for (std::size_t o = 0; o < ORDERS.size(); ++o) {
            const double omega = 2 * std::numbers::pi * ORDERS[o].per_cycle * cycle_hz;
            const double amplitude = share[o] * scale * omega;  // of the acceleration
            sine[p][o] = amplitude * std::cos(phase[o]);
            cosine[p][o] = amplitude * std::sin(phase[o]);
        }
    }

    // One table of the cycle's angles serves every order: order k at sample i
    // is at angle (k × i) mod cycle.
    std::vector<double> base_sin(cycle);
    std::vector<double> base_cos(cycle);
    for (std::size_t i = 0; i < cycle; ++i) {
        const double angle =
            2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(cycle);
        base_sin[i] = std::sin(angle);
        base_cos[i] = std::cos(angle);
    }
    std::vector<double> values(cycle * points, 0.0);
    for (std::size_t i = 0; i < cycle; ++i) {
        double* row = &values[i * points];
        for (std::size_t o = 0; o < ORDERS.size(); ++o) {
            const std::size_t at = (static_cast<std::size_t>(ORDERS[o].per_cycle) * i) % cycle;
            const double s = base_sin[at];
            const double c = base_cos[at];
            for (std::size_t p = 0; p < points; ++p) {
                row[p] += sine[p][o] * s + cosine[p][o] * c;
            }
        }
    }
    return values;
}

}  // namespace vorna::sim
