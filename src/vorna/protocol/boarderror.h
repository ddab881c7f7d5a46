#pragma once

#include <stdexcept>

// The failures of talking to a board. Every kind the codec and the link raise
// derives from BoardError, so a step that treats them alike catches once; a
// caller that handles one kind still catches exactly that kind.
namespace vorna::protocol {

class BoardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A frame could not be encoded or decoded.
class FrameFormatError : public BoardError {
public:
    using BoardError::BoardError;
};

}  // namespace vorna::protocol
