#pragma once

#include "boardlinks.h"

#include <chrono>
#include <vector>

namespace vorna::api {

// The boards of a run, side A first: every present entry of the links.
std::vector<int> run_sides(const BoardLinks& links);

// Starts a collection of 2^power samples on the boards of a run. One board
// gets an unsynchronised command and its reply is read. Two boards: the slave
// (the entry that is not `master_id`) gets its command, then after `gap` the
// master, then after `gap` the slave's reply and the master's reply are read.
// Returns the side of the main board (the only one, or the master). Throws
// the link's failures, or std::invalid_argument when `master_id` names no board.
int start_boards(const BoardLinks& links, int number_of_samples_power, int master_id,
                 std::chrono::milliseconds gap = std::chrono::seconds(1));

}  // namespace vorna::api
