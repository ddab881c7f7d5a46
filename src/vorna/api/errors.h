#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// The failure kinds of a board link. Each is its own type and none derives
// from another, so callers catch exactly the kinds they handle.
namespace vorna::api {

// A socket operation failed in the operating system: refused, unreachable,
// reset, or the link's time-out.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read returned no bytes: the board closed the connection.
class DisconnectedError : public std::runtime_error {
public:
    DisconnectedError() : std::runtime_error("Socket disconnected") {}
    using std::runtime_error::runtime_error;
};

// The board answered with an error frame.
class ErrorMessageReceived : public std::runtime_error {
public:
    enum ErrorTypes { BUSY = 101, CRC_CONFIG = 102, UNKNOWN_COMMAND = 104 };

    explicit ErrorMessageReceived(int error_code)
        : std::runtime_error("Received error message"), error_code(error_code) {}

    // The Russian text of a known code, or an empty text.
    static QString code_description(int code);

    int error_code;
};

// A frame could not be encoded or decoded.
class FrameFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The checksum of a received configuration does not match its record.
class ConfigCRCError : public std::runtime_error {
public:
    ConfigCRCError() : std::runtime_error("Config CRC is different") {}
};

}  // namespace vorna::api
