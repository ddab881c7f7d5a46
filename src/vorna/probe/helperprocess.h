#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorna::probe {

// The helper could not be started or died before it said it was ready: no
// file is to blame.
class HelperUnavailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One running helper process. Its standard input and output are one end of a
// socket pair (a send to a dead helper fails instead of raising SIGPIPE),
// its standard error goes to /dev/null, and it inherits no other descriptor
// of ours.
class HelperProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `program` and waits until `ready_by` for its greeting. Throws
    // HelperUnavailableError.
    HelperProcess(const std::string& program, Clock::time_point ready_by);
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    // Closes the socket, which ends the helper's loop, and reaps it; a
    // helper that does not end at once is killed.
    ~HelperProcess();

    // Sends one request payload and waits until `deadline` for one reply
    // payload. Nothing when the helper died, the deadline passed or the
    // reply is not a frame; the helper is then killed and reaped, and the
    // object is spent.
    std::optional<QByteArray> exchange(const QByteArray& payload, Clock::time_point deadline);

    // Whether the helper ended by a signal (a crash or our kill) rather than
    // by a time-out of ours; meaningful once spent.
    bool crashed() const noexcept { return crashed_; }
    bool spent() const noexcept { return pid_ < 0; }

    // The greeting a helper sends first, as a frame payload.
    static const QByteArray GREETING;

private:
    std::optional<QByteArray> read_frame(Clock::time_point deadline);
    bool read_exact(char* data, std::size_t size, Clock::time_point deadline);
    bool write_all(const char* data, std::size_t size, Clock::time_point deadline);
    void stop();

    pid_t pid_ = -1;
    int fd_ = -1;
    bool crashed_ = false;
    // The helper's end of the socket is closed: it is ending.
    bool peer_closed_ = false;
};

}  // namespace vorna::probe
