/*
 * Runs a helper program as a child process and talks to it in length-prefixed frames over a UNIX
 * socket pair. The constructor spawns the helper with standard input and output on one end and
 * waits until ready_by for a greeting; exchange then writes one framed request and reads one
 * framed reply within a deadline. Any failed exchange stops the helper, and stop records in
 * crashed_ whether a signal of its own ended it. peer_closed_, set by the readers and writers,
 * makes stop wait briefly for a helper that closed its end before killing it.
 */
#include "helperprocess.h"

#include "probeprotocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

// The parent's environment, passed unchanged to posix_spawn.
extern char** environ;

namespace vorna::probe {
namespace {

// Rounds up, so 0.3 ms left still polls for 1 ms; a passed deadline gives 0 and poll returns at
// once.
int remaining_ms(HelperProcess::Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - HelperProcess::Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Waits for `events` on `fd`; false at the deadline or on a poll failure.
bool wait_for(int fd, short events, HelperProcess::Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remaining_ms(deadline));
        if (ready > 0) {
            return true;
        }
        // EINTR retries with the time left recomputed; a timeout or any other failure gives false.
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

const QByteArray HelperProcess::GREETING = QByteArrayLiteral("vorna-probe 1");

HelperProcess::HelperProcess(const std::string& program, Clock::time_point ready_by) {
    int fds[2];
    // Close-on-exec keeps both original ends out of the helper; only the dup2 copies survive the
    // exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw HelperUnavailableError(std::string("socketpair: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so the helper keeps exactly
    // these three descriptors.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    // The parent then closes its copy of the helper's end, so once the helper exits, reads see end
    // of file rather than waiting for the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw HelperUnavailableError(program + ": " + std::strerror(spawned));
    }
    pid_ = pid;
    fd_ = fds[0];
    // No greeting by ready_by, or any other bytes, stops and reaps the helper before throwing.
    const std::optional<QByteArray> greeting = read_frame(ready_by);
    if (greeting != GREETING) {
        stop();
        throw HelperUnavailableError(program + " did not start");
    }
}

// Closing the socket asks the helper to quit; up to 50 checks 2 ms apart, about 100 ms, wait for
// it before stop kills it. A waitpid error other than EINTR also ends the wait.
HelperProcess::~HelperProcess() {
    if (pid_ < 0) {
        return;
    }
    ::close(fd_);
    fd_ = -1;
    // A helper between requests ends as soon as it reads the end of input.
    for (int i = 0; i < 50; ++i) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop();
}

// After a stop, pid_ is -1 and later calls return nullopt without touching the socket.
std::optional<QByteArray> HelperProcess::exchange(const QByteArray& payload,
                                                  Clock::time_point deadline) {
    if (pid_ < 0) {
        return std::nullopt;
    }
    const QByteArray request = frame(payload);
    std::optional<QByteArray> reply;
    if (write_all(request.constData(), static_cast<std::size_t>(request.size()), deadline)) {
        reply = read_frame(deadline);
    }
    if (!reply) {
        stop();
    }
    return reply;
}

std::optional<QByteArray> HelperProcess::read_frame(Clock::time_point deadline) {
    std::array<unsigned char, 4> prefix{};
    if (!read_exact(reinterpret_cast<char*>(prefix.data()), prefix.size(), deadline)) {
        return std::nullopt;
    }
    const std::uint32_t size = frame_payload_size(prefix);
    // Checked before the payload buffer is allocated.
    if (size > MAX_FRAME_SIZE) {
        return std::nullopt;
    }
    // Left uninitialised: read_exact fills it fully, or the frame is dropped.
    QByteArray payload(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!read_exact(payload.data(), size, deadline)) {
        return std::nullopt;
    }
    return payload;
}

bool HelperProcess::read_exact(char* data, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        if (!wait_for(fd_, POLLIN, deadline)) {
            return false;
        }
        // 0 means the helper closed its end; EAGAIN is retried because poll may wake before data
        // is readable.
        const ssize_t got = ::recv(fd_, data + done, size - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            peer_closed_ = true;
            return false;
        }
    }
    return true;
}

bool HelperProcess::write_all(const char* data, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        if (!wait_for(fd_, POLLOUT, deadline)) {
            return false;
        }
        const ssize_t sent = ::send(fd_, data + done, size - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno != EINTR && errno != EAGAIN) {
            peer_closed_ = true;
            return false;
        }
    }
    return true;
}

void HelperProcess::stop() {
    if (pid_ < 0) {
        return;
    }
    // A helper that closed its end is on its way out: give it a moment to
    // become reapable, so its own signal, not our kill, tells whether it
    // crashed. One that is still running after that has overrun its bound
    // or sent garbage.
    int status = 0;
    bool killed = false;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // Waits up to 500 ms in 1 ms steps only when the helper closed its end; a helper still running
    // otherwise is killed at once.
    for (int i = 0; done == 0 && peer_closed_ && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done = ::waitpid(pid_, &status, WNOHANG);
    }
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        killed = true;
        do {
            done = ::waitpid(pid_, &status, 0);
        } while (done < 0 && errno == EINTR);
    }
    // True only for death by a signal stop did not send: a SIGSEGV counts, the SIGKILL sent above
    // does not, and a normal exit or failed waitpid is no crash.
    crashed_ = done == pid_ && WIFSIGNALED(status) && !(killed && WTERMSIG(status) == SIGKILL);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    pid_ = -1;
}

}  // namespace vorna::probe
