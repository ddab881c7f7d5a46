#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vorna::test {

// The body of a chunked request once it is complete: the chunks in order.
// Empty while the closing empty chunk has not arrived or the framing is broken.
inline std::optional<std::vector<std::string>> decode_chunks(const std::string& body) {
    std::vector<std::string> chunks;
    std::size_t pos = 0;
    while (true) {
        const std::size_t line_end = body.find("\r\n", pos);
        if (line_end == std::string::npos || line_end == pos) {
            return std::nullopt;
        }
        std::size_t size = 0;
        for (std::size_t i = pos; i < line_end; ++i) {
            const char c = body[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            size = size * 16 + static_cast<std::size_t>(digit);
        }
        const std::size_t data = line_end + 2;
        if (body.size() < data + size + 2 || body.compare(data + size, 2, "\r\n") != 0) {
            return std::nullopt;
        }
        if (size == 0) {
            return data + 2 == body.size() ? std::optional(chunks) : std::nullopt;
        }
        chunks.push_back(body.substr(data, size));
        pos = data + size + 2;
    }
}

// An HTTP server on 127.0.0.1 that accepts at most `max_connections`
// connections and records the raw bytes of the request on each. It either
// answers 200 once a request is complete, or never answers and waits for the
// client to give up. Every wait is bounded by GUARD; requests() stops it.
class RecordingServer {
public:
    enum class Reply { Answer, Never };
    static constexpr std::chrono::milliseconds GUARD{5000};

    explicit RecordingServer(Reply reply = Reply::Answer, int max_connections = 1)
        : reply_(reply), max_connections_(max_connections) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("recording server: cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }

    ~RecordingServer() {
        stop();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    int port() const { return port_; }

    // Stops the server and returns what each connection carried, one entry
    // per connection, including connections still waiting to be accepted.
    const std::vector<std::string>& requests() {
        stop();
        return requests_;
    }

private:
    static bool readable(int fd, int wake, std::chrono::milliseconds within) {
        pollfd entries[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        return ::poll(entries, 2, static_cast<int>(within.count())) > 0 &&
               (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }

    static bool complete(const std::string& request) {
        const std::size_t end = request.find("\r\n\r\n");
        return end != std::string::npos && decode_chunks(request.substr(end + 4)).has_value();
    }

    void stop() {
        if (thread_.joinable()) {
            const char byte = 0;
            static_cast<void>(::write(wake_[1], &byte, 1));
            thread_.join();
            // A connection the thread did not get to still counts as one.
            while (true) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) {
                    break;
                }
                ::close(connection);
                requests_.emplace_back();
            }
        }
    }

    void run() {
        for (int i = 0; i < max_connections_; ++i) {
            if (!readable(listener_, wake_[0], GUARD)) {
                return;
            }
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            requests_.push_back(receive(connection));
            if (reply_ == Reply::Answer) {
                // With a body, as a real server answers: the client must not print it.
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                    "Content-Length: 13\r\nConnection: close\r\n\r\n{\"id\":\"test\"}";
                static_cast<void>(::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL));
            } else {
                // Silent until the client gives up and closes.
                char buffer[256];
                while (readable(connection, wake_[0], GUARD) &&
                       ::recv(connection, buffer, sizeof buffer, 0) > 0) {
                }
            }
            ::close(connection);
        }
    }

    std::string receive(int connection) {
        std::string request;
        char buffer[8192];
        while (!complete(request) && readable(connection, wake_[0], GUARD)) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        return request;
    }

    Reply reply_;
    int max_connections_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace vorna::test
