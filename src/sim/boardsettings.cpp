/*
 * Holds the name tables for commands and fault sources, converting both ways by position, and the
 * per-index defaults that make the boards of one process differ. Each name's array position is its
 * enum value or component index, so the tables' order must follow CommandKind and the test record.
 */
#include "boardsettings.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace vorna::sim {
namespace {

// Position i names the CommandKind with value i.
constexpr std::array<const char*, 9> COMMAND_NAMES{"test",         "coefficients", "samples",
                                                   "sync1",        "sync2",        "config_read",
                                                   "config_write", "stop",         "unknown"};

constexpr std::array<const char*, COMPONENTS> COMPONENT_NAMES{
    "MRAM",         "EEPROM",      "VOLTAGE_5V",  "VOLTAGE_5VAV", "VOLTAGE_7V",
    "VOLTAGE_VREF", "VOLTAGE_24V", "VOLTAGE_12V", "VOLTAGE_22V",  "TEMPERATURE"};

// Pads to width and keeps the last width digits, so zero_padded(7, 5) is "00007" and
// zero_padded(123456, 5) is "23456".
std::string zero_padded(int number, std::size_t width) {
    std::string text = std::to_string(number);
    if (text.size() < width) {
        text.insert(0, width - text.size(), '0');
    }
    return text.substr(text.size() - width);
}

}  // namespace

const char* command_kind_name(CommandKind kind) {
    return COMMAND_NAMES[static_cast<std::size_t>(kind)];
}

// Exact, case-sensitive linear search; "unknown" maps to UNKNOWN.
std::optional<CommandKind> command_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < COMMAND_NAMES.size(); ++i) {
        if (name == COMMAND_NAMES[i]) {
            return static_cast<CommandKind>(i);
        }
    }
    return std::nullopt;
}

const char* component_name(int index) {
    return COMPONENT_NAMES[static_cast<std::size_t>(index)];
}

std::optional<int> component_from_name(std::string_view name) {
    for (std::size_t i = 0; i < COMPONENT_NAMES.size(); ++i) {
        if (name == COMPONENT_NAMES[i]) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

QDateTime default_initial_clock() {
    return QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0));
}

BoardSettings default_board_settings(int index) {
    BoardSettings settings;
    // Names wrap after Z: index 26 is named "A" again.
    const char letter = static_cast<char>('A' + index % 26);
    settings.name = std::string(1, letter);
    settings.initial_clock = default_initial_clock();
    settings.signal.seed = 1 + static_cast<std::uint64_t>(index);
    // The same levels on other channels, so that the boards' pages differ.
    std::rotate(settings.signal.velocity.begin(),
                settings.signal.velocity.begin() + (3 * index) % CHANNELS,
                settings.signal.velocity.end());
    if (index == 0) {
        settings.signal.crank_channel = 0;
    } else if (index == 1) {
        settings.signal.cam_channel = 2;
    }
    // Index 0 gives serial "00001" and mc_id "SIM00000001", the same as the struct defaults.
    settings.coefficients.board_serial = zero_padded(index + 1, 5);
    settings.self_test.mc_id = "SIM" + zero_padded(index + 1, 8);
    return settings;
}

}  // namespace vorna::sim
