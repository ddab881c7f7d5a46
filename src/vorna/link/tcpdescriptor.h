#pragma once

#include "vorna/protocol/structs.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// The operating system's side of a board link: one non-blocking TCP socket
// whose every wait is bounded by the link time-out (sockettimeout.h). Failures
// are raised as TransportError with the system's text; nothing is logged here.
namespace vorna::link::tcp {

// Connects to a numeric IPv4 address; returns the descriptor, non-blocking,
// close-on-exec, with Nagle's delay off.
int open_connection(const QString& host, int port);

// Sends all of `bytes`.
void send_all(int fd, protocol::ByteView bytes);

// One read of up to `size` bytes; 0 means the peer closed the connection.
std::size_t receive_once(int fd, std::uint8_t* into, std::size_t size);

}  // namespace vorna::link::tcp
