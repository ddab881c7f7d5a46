#pragma once

#include <array>

namespace vorna::api {

class TavroSocket;

// The links of a run by side index (0 = A, 1 = B); nullptr = side disabled.
// Owned by the handler; a worker borrows them for the duration of its run.
using BoardLinks = std::array<TavroSocket*, 2>;

}  // namespace vorna::api
