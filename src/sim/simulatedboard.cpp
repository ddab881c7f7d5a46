/*
 * Runs one simulated acquisition board as a TCP server on the loopback interface, in its own
 * thread. start validates the settings, binds and listens (port 0 picks a free port), creates an
 * eventfd for waking the thread and registers that wake with the shared BoardGroup. run then polls
 * the eventfd, the listener and at most one BoardConnection, handing it readable data and the
 * current time. BoardProtocol and SignalGenerator persist across connections. stop sets stopping_,
 * wakes and joins the thread, then unregisters and closes the descriptors.
 */
#include "simulatedboard.h"

#include "boardconnection.h"
#include "boardprotocol.h"
#include "signalgenerator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vorna::sim {
namespace {

// Shared by every board so that lines from different board threads do not interleave on standard
// error.
std::mutex log_mutex;

// Appends strerror(errno), so callers must leave errno as set by the failing call.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Turns the connection's next wake time into a poll timeout in milliseconds: -1 waits
// indefinitely, 0 returns at once for a time already past, and long waits are capped at 60 s. For
// example, 2.3 ms ahead gives 3.
int poll_timeout(std::optional<std::chrono::steady_clock::time_point> wake_at,
                 std::chrono::steady_clock::time_point now) {
    if (!wake_at) {
        return -1;
    }
    if (*wake_at <= now) {
        return 0;
    }
    // Rounded up: waking early would only spin.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake_at - now);
    return static_cast<int>(std::min<std::int64_t>(wait.count(), 60000));
}

}  // namespace

bool is_loopback_host(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost";
}

SimulatedBoard::SimulatedBoard(BoardSettings settings, std::shared_ptr<BoardGroup> group)
    : settings_(std::move(settings)), group_(std::move(group)) {}

SimulatedBoard::~SimulatedBoard() {
    stop();
}

void SimulatedBoard::start() {
    // Calling start on a board whose thread is already running does nothing.
    if (thread_.joinable()) {
        return;
    }
    if (!is_loopback_host(settings_.host)) {
        throw std::invalid_argument("a simulated board listens only on 127.0.0.1, not " +
                                    settings_.host);
    }
    if (settings_.port < 0 || settings_.port > 65535) {
        throw std::invalid_argument("port " + std::to_string(settings_.port) +
                                    " is not a TCP port");
    }
    // Refuses signals out of range before binding.
    SignalGenerator check(settings_.signal, settings_.dc_gain);

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) {
        fail("socket");
    }
    const int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binds to INADDR_LOOPBACK whichever of the two accepted host spellings was given.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(settings_.port));
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 4) != 0) {
        // close can overwrite errno, so errno is saved and restored before fail reads it.
        const int error = errno;
        ::close(listen_fd_);
        listen_fd_ = -1;
        errno = error;
        fail("cannot listen on 127.0.0.1:" + std::to_string(settings_.port));
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // Reads back the bound port, which is the port the kernel chose when settings_.port is 0.
    port_ = ntohs(address.sin_port);

    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        fail("eventfd");
    }
    if (group_) {
        // The group may call wake from another thread. stop removes this listener only after
        // joining and before wake_fd_ is closed.
        listener_id_ = group_->add_listener([this] { wake(); });
    }
    // Reset before the thread starts, so a board can start again after stop has joined its thread.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void SimulatedBoard::stop() {
    // Joins the thread before unregistering and closing, so run never polls a closed descriptor.
    if (thread_.joinable()) {
        stopping_ = true;
        wake();
        thread_.join();
    }
    if (group_ && listener_id_ >= 0) {
        group_->remove_listener(listener_id_);
        listener_id_ = -1;
    }
    for (int* fd : {&listen_fd_, &wake_fd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// Adds one to the eventfd counter, making it readable so a blocked poll in run returns. The write
// result is ignored.
void SimulatedBoard::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void SimulatedBoard::log(const std::string& text) const {
    const std::lock_guard lock(log_mutex);
    std::cerr << "board " << settings_.name << ": " << text << std::endl;
}

void SimulatedBoard::run() {
    // The board's memory (configuration, clock, fault counters) outlives its
    // connections, as on a real board.
    BoardProtocol protocol(settings_, port_);
    SignalGenerator signal(settings_.signal, settings_.dc_gain);
    BoardConnection::Log connection_log;
    if (settings_.verbose) {
        connection_log = [this](const std::string& text) { log(text); };
    }
    std::optional<BoardConnection> connection;

    while (!stopping_) {
        // Slot 0 is the wake eventfd, slot 1 the listener and slot 2 the connection. poll ignores
        // a negative fd, so slot 2 is inert without a connection.
        pollfd fds[3] = {{wake_fd_, POLLIN, 0}, {listen_fd_, 0, 0}, {-1, 0, 0}};
        const bool connected = connection && connection->open();
        if (connected) {
            fds[2] = {connection->fd(), connection->events(), 0};
        } else {
            // The listener is watched only while no connection is open, so a second client waits
            // in the backlog until the current one ends.
            fds[1].events = POLLIN;
        }
        const auto before = std::chrono::steady_clock::now();
        // Without an open connection, poll blocks until the wake eventfd or the listener becomes
        // readable.
        const int timeout = connected ? poll_timeout(connection->wake_at(), before) : -1;
        // EINTR is not fatal; the loop goes on and polls again.
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
            log(std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            // Reading resets the eventfd counter so the next poll blocks again.
            [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
        }
        if (stopping_) {
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                const int yes = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                // Destroys any old, closed connection before building the new one on the same
                // protocol and signal.
                connection.reset();
                connection.emplace(fd, settings_, protocol, signal, group_.get(), connection_log);
                if (settings_.verbose) {
                    log("connection from port " + std::to_string(ntohs(peer.sin_port)));
                }
            }
        }
        if (!connection) {
            continue;
        }
        // Hang-up and error go to the same read call as incoming data.
        if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            connection->read_available();
        }
        // Called on every pass, not only when the socket is ready, so the connection can act once
        // its wake time has passed.
        connection->advance(std::chrono::steady_clock::now());
        // Dropping a closed connection makes the listener watched again on the next pass.
        if (!connection->open()) {
            connection.reset();
        }
    }
}

}  // namespace vorna::sim
