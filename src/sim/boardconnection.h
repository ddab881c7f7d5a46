#pragma once

#include "boardgroup.h"
#include "boardprotocol.h"
#include "boardsettings.h"
#include "signalgenerator.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vorna::sim {

// One client connection of a board: reads commands, sends replies and the
// sample stream, and applies the faults that act on bytes (pieces, cuts).
// Non-blocking; the board's loop polls its descriptor and calls advance().
class BoardConnection {
public:
    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const std::string&)>;  // empty: quiet

    // Takes ownership of the connected, non-blocking descriptor `fd`.
    BoardConnection(int fd, const BoardSettings& settings, BoardProtocol& protocol,
                    SignalGenerator& signal, BoardGroup* group, Log log);
    ~BoardConnection();
    BoardConnection(const BoardConnection&) = delete;
    BoardConnection& operator=(const BoardConnection&) = delete;

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }

    // The poll() events to wait for.
    short events() const;
    // When advance() has work that no I/O event will announce (a piece delay,
    // the pacing of the stream, a slave's time limit).
    std::optional<Clock::time_point> wake_at() const { return wake_at_; }

    // Reads what has arrived (after POLLIN).
    void read_available();
    // Does everything that can be done now without blocking.
    void advance(Clock::time_point now);

private:
    struct Stream {
        std::uint64_t total = 0;      // samples
        std::uint64_t generated = 0;  // samples
        std::size_t chunk_pos = 0;    // bytes of the chunk already sent
        std::size_t chunk_len = 0;    // bytes in the chunk
        Clock::time_point start;
    };
    // A cut fault armed for the reply or the stream, with the bytes sent since.
    struct Cut {
        std::optional<CutFault> fault;
        std::size_t sent = 0;
    };
    struct SlaveWait {
        CollectionRequest request;
        std::uint64_t master_count = 0;
        Clock::time_point deadline;
    };

    void close();
    void take_reaction(Reaction reaction, Clock::time_point now);
    void begin_reply(protocol::Bytes reply, CommandKind kind);
    void begin_stream(const CollectionRequest& request, Clock::time_point now);
    // Ends a running stream at the next whole sample instant.
    void wind_down_stream();
    bool stop_requested() const;
    // Each returns true when it has finished its part and the next may run
    // (wait_for_master: when the slave's wait has ended either way).
    bool send_reply(Clock::time_point now);
    bool send_stream(Clock::time_point now);
    bool wait_for_master(Clock::time_point now);
    bool take_command(Clock::time_point now);
    // Sends up to `size` bytes within `cut`; returns the bytes sent.
    std::size_t send_limited(const std::uint8_t* data, std::size_t size, Cut& cut);
    void apply_cut(Cut& cut);
    void log(const std::string& text) const;

    int fd_;
    const BoardSettings& settings_;
    BoardProtocol& protocol_;
    SignalGenerator& signal_;
    BoardGroup* group_;
    Log log_;

    protocol::Bytes in_;
    protocol::Bytes out_;
    std::size_t out_pos_ = 0;
    std::size_t piece_end_ = 0;
    std::optional<Clock::time_point> next_piece_at_;
    std::optional<CollectionRequest> after_reply_;
    std::optional<Stream> stream_;
    std::optional<SlaveWait> slave_;
    std::vector<std::uint8_t> chunk_;
    Cut reply_cut_;
    Cut stream_cut_;
    bool stalled_ = false;
    bool write_blocked_ = false;
    std::optional<Clock::time_point> wake_at_;
};

}  // namespace vorna::sim
