// Reads a 2^21-sample collection (48 MiB) from a simulated board in fast mode
// twice per round: through the board link's stream reader into a reusable
// buffer, and with a plain recv() loop on a raw socket after the same command
// frame sent by hand. Prints the median throughput of each and their ratio;
// the link should cost next to nothing over the bare socket.

#include <sim/boardsettings.h>
#include <sim/simulatedboard.h>

#include <vorna/link/tavrosocket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double megabytes_per_second(std::size_t bytes, Clock::duration elapsed) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(elapsed).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Through TavroSocket: command, reply, then receive_raw_samples(span) until complete.
double via_link(vorna::link::TavroSocket& link, int power, std::vector<std::uint8_t>& buffer) {
    link.send_data_collection_command(power, false, false, false);
    link.receive_data_collection_reply();
    const auto start = Clock::now();
    std::size_t received = 0;
    while (received < buffer.size()) {
        received += link.receive_raw_samples(std::span(buffer).subspan(received));
    }
    return megabytes_per_second(buffer.size(), Clock::now() - start);
}

void recv_exactly(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t received = 0;
    while (received < size) {
        const ssize_t n = ::recv(fd, data + received, size - received, 0);
        if (n <= 0) {
            throw std::runtime_error("raw socket: connection ended");
        }
        received += static_cast<std::size_t>(n);
    }
}

// The same exchange by hand: AB 05 N, zeros (one board, no synchronisation).
double via_raw_socket(int fd, int power, std::vector<std::uint8_t>& buffer) {
    std::uint8_t command[250] = {0xAB, 0x05, static_cast<std::uint8_t>(power)};
    if (::send(fd, command, sizeof command, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof command)) {
        throw std::runtime_error("raw socket: send failed");
    }
    std::uint8_t reply[250];
    recv_exactly(fd, reply, sizeof reply);
    if (reply[0] != 0xAB || reply[1] != 0x05) {
        throw std::runtime_error("raw socket: not a data-collection reply");
    }
    const auto start = Clock::now();
    recv_exactly(fd, buffer.data(), buffer.size());
    return megabytes_per_second(buffer.size(), Clock::now() - start);
}

int connect_raw(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("raw socket: ") + std::strerror(errno));
    }
    // The same guard as the link's: a board that stops sending ends the run.
    const timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    const int power = argc > 1 ? std::atoi(argv[1]) : 21;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    if (power < 10 || power > 24 || rounds < 1 || rounds > 100) {
        std::fprintf(stderr, "usage: vorna_stream_bench [POWER 10..24] [ROUNDS 1..100]\n");
        return 2;
    }

    vorna::sim::BoardSettings settings = vorna::sim::default_board_settings(0);
    settings.fast = true;
    vorna::sim::SimulatedBoard board(settings);
    board.start();

    // One reusable buffer for a whole collection, as the collection run keeps one.
    std::vector<std::uint8_t> buffer(std::size_t{24} << power);
    vorna::link::TavroSocket link(QStringLiteral("127.0.0.1"), board.port());

    std::vector<double> link_rates;
    std::vector<double> raw_rates;
    // A board serves one connection at a time: each reader connects for its own turn.
    const auto link_turn = [&] {
        link.connect();
        const double rate = via_link(link, power, buffer);
        link.disconnect();
        return rate;
    };
    const auto raw_turn = [&] {
        const int raw = connect_raw(board.port());
        const double rate = via_raw_socket(raw, power, buffer);
        ::close(raw);
        return rate;
    };
    try {
        // One round unmeasured: first connections, first chunks, cold caches.
        link_turn();
        raw_turn();
        // Alternating, and in turn first, so that both see the same machine load.
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0) {
                link_rates.push_back(link_turn());
                raw_rates.push_back(raw_turn());
            } else {
                raw_rates.push_back(raw_turn());
                link_rates.push_back(link_turn());
            }
            std::printf("round %d: link %.1f MB/s, raw %.1f MB/s\n", round + 1, link_rates.back(),
                        raw_rates.back());
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }

    const double link_median = median(link_rates);
    const double raw_median = median(raw_rates);
    std::printf("collection 2^%d samples, %zu bytes, %d rounds, %u hardware threads\n", power,
                buffer.size(), rounds, std::thread::hardware_concurrency());
    std::printf("TavroSocket::receive_raw_samples  median %.1f MB/s\n", link_median);
    std::printf("plain recv() loop                 median %.1f MB/s\n", raw_median);
    std::printf("ratio link / raw                  %.3f (target >= 0.9)\n",
                link_median / raw_median);
    return 0;
}
