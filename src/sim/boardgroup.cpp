#include "boardgroup.h"

#include <algorithm>
#include <utility>

namespace vorna::sim {

int BoardGroup::add_listener(Listener on_master) {
    const std::lock_guard lock(mutex_);
    listeners_.emplace_back(next_id_, std::move(on_master));
    return next_id_++;
}

void BoardGroup::remove_listener(int id) {
    const std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void BoardGroup::master_started() {
    const std::lock_guard lock(mutex_);
    ++master_count_;
    // Listeners only wake their board's loop; calling them under the lock
    // keeps a board from being removed while it is woken.
    for (const auto& entry : listeners_) {
        entry.second();
    }
}

std::uint64_t BoardGroup::master_count() const {
    const std::lock_guard lock(mutex_);
    return master_count_;
}

}  // namespace vorna::sim
