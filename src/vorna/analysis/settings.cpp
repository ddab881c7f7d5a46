#include "settings.h"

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
    return "m/s²";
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
    return static_cast<char>('A' + static_cast<int>(zone));
}

Zone zone_of(double v_rms, const ZoneLimits& limits) {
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
        if (channel >= 0 && channel < CHANNELS_PER_SIDE &&
            channel_limits[s][static_cast<std::size_t>(channel)]) {
            return channel_limits[s][static_cast<std::size_t>(channel)];
        }
        if (side_limits[s]) {
            return side_limits[s];
        }
    }
    return limits;
}

}  // namespace vorna::analysis
