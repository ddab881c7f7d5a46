/*
 * Turns a run's side-indexed links into the list of present sides, a copy of their states, and a
 * started collection. start_boards picks its path from run_sides, so the number of non-null
 * entries decides between the one-board and two-board starts. Replies are stored at the same side
 * index as the links.
 */
#include "boardstart.h"

#include "vorna/link/tavrosocket.h"

#include <stdexcept>
#include <string>
#include <thread>

namespace vorna::acquisition {

std::vector<int> run_sides(const BoardLinks& links) {
    std::vector<int> sides;
    for (int side = 0; side < static_cast<int>(links.size()); ++side) {
        if (links[side] != nullptr) {
            sides.push_back(side);
        }
    }
    return sides;
}

BoardStates states_of(const BoardLinks& links) {
    BoardStates states;
    for (const int side : run_sides(links)) {
        states[side] = links[side]->state();
    }
    return states;
}

StartedBoards start_boards(const BoardLinks& links, int number_of_samples_power, int master_id,
                           std::chrono::milliseconds gap) {
    const std::vector<int> sides = run_sides(links);
    StartedBoards started;
    // A lone board gets no synchronisation flags, whichever side it is on, and master_id is never
    // checked on this path.
    if (sides.size() == 1) {
        const int side = sides.front();
        link::TavroSocket& board = *links[side];
        board.send_data_collection_command(number_of_samples_power, false, false, false);
        started.replies[side] = board.receive_data_collection_reply();
        started.main_side = side;
        return started;
    }
    // Reached with no present side, or with more than two, and throws.
    if (sides.size() != 2) {
        throw std::invalid_argument("no board to start");
    }
    if (master_id < 0 || master_id >= static_cast<int>(links.size()) ||
        links[master_id] == nullptr) {
        throw std::invalid_argument("master_id " + std::to_string(master_id) + " names no board");
    }
    // With two boards the slave is the other index: master_id 1 gives slave 0.
    const int slave_id = 1 - master_id;
    link::TavroSocket& master = *links[master_id];
    link::TavroSocket& slave = *links[slave_id];
    // The slave's command goes out first. Both replies are read only after both commands have been
    // sent, with `gap` after each step.
    slave.send_data_collection_command(number_of_samples_power, true, false, true);
    std::this_thread::sleep_for(gap);
    master.send_data_collection_command(number_of_samples_power, true, true, false);
    std::this_thread::sleep_for(gap);
    started.replies[slave_id] = slave.receive_data_collection_reply();
    started.replies[master_id] = master.receive_data_collection_reply();
    started.main_side = master_id;
    return started;
}

}  // namespace vorna::acquisition
