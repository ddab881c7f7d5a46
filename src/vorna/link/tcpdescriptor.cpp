#include "tcpdescriptor.h"

#include "linkerrors.h"
#include "sockettimeout.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>

namespace vorna::link::tcp {
namespace {

using namespace std::chrono_literals;
using protocol::ByteView;

std::string system_text(int error) {
    return std::system_category().message(error);
}

// Closes a descriptor unless released; keeps connect() free of leaks on failure.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Waits until `fd` is ready for `events`, at most the link time-out.
void wait_ready(int fd, short events) {
    const auto deadline = std::chrono::steady_clock::now() + socket_timeout();
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max(left, 0ms).count()));
        if (ready > 0) {
            if ((entry.revents & POLLNVAL) != 0) {
                throw TransportError(system_text(EBADF));
            }
            // Readiness, an error or a hang-up: the following call reports which.
            return;
        }
        if (ready == 0) {
            throw TransportError("timed out");
        }
        if (errno != EINTR) {
            throw TransportError(system_text(errno));
        }
    }
}

}  // namespace

std::size_t receive_once(int fd, std::uint8_t* into, std::size_t size) {
    if (fd < 0) {
        throw TransportError(system_text(ENOTCONN));
    }
    for (;;) {
        // Try first: when bytes are waiting, one system call is enough.
        const ssize_t got = ::recv(fd, into, size, MSG_DONTWAIT);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_ready(fd, POLLIN);
        } else if (errno != EINTR) {
            throw TransportError(system_text(errno));
        }
    }
}

void send_all(int fd, ByteView bytes) {
    if (fd < 0) {
        throw TransportError(system_text(ENOTCONN));
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t done =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done >= 0) {
            sent += static_cast<std::size_t>(done);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_ready(fd, POLLOUT);
        } else if (errno != EINTR) {
            throw TransportError(system_text(errno));
        }
    }
}

int open_connection(const QString& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // Boards are configured by address: a name would make the GUI thread wait
    // for a name lookup that no time-out bounds.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const int resolved =
        ::getaddrinfo(host.toStdString().c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved == EAI_NONAME || resolved == EAI_ADDRFAMILY) {
        throw TransportError(QStringLiteral("Адрес платы \"%1\" должен быть числовым адресом IPv4")
                                 .arg(host)
                                 .toStdString());
    }
    if (resolved != 0) {
        throw TransportError(::gai_strerror(resolved));
    }
    const sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);

    FdGuard fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        throw TransportError(system_text(errno));
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // An interrupted connect goes on in the background like a non-blocking one.
        if (errno != EINPROGRESS && errno != EINTR) {
            throw TransportError(system_text(errno));
        }
        wait_ready(fd.get(), POLLOUT);
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error != 0) {
            throw TransportError(system_text(error));
        }
    }
    // Commands are single frames answered by the board: no reason to delay them.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd.release();
}

}  // namespace vorna::link::tcp
