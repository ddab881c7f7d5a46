#pragma once

#include "boardgroup.h"
#include "boardsettings.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace vorna::sim {

// One simulated board: listens on its loopback address and plays a board
// over the real protocol to one client connection at a time, on a thread of
// its own. Boards that share a group can run synchronised collections.
class SimulatedBoard {
public:
    explicit SimulatedBoard(BoardSettings settings, std::shared_ptr<BoardGroup> group = nullptr);
    ~SimulatedBoard();  // stop()
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    // Binds and starts serving. Throws std::invalid_argument for settings that
    // make no board (a host that is not loopback, signals out of range) and
    // std::runtime_error when the address cannot be bound.
    void start();

    // Closes the connection and the listening socket and joins the thread.
    // Safe to call more than once.
    void stop();

    // The listening port (the one chosen by the system when settings asked for 0).
    int port() const { return port_; }
    const BoardSettings& settings() const { return settings_; }

private:
    void run();
    void wake();
    void log(const std::string& text) const;

    BoardSettings settings_;
    std::shared_ptr<BoardGroup> group_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    int port_ = 0;
    int listener_id_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The loopback host names a board accepts: "127.0.0.1" and "localhost".
bool is_loopback_host(const std::string& host);

}  // namespace vorna::sim
