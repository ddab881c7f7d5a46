/*
 * Starts data collection on the one or two boards whose links are present. A lone board gets an
 * unsynchronised command and its reply is read at once. With two boards, both commands are sent
 * before either reply is read, the slave's command goes first, and each step is separated by a
 * sleep of gap.
 */
#include "boardstart.h"

#include "tavrosocket.h"

#include <stdexcept>
#include <string>
#include <thread>

namespace vorna::api {

std::vector<int> run_sides(const BoardLinks& links) {
    std::vector<int> sides;
    for (int side = 0; side < static_cast<int>(links.size()); ++side) {
        // Sides are taken in index order, so side A comes first when both are present.
        if (links[side] != nullptr) {
            sides.push_back(side);
        }
    }
    return sides;
}

int start_boards(const BoardLinks& links, int number_of_samples_power, int master_id,
                 std::chrono::milliseconds gap) {
    const std::vector<int> sides = run_sides(links);
    if (sides.size() == 1) {
        TavroSocket& board = *links[sides.front()];
        board.send_data_collection_command(number_of_samples_power, false, false, false);
        board.receive_data_collection_reply();
        return sides.front();
    }
    // This is reached only when both links are null.
    if (sides.size() != 2) {
        throw std::invalid_argument("no board to start");
    }
    // master_id must index a present link. Once both links are present, 1 - master_id is always
    // the other board.
    if (master_id < 0 || master_id >= static_cast<int>(links.size()) ||
        links[master_id] == nullptr) {
        throw std::invalid_argument("master_id " + std::to_string(master_id) + " names no board");
    }
    TavroSocket& master = *links[master_id];
    TavroSocket& slave = *links[1 - master_id];
    // The two commands differ only in their last two flags, which the slave and the master take in
    // opposite settings.
    slave.send_data_collection_command(number_of_samples_power, true, false, true);
    std::this_thread::sleep_for(gap);
    master.send_data_collection_command(number_of_samples_power, true, true, false);
    std::this_thread::sleep_for(gap);
    slave.receive_data_collection_reply();
    master.receive_data_collection_reply();
    return master_id;
}

}  // namespace vorna::api
