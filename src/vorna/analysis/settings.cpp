/*
 * Converts the analysis settings' enums and channel identifiers to and from text, and resolves
 * zone limits. A unit has an ASCII form that parse_unit reads back and a Russian label for
 * display. Channels map between (side, channel) pairs and names such as "A 1" or "B 9". zone_of
 * places an RMS velocity against the three limits, and limits_for picks the most specific limits
 * that are set.
 */
#include "settings.h"

#include <charconv>

namespace vorna::analysis {

std::string_view unit_text(InputUnit unit) {
    switch (unit) {
        case InputUnit::G:
            return "g";
        case InputUnit::MillimetresPerSecond:
            return "mm/s";
        case InputUnit::MetresPerSecondSquared:
            break;
    }
    // MetresPerSecondSquared, and any value outside the enum, fall through to "m/s²".
    return "m/s²";
}

std::string_view unit_label(InputUnit unit) {
    switch (unit) {
        case InputUnit::G:
            return "g";
        case InputUnit::MillimetresPerSecond:
            return "мм/с";
        case InputUnit::MetresPerSecondSquared:
            break;
    }
    return "м/с²";
}

std::optional<InputUnit> parse_unit(std::string_view text) {
    for (const InputUnit unit :
         {InputUnit::MetresPerSecondSquared, InputUnit::G, InputUnit::MillimetresPerSecond}) {
        if (text == unit_text(unit)) {
            return unit;
        }
    }
    return std::nullopt;
}

char zone_letter(Zone zone) {
    // This relies on Zone's enumerators having the values 0..3 in the order A..D.
    return static_cast<char>('A' + static_cast<int>(zone));
}

Zone zone_of(double v_rms, const ZoneLimits& limits) {
    // Limits are inclusive: with ab = 2.8, a velocity of exactly 2.8 is zone A.
    if (v_rms <= limits.ab) {
        return Zone::A;
    }
    if (v_rms <= limits.bc) {
        return Zone::B;
    }
    if (v_rms <= limits.cd) {
        return Zone::C;
    }
    return Zone::D;
}

std::optional<ZoneLimits> Settings::limits_for(int side, int channel) const {
    if (side >= 0 && side < SIDES) {
        const auto s = static_cast<std::size_t>(side);
        // A channel outside 0..7 on a valid side still falls back to the side's limits; a side
        // outside 0..1 goes straight to the global ones.
        if (channel >= 0 && channel < CHANNELS_PER_SIDE &&
            channel_limits[s][static_cast<std::size_t>(channel)]) {
            return channel_limits[s][static_cast<std::size_t>(channel)];
        }
        if (side_limits[s]) {
            return side_limits[s];
        }
    }
    // This result may be empty, and then the channel has no zone.
    return limits;
}

std::string channel_name(int side, int channel) {
    // Any side other than 0 is named B, and the number counts across both sides, so (1, 0) gives
    // "B 9".
    return std::string(side == 0 ? "A " : "B ") +
           std::to_string(side * CHANNELS_PER_SIDE + channel + 1);
}

std::optional<std::pair<int, int>> parse_channel_name(std::string_view name) {
    if (name.empty() || (name.front() != 'A' && name.front() != 'B')) {
        return std::nullopt;
    }
    const int side = name.front() == 'A' ? 0 : 1;
    std::string_view rest = name.substr(1);
    if (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    int number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // This rejects an empty number and a leading zero (so "A 01" fails), as well as trailing
    // characters. A negative number parses but then fails both range checks.
    if (rest.empty() || rest.front() == '0' || error != std::errc() ||
        end != rest.data() + rest.size()) {
        return std::nullopt;
    }
    // Side B's channels continue side A's numbers in the plots; 1..8 name
    // them within the board.
    const int first = side * CHANNELS_PER_SIDE + 1;
    // On side B, "B 9" gives (1, 0) here, and "B 1" gives (1, 0) through the next check. On side
    // A, first is 1, so both checks accept the same names.
    if (number >= first && number < first + CHANNELS_PER_SIDE) {
        return std::pair{side, number - first};
    }
    if (number >= 1 && number <= CHANNELS_PER_SIDE) {
        return std::pair{side, number - 1};
    }
    return std::nullopt;
}

}  // namespace vorna::analysis
