#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace vorna::cli {

// While it lives, SIGTERM and SIGINT do not end the process: the first one
// calls `on_stop` (on a thread of its own, so it may lock and wait), and the
// command winds down in its own time. The handlers before are put back at
// the end.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> on_stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A signal came.
    bool received() const { return received_.load(); }

private:
    std::function<void()> on_stop_;
    std::atomic<bool> received_{false};
    std::thread waiter_;
};

}  // namespace vorna::cli
