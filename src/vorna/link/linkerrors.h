#pragma once

#include "vorna/protocol/boarderror.h"
#include "vorna/protocol/structs.h"

#include <QString>

// The failure kinds of a board link besides the codec's FrameFormatError.
// Each is its own type and none derives from another, so callers catch exactly
// the kinds they handle, or protocol::BoardError for all of them.
namespace vorna::link {

using protocol::BoardError;
using protocol::FrameFormatError;

// A socket operation failed in the operating system: refused, unreachable,
// reset, or the link's time-out.
class TransportError : public BoardError {
public:
    using BoardError::BoardError;
};

// A read returned no bytes: the board closed the connection.
class DisconnectedError : public BoardError {
public:
    DisconnectedError() : BoardError("Socket disconnected") {}
    using BoardError::BoardError;
};

// The board answered with an error frame.
class ErrorMessageReceived : public BoardError {
public:
    enum ErrorTypes {
        BUSY = protocol::ERROR_CODE_BUSY,
        CRC_CONFIG = protocol::ERROR_CODE_CRC_CONFIG,
        UNKNOWN_COMMAND = protocol::ERROR_CODE_UNKNOWN_COMMAND,
    };

    explicit ErrorMessageReceived(int error_code)
        : BoardError("Received error message"), error_code(error_code) {}

    // The Russian text of a known code, or an empty text.
    static QString code_description(int code);

    int error_code;
};

// The checksum of a received configuration does not match its record.
class ConfigCRCError : public BoardError {
public:
    ConfigCRCError() : BoardError("Config CRC is different") {}
};

}  // namespace vorna::link
