#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vorna::sim {

// The boards of one process that can run a synchronised collection together:
// a slave starts when any board of its group has taken a master command
// after the slave's own command.
class BoardGroup {
public:
    using Listener = std::function<void()>;

    // `on_master` is called (from the master's thread) after every master
    // command; returns an id for remove_listener().
    int add_listener(Listener on_master);
    void remove_listener(int id);

    // A board of the group has taken a master command.
    void master_started();

    // How many master commands the group has taken so far.
    std::uint64_t master_count() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, Listener>> listeners_;
    int next_id_ = 0;
    std::uint64_t master_count_ = 0;
};

}  // namespace vorna::sim
