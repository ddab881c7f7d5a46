#pragma once

#include <string_view>

namespace vorna::trends {

// How a point of a series stands against its levels, mildest first.
enum class State {
    None,     // the series has neither a baseline nor limits
    Normal,   // "Норма"
    Warning,  // "Предупреждение"
    Alarm,    // "Тревога"
};

// "—", "Норма", "Предупреждение", "Тревога".
constexpr std::string_view state_text(State state) {
    switch (state) {
        case State::Normal:
            return "Норма";
        case State::Warning:
            return "Предупреждение";
        case State::Alarm:
            return "Тревога";
        case State::None:
            break;
    }
    return "—";
}

}  // namespace vorna::trends
