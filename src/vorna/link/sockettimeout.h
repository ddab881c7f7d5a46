#pragma once

#include <chrono>

namespace vorna::link {

// The time-out of every blocking operation of a board link (connect, send,
// each single read). Fixed once for the process at start-up, before any link
// exists; tests may set a shorter value.
void set_socket_timeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds socket_timeout();

inline constexpr std::chrono::milliseconds DEFAULT_SOCKET_TIMEOUT{2000};

}  // namespace vorna::link
