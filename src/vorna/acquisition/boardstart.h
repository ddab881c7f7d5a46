#pragma once

#include "boardlinks.h"

#include "vorna/link/responses.h"

#include <chrono>
#include <optional>
#include <vector>

namespace vorna::acquisition {

// The boards of a run, side A first: every present entry of the links.
std::vector<int> run_sides(const BoardLinks& links);

// A copy of each present link's state; empty states for absent sides.
// Called on the thread that owns the links, before a run takes them.
BoardStates states_of(const BoardLinks& links);

// The boards' answers to a start: the main board's side (the only one, or
// the master) and each started board's collection reply by side.
struct StartedBoards {
    int main_side = 0;
    std::array<std::optional<link::DataCollectionResponse>, board::SIDE_COUNT> replies;
};

// Starts a collection of 2^power samples on the boards of a run. One board
// gets an unsynchronised command and its reply is read. Two boards: the slave
// (the entry that is not `master_id`) gets its command, then after `gap` the
// master, then after `gap` the slave's reply and the master's reply are read.
// Throws the link's failures, or std::invalid_argument when `master_id` names
// no board.
StartedBoards start_boards(const BoardLinks& links, int number_of_samples_power, int master_id,
                           std::chrono::milliseconds gap = std::chrono::seconds(1));

}  // namespace vorna::acquisition
