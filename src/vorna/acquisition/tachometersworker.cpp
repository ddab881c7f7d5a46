/*
 * Runs one tachometer monitoring block. The boards of the run's sides are started for a
 * 2^15-sample collection, and each board's reply is drained into its own buffer in polling passes.
 * The marker bits on the channels of enabled tachometers become speeds, sent as signals. Each
 * board keeps its own edge and gap state, and speeds are timed by the board's sample counter, not
 * by wall time. The block ends when every board has delivered its whole reply, or at the first
 * start or receive failure. collection_ended_signal then tells which of the two it was.
 */
#include "tachometersworker.h"

#include "boardstart.h"
#include "handleradapter.h"
#include "vorna/config/configfile.h"
#include "vorna/config/instances.h"
#include "vorna/link/linkerrors.h"
#include "vorna/link/tavrosocket.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace vorna::acquisition {
namespace {

using board::TACHOMETER_COUNT;
constexpr int NO_TACHOMETER = -1;
// The whole reply of one block: packet_size bytes for each of 2^15 samples, 786432 bytes with
// 24-byte packets.
constexpr std::size_t BLOCK_BYTES = std::size_t{TachometersWorker::packet_size}
                                    << TachometersWorker::number_of_samples_power;
constexpr auto PASS_PAUSE = std::chrono::milliseconds(500);
const QString RECEIVE_FAILURE = QStringLiteral("Ошибка получения данных");

// One board of a block: how far its stream has come and what its
// tachometers' markers last showed.
struct MonitoredBoard {
    link::TavroSocket* link = nullptr;
    int side = 0;
    // The tachometer index fed by each channel's marker, or NO_TACHOMETER.
    std::array<int, TachometersWorker::number_of_channels> channel_map{};
    std::array<std::uint8_t, TACHOMETER_COUNT> previous_marker{};
    // Sample number of each tachometer's last rising edge. It stays empty until the first edge, so
    // a single edge never yields a speed.
    std::array<std::optional<std::int64_t>, TACHOMETER_COUNT> last_edge{};
    // Consecutive samples with the marker clear; a set sample resets it to 0.
    std::array<std::int64_t, TACHOMETER_COUNT> gap_count{};
    // Number of the next packet to be examined; edges are timed by it.
    std::int64_t sample_counter = 0;
    // The whole block's stream in one allocation: bytes [examined, received)
    // are the byte buffer, so taking a packet off its front is an offset step.
    std::unique_ptr<std::uint8_t[]> stream;
    std::size_t examined = 0;
    std::size_t received = 0;
    bool finished = false;

    std::size_t held_back() const { return received - examined; }
};

MonitoredBoard make_board(link::TavroSocket* link, int side,
                          const std::vector<config::TachometerEntry>& tachometers) {
    MonitoredBoard board;
    board.link = link;
    board.side = side;
    board.channel_map.fill(NO_TACHOMETER);
    // A later tachometer on the same channel replaces an earlier one.
    const int count = std::min(static_cast<int>(tachometers.size()), TACHOMETER_COUNT);
    for (int t = 0; t < count; ++t) {
        const config::TachometerEntry& entry = tachometers[static_cast<std::size_t>(t)];
        if (entry.enabled && entry.side == side && entry.sensor >= 0 &&
            entry.sensor < TachometersWorker::number_of_channels) {
            board.channel_map[static_cast<std::size_t>(entry.sensor)] = t;
        }
    }
    // Left uninitialised: bytes are examined only after a receive has written them.
    board.stream = std::make_unique_for_overwrite<std::uint8_t[]>(BLOCK_BYTES);
    return board;
}

// Examines the packets at the front of the byte buffer while more than
// buffer_size bytes are held back; `report(t, value)` gives a speed.
template <class Report>
void examine_packets(MonitoredBoard& board, Report&& report) {
    // A packet is taken only while more than buffer_size bytes are held back, so at most the final
    // buffer_size bytes of a block stay unexamined.
    while (board.held_back() > static_cast<std::size_t>(TachometersWorker::buffer_size)) {
        const std::uint8_t* packet = board.stream.get() + board.examined;
        const std::int64_t c = board.sample_counter;
        for (std::size_t k = 0; k < board.channel_map.size(); ++k) {
            const int t = board.channel_map[k];
            if (t == NO_TACHOMETER) {
                continue;
            }
            const auto i = static_cast<std::size_t>(t);
            const std::uint8_t marker = packet[TachometersWorker::sample_size * k + 2] & 1U;
            board.gap_count[i] = marker == 1 ? 0 : board.gap_count[i] + 1;
            // After 13000 clear samples in a row a zero speed is reported, and again on each
            // further clear sample until the marker is set.
            if (board.gap_count[i] >= TachometersWorker::tachometer_clear_length) {
                report(t, 0.0);
            }
            if (board.previous_marker[i] == 0 && marker == 1) {
                // For example, edges sample_rate / 10 samples apart, a tenth of a second, give 60
                // / 0.1 = 600.
                if (board.last_edge[i]) {
                    // As the operator's readings have always been computed: 60 s over
                    // the period in seconds.
                    report(t, 60.0 / (static_cast<double>(c - *board.last_edge[i]) /
                                      TachometersWorker::sample_rate));
                }
                board.last_edge[i] = c;
            }
            board.previous_marker[i] = marker;
        }
        // One packet per sample: the offset moves by packet_size and the counter by one.
        board.examined += TachometersWorker::packet_size;
        ++board.sample_counter;
    }
}

}  // namespace

