/*
 * Makes sure every link failure kind derives from BoardError and turns the board's known error
 * codes into text for the log.
 */
#include "linkerrors.h"

#include <type_traits>

namespace vorna::link {

// A step that treats every failure of a board alike catches BoardError once.
static_assert(std::is_base_of_v<BoardError, TransportError> &&
              std::is_base_of_v<BoardError, DisconnectedError> &&
              std::is_base_of_v<BoardError, ErrorMessageReceived> &&
              std::is_base_of_v<BoardError, FrameFormatError> &&
              std::is_base_of_v<BoardError, ConfigCRCError>);

// Known codes map to Russian text; any other code, for example one the board adds later, gives an
// empty QString, so callers must allow an empty description.
QString ErrorMessageReceived::code_description(int code) {
    switch (code) {
        case BUSY:
            return QStringLiteral("Занят");
        case CRC_CONFIG:
            return QStringLiteral("CRC конфигурации отличается");
        case UNKNOWN_COMMAND:
            return QStringLiteral("Неизвестная команда");
        default:
            return {};
    }
}

}  // namespace vorna::link
