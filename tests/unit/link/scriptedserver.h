#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorna::test {

// A TCP server on 127.0.0.1 that accepts one connection and plays a fixed
// script on it: receive and record an exact number of bytes, send bytes whole
// or in pieces, pause, keep the connection open, then close it. Every wait is
// bounded by GUARD, so a test that goes wrong fails instead of hanging.
//
//   ScriptedServer server;
//   server.receive(250).send(reply, {100, 150}).start();
//   ... connect to server.port() ...
//   server.received();  // joins, then the recorded commands
class ScriptedServer {
public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr std::chrono::milliseconds GUARD{5000};

    ScriptedServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }

    ~ScriptedServer() {
        join();
        ::close(listener_);
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Reads exactly `count` bytes and records them as one entry of received().
    ScriptedServer& receive(std::size_t count) {
        steps_.push_back({Kind::Receive, count, {}, {}, {}});
        return *this;
    }

    // Sends `bytes`, split into pieces of the given sizes (the rest as a last
    // piece) with `gap` between them.
    ScriptedServer& send(Bytes bytes, std::vector<std::size_t> pieces = {},
                         std::chrono::milliseconds gap = std::chrono::milliseconds(20)) {
        steps_.push_back({Kind::Send, 0, std::move(bytes), std::move(pieces), gap});
        return *this;
    }

    ScriptedServer& pause(std::chrono::milliseconds duration) {
        steps_.push_back({Kind::Pause, 0, {}, {}, duration});
        return *this;
    }

    // Lets the test wait (wait_checkpoint) until the script has got here.
    ScriptedServer& checkpoint() {
        steps_.push_back({Kind::Checkpoint, 0, {}, {}, {}});
        return *this;
    }

    // Keeps the connection open without sending until the client closes it.
    ScriptedServer& hold() {
        steps_.push_back({Kind::Hold, 0, {}, {}, {}});
        return *this;
    }

    void start() {
        thread_ = std::thread([this] { run(); });
    }

    int port() const { return port_; }

    // True once `count` checkpoints have been passed.
    bool wait_checkpoint(int count = 1) {
        std::unique_lock lock(mutex_);
        return passed_.wait_for(lock, GUARD, [&] { return checkpoints_ >= count; });
    }

    // Waits for the script's end. The recorded receive steps, in order (a
    // short entry when the client closed early).
    const std::vector<Bytes>& received() {
        join();
        return received_;
    }

    // Waits for the script's end. Empty when every step ran as written.
    const std::string& failure() {
        join();
        return failure_;
    }

    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    enum class Kind { Receive, Send, Pause, Checkpoint, Hold };
    struct Step {
        Kind kind;
        std::size_t count;
        Bytes bytes;
        std::vector<std::size_t> pieces;
        std::chrono::milliseconds duration;
    };

    static bool readable(int fd, std::chrono::milliseconds within) {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, static_cast<int>(within.count())) > 0;
    }

    void run() {
        if (!readable(listener_, GUARD)) {
            failure_ = "no client connected";
            return;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            failure_ = "accept failed";
            return;
        }
        for (const Step& step : steps_) {
            if (!play(connection, step)) {
                break;
            }
        }
        ::close(connection);
    }

    bool play(int connection, const Step& step) {
        switch (step.kind) {
            case Kind::Receive: {
                Bytes got;
                std::uint8_t buffer[8192];
                while (got.size() < step.count) {
                    if (!readable(connection, GUARD)) {
                        failure_ = "timed out receiving";
                        break;
                    }
                    const ssize_t n = ::recv(connection, buffer,
                                             std::min(sizeof buffer, step.count - got.size()), 0);
                    if (n <= 0) {
                        failure_ = "client closed while the server was receiving";
                        break;
                    }
                    got.insert(got.end(), buffer, buffer + n);
                }
                received_.push_back(std::move(got));
                return failure_.empty();
            }
            case Kind::Send: {
                std::size_t offset = 0;
                auto piece = step.pieces.begin();
                while (offset < step.bytes.size()) {
                    const std::size_t size = piece != step.pieces.end()
                                                 ? std::min(*piece++, step.bytes.size() - offset)
                                                 : step.bytes.size() - offset;
                    if (offset > 0) {
                        std::this_thread::sleep_for(step.duration);
                    }
                    if (!send_all(connection, step.bytes.data() + offset, size)) {
                        failure_ = "send failed";
                        return false;
                    }
                    offset += size;
                }
                return true;
            }
            case Kind::Pause:
                std::this_thread::sleep_for(step.duration);
                return true;
            case Kind::Checkpoint: {
                std::lock_guard lock(mutex_);
                ++checkpoints_;
                passed_.notify_all();
                return true;
            }
            case Kind::Hold: {
                const auto deadline = std::chrono::steady_clock::now() + GUARD;
                std::uint8_t buffer[8192];
                while (std::chrono::steady_clock::now() < deadline) {
                    if (readable(connection, std::chrono::milliseconds(50)) &&
                        ::recv(connection, buffer, sizeof buffer, 0) <= 0) {
                        return true;  // the client has gone
                    }
                }
                failure_ = "the client kept the connection open";
                return false;
            }
        }
        return false;
    }

    static bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int listener_ = -1;
    int port_ = 0;
    std::vector<Step> steps_;
    std::thread thread_;
    std::vector<Bytes> received_;
    std::string failure_;
    std::mutex mutex_;
    std::condition_variable passed_;
    int checkpoints_ = 0;
};

}  // namespace vorna::test
