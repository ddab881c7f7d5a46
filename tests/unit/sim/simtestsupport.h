#pragma once

#include <sim/boardgroup.h>
#include <sim/boardsettings.h>
#include <sim/simulatedboard.h>

#include <vorna/common/runlog.h>
#include <vorna/link/sockettimeout.h>
#include <vorna/link/tavrosocket.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace vorna::sim::test {

using namespace std::chrono_literals;

// A link clock whose pacing sleeps cost no wall time (the steady clock the
// link paces by moves when it sleeps), with the host's local clock shifted by
// `shift` so that a board clock set from it is told apart from the host's.
inline link::LinkClock instant_pacing_clock(std::chrono::seconds shift = 0s) {
    auto offset = std::make_shared<std::chrono::nanoseconds>(0);
    return link::LinkClock{
        [shift] { return QDateTime::currentDateTime().addSecs(shift.count()); },
        [offset] { return std::chrono::steady_clock::time_point(1h) + *offset; },
        [offset](std::chrono::nanoseconds duration) { *offset += duration; },
    };
}

inline BoardSettings fast_board(int index = 0) {
    BoardSettings settings = default_board_settings(index);
    settings.fast = true;
    return settings;
}

// Reads exactly `size` bytes of the sample stream through the link's own reader.
inline protocol::Bytes receive_stream(link::TavroSocket& link, std::size_t size) {
    protocol::Bytes stream(size);
    std::size_t received = 0;
    while (received < size) {
        received += link.receive_raw_samples(std::span(stream).subspan(received));
    }
    return stream;
}

// The marker bit (bit 0 of the third byte) of `channel` at every sample instant.
inline std::vector<bool> marker_bits(const protocol::Bytes& stream, int channel) {
    std::vector<bool> bits;
    for (std::size_t i = 0; i + 24 <= stream.size(); i += 24) {
        bits.push_back((stream[i + 3 * static_cast<std::size_t>(channel) + 2] & 1U) != 0);
    }
    return bits;
}

inline std::vector<std::size_t> rising_edges(const std::vector<bool>& bits) {
    std::vector<std::size_t> edges;
    for (std::size_t k = 0; k < bits.size(); ++k) {
        if (bits[k] && (k == 0 || !bits[k - 1])) {
            edges.push_back(k);
        }
    }
    return edges;
}

// Boards in-process on ephemeral loopback ports, a run log in a temporary
// folder, a short link time-out.
class SimTest : public testing::Test {
protected:
    static constexpr std::chrono::milliseconds SHORT_TIMEOUT{300};

    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        link::set_socket_timeout(2000ms);
        log_path_ = log::open_run_log(std::filesystem::path(temp_.path().toStdString()),
                                      QDateTime::currentDateTime());
    }
    void TearDown() override {
        log::close_run_log();
        link::set_socket_timeout(link::DEFAULT_SOCKET_TIMEOUT);
    }

    SimulatedBoard& start_board(BoardSettings settings,
                                std::shared_ptr<BoardGroup> group = nullptr) {
        auto board = std::make_unique<SimulatedBoard>(std::move(settings), std::move(group));
        board->start();
        boards_.push_back(std::move(board));
        return *boards_.back();
    }

    static std::unique_ptr<link::TavroSocket> connect(
        const SimulatedBoard& board, link::LinkClock clock = instant_pacing_clock()) {
        auto link = std::make_unique<link::TavroSocket>(QStringLiteral("127.0.0.1"), board.port(),
                                                        std::move(clock));
        link->connect();
        return link;
    }

    std::string log_text() const {
        std::ifstream stream(log_path_, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    QTemporaryDir temp_;
    std::filesystem::path log_path_;
    std::vector<std::unique_ptr<SimulatedBoard>> boards_;
};

}  // namespace vorna::sim::test