TachometersWorker::TachometersWorker(BoardLinks tavro_sockets,
                                     std::vector<config::TachometerEntry> tachometers_config,
                                     QObject* parent)
    : QObject(parent),
      tavro_sockets_(tavro_sockets),
      tachometers_config_(std::move(tachometers_config)) {}

void TachometersWorker::start() {
    // Only sides with a link take part; with none there is nothing to start, so the block ends
    // with an error at once.
    const std::vector<int> sides = run_sides(tavro_sockets_);
    if (sides.empty()) {
        emit collection_error_signal();
        emit collection_ended_signal(true);
        return;
    }

    const auto fail = [this](const std::exception& e, const std::optional<QString>& side_name) {
        HandlerAdapter::failure(RECEIVE_FAILURE, e, side_name);
        emit collection_error_signal();
        emit collection_ended_signal(true);
    };

    // Both catch clauses end the block as failed without naming a side; other exception types are
    // not caught here.
    try {
        start_boards(tavro_sockets_, number_of_samples_power, config::config_file().master_id());
    } catch (const protocol::BoardError& e) {
        return fail(e, std::nullopt);
    } catch (const std::invalid_argument& e) {
        return fail(e, std::nullopt);
    }

    std::vector<MonitoredBoard> boards;
    boards.reserve(sides.size());
    for (const int side : sides) {
        boards.push_back(
            make_board(tavro_sockets_[static_cast<std::size_t>(side)], side, tachometers_config_));
    }
    const auto emit_value = [this](int t, double value) {
        emit tachometer_updated_signal(t, value);
    };

    for (;;) {
        bool all_finished = true;
        // Boards are polled in turn rather than waited on: each pass takes whatever each link has
        // delivered so far.
        for (MonitoredBoard& board : boards) {
            if (board.finished) {
                continue;
            }
            // A receive failure on one board ends the whole block, naming that board's side, even
            // while the others are fine.
            try {
                // Never past the block: later bytes would belong to the next reply.
                board.received += board.link->receive_raw_samples(std::span<std::uint8_t>(
                    board.stream.get() + board.received, BLOCK_BYTES - board.received));
            } catch (const protocol::BoardError& e) {
                return fail(e, socket_names[board.side]);
            }
            examine_packets(board, emit_value);
            // A board is done once its whole block is in. Later passes skip it, but the loop runs
            // until every board is done.
            board.finished = board.received >= BLOCK_BYTES;
            all_finished = all_finished && board.finished;
        }
        if (all_finished) {
            break;
        }
        // An unfinished pass waits PASS_PAUSE, 500 ms, before the boards are read again.
        std::this_thread::sleep_for(PASS_PAUSE);
    }
    // Reached only when every board has delivered its full block.
    emit collection_ended_signal(false);
}

}  // namespace vorna::acquisition
