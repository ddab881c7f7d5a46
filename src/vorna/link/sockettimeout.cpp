/*
 * Keeps one time-out for the whole process as an atomic millisecond count. Setting it and reading
 * it never race, and it starts at the default.
 */
#include "sockettimeout.h"

#include <atomic>

namespace vorna::link {
namespace {
std::atomic<std::chrono::milliseconds::rep> timeout_ms{DEFAULT_SOCKET_TIMEOUT.count()};
}

void set_socket_timeout(std::chrono::milliseconds timeout) {
    timeout_ms.store(timeout.count());
}

std::chrono::milliseconds socket_timeout() {
    return std::chrono::milliseconds(timeout_ms.load());
}

}  // namespace vorna::link
