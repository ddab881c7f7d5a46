#pragma once

#include "vorna/common/boardfacts.h"
#include "vorna/link/boardstate.h"

#include <array>

namespace vorna::link {
class TavroSocket;
}

namespace vorna::acquisition {

// The links of a run by side index (0 = A, 1 = B); nullptr = side disabled.
// Owned by the handler; a worker borrows them for the duration of its run.
using BoardLinks = std::array<link::TavroSocket*, board::SIDE_COUNT>;

// What the links of a run had learnt when the run was started, by side index;
// a worker keeps its own copy.
using BoardStates = std::array<link::BoardState, board::SIDE_COUNT>;

}  // namespace vorna::acquisition
