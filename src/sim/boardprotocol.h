#pragma once

#include "boardclock.h"
#include "boardsettings.h"
#include "faultplan.h"

#include <vorna/protocol/configrecord.h>
#include <vorna/protocol/structs.h>

#include <cstddef>
#include <optional>

namespace vorna::sim {

// A data-collection command as the board took it.
struct CollectionRequest {
    int power = 0;  // N: 2^N samples per channel
    bool synchronous = false;
    bool master_mode = false;
    bool slave_mode = false;
};

// A slave's reply and stream wait for a master command to another board.
inline bool waits_for_master(const CollectionRequest& request) {
    return request.slave_mode && !request.master_mode;
}

// What a board does about one command.
struct Reaction {
    CommandKind kind = CommandKind::UNKNOWN;
    protocol::Bytes reply;  // empty when the reply waits (a slave waits for its master)
    std::optional<CollectionRequest> collection;  // to start: its reply and stream follow
    bool stop_stream = false;
};

// A board's state and its answers, frame in, frame out, without any I/O:
// configuration record, self-test values, coefficients, clock and faults.
// Commands are decoded and replies encoded with the link's own codec.
class BoardProtocol {
public:
    // `port` goes into the configuration record's network settings.
    BoardProtocol(const BoardSettings& settings, int port);

    // The command a frame holds, from its first three bytes.
    static CommandKind classify(protocol::ByteView frame);

    // The size of the command that begins with `head` (at least three bytes):
    // the configuration packet for a configuration write, else a frame.
    static std::size_t command_size(protocol::ByteView head);

    // Answers one complete command (command_size() bytes).
    Reaction handle(protocol::ByteView command);

    // The reply to a collection at the moment it starts, by the board's clock.
    protocol::Bytes collection_reply(const CollectionRequest& request) const;

    static protocol::Bytes error_frame(int code);

    // The counters of the faults that act on bytes (cuts) live here too, so
    // that they outlast connections.
    FaultPlan& faults() { return faults_; }

private:
    Reaction answer(CommandKind kind, protocol::ByteView command);
    protocol::Bytes test_reply() const;
    protocol::Bytes coefficients_reply() const;
    protocol::Bytes config_packet() const;
    Reaction write_config(protocol::ByteView packet);
    std::optional<CollectionRequest> samples_request(protocol::ByteView command) const;

    BoardSettings settings_;
    BoardClock clock_;
    FaultPlan faults_;
    protocol::ConfigRecord config_;
};

// The configuration a board starts with: zero record, loopback network
// settings with `port`, channels on with the scenario's DC gains.
protocol::ConfigRecord initial_config(const BoardSettings& settings, int port);

}  // namespace vorna::sim
