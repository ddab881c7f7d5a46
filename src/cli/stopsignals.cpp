/*
 * Turns SIGTERM and SIGINT into a call of the stop callback on an ordinary thread, through a pipe.
 * The signal handler writes byte 1, the waiter thread reads it, and on_stop runs only for the
 * first signal. The destructor restores the previous handlers, then writes byte 0 so the waiter
 * returns and can be joined.
 */
#include "stopsignals.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vorna::cli {
namespace {

// The handler may only write(): the waiting thread does the rest. Byte 1 is
// a signal, byte 0 the end of the waiter.
int stop_pipe[2] = {-1, -1};
struct sigaction previous_term {};
struct sigaction previous_int {};

void on_signal(int) {
    // errno is saved and restored because write() may change it in the middle of the interrupted
    // code.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> on_stop) : on_stop_(std::move(on_stop)) {
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    waiter_ = std::thread([this] {
        for (;;) {
            char byte = 0;
            const ssize_t got = ::read(stop_pipe[0], &byte, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // End of file, a read error or the destructor's 0 byte all end the thread.
            if (got != 1 || byte == 0) {
                return;
            }
            // exchange() makes only the first signal run on_stop; later ones are read and ignored.
            if (!received_.exchange(true) && on_stop_) {
                on_stop_();
            }
        }
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &previous_term);
    sigaction(SIGINT, &action, &previous_int);
}

StopSignals::~StopSignals() {
    // The handlers are restored first, so a late signal cannot write into a pipe that is being
    // closed.
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGINT, &previous_int, nullptr);
    const char end = 0;
    [[maybe_unused]] const ssize_t written = ::write(stop_pipe[1], &end, 1);
    waiter_.join();
    ::close(stop_pipe[0]);
    ::close(stop_pipe[1]);
    stop_pipe[0] = stop_pipe[1] = -1;
}

}  // namespace vorna::cli
