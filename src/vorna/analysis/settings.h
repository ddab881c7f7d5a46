#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What the analysis of a stored file is told by the operator's settings: the
// unit the samples are in, the velocity band, the spectrum block and the zone
// limits of RMS velocity.
namespace vorna::analysis {

enum class InputUnit {
    MetresPerSecondSquared,  // acceleration, "m/s²"
    G,                       // acceleration in standard gravities, "g"
    MillimetresPerSecond,    // velocity sensors, "mm/s"
};

// "m/s²", "g", "mm/s".
std::string_view unit_text(InputUnit unit);
// As the operator reads it on the page and in the report: "м/с²", "g", "мм/с".
std::string_view unit_label(InputUnit unit);
// The inverse of unit_text; nothing for any other text.
std::optional<InputUnit> parse_unit(std::string_view text);
// Standard gravity: one "g" in m/s².
inline constexpr double STANDARD_GRAVITY = 9.80665;

// Upper RMS-velocity limits (mm/s) of zones A, B and C; above cd is zone D.
struct ZoneLimits {
    double ab = 0.0;
    double bc = 0.0;
    double cd = 0.0;
    friend bool operator==(const ZoneLimits&, const ZoneLimits&) = default;
};

enum class Zone { A, B, C, D };
// 'A' .. 'D'.
char zone_letter(Zone zone);
// The zone of an RMS velocity; a value on a limit belongs to the lower zone.
Zone zone_of(double v_rms, const ZoneLimits& limits);

inline constexpr int SIDES = 2;
inline constexpr int CHANNELS_PER_SIDE = 8;

// Channels are named as the plot legend names them: side A's "A 1" .. "A 8",
// side B's "B 9" .. "B 16".
// "A 1" -> (0, 0), "B 16" -> (1, 7); nothing for any other name. Also takes
// "A1", and "B 8" for B's eighth channel by its number within the board.
std::optional<std::pair<int, int>> parse_channel_name(std::string_view name);
// (0, 0) -> "A 1", (1, 7) -> "B 16".
std::string channel_name(int side, int channel);

struct Settings {
    InputUnit unit = InputUnit::MetresPerSecondSquared;
    double band_low = 10.0;     // Hz
    double band_high = 1000.0;  // Hz
    int block = 16384;          // Welch block length, a power of two
    // The most specific limits set apply: a channel's, else its side's, else
    // the global ones; with none set the channel has no zone.
    std::optional<ZoneLimits> limits;
    std::array<std::optional<ZoneLimits>, SIDES> side_limits;
    std::array<std::array<std::optional<ZoneLimits>, CHANNELS_PER_SIDE>, SIDES> channel_limits;

    // side 0..1, channel 0..7.
    std::optional<ZoneLimits> limits_for(int side, int channel) const;

    friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace vorna::analysis
