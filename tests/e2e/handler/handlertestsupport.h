/*
 * Shared fixture and helpers for the handler end-to-end tests. HandlerTest gives each test a
 * temporary application root with its own HOME, a run log and settings objects, starts simulated
 * boards on loopback ports, and in TearDown stops them, runs deferred deletions and restores the
 * socket timeout and HOME. SignalRecorder hooks every handler signal under a short name, and
 * SilentListener gives a port that completes connections but never answers. side_at and
 * disabled_side build the per-side socket settings passed to create_sockets.
 */
#pragma once

#include <sim/boardgroup.h>
#include <sim/boardsettings.h>
#include <sim/simulatedboard.h>

#include "loopback.h"
#include "signalrecorder.h"

#include <vorna/acquisition/tavrohandler.h>
#include <vorna/common/runlog.h>
#include <vorna/config/instances.h>
#include <vorna/link/sockettimeout.h>
#include <vorna/link/tavrosocket.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace vorna::handler_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using acquisition::TavroHandler;

using vorna::test_support::Event;

// Records every signal of a handler, in the order of emission, on the thread
// that receives them (the test's own).
class SignalRecorder : public vorna::test_support::SignalRecorder {
public:
    // Each watch call maps one handler signal to the name used in the recorded texts, such as
    // "connection_step(0,1)".
    explicit SignalRecorder(TavroHandler& handler) {
        using H = TavroHandler;
        watch(handler, &H::connection_step_signal, "connection_step");
        watch(handler, &H::time_sync_step_signal, "time_sync_step");
        watch(handler, &H::config_receiving_step_signal, "config_receiving_step");
        watch(handler, &H::test_information_step_signal, "test_information_step");
        watch(handler, &H::sensor_list_status_signal, "sensor_list_status");
        watch(handler, &H::error_list_status_signal, "error_list_status");
        watch(handler, &H::temperature_status_signal, "temperature_status");
        watch(handler, &H::battery_status_signal, "battery_status");
        watch(handler, &H::socket_busy_signal, "socket_busy");
        watch(handler, &H::connection_complete_signal, "connection_complete");
        watch(handler, &H::socket_disconnected_signal, "socket_disconnected");
        watch(handler, &H::collection_progress_changed_signal, "collection_progress_changed");
        watch(handler, &H::collection_progress_text_changed_signal,
              "collection_progress_text_changed");
        watch(handler, &H::collection_error_signal, "collection_error");
        watch(handler, &H::file_error_signal, "file_error");
        watch(handler, &H::drive_error_signal, "drive_error");
        watch(handler, &H::collection_complete_signal, "collection_complete");
        watch(handler, &H::update_tachometer_signal, "update_tachometer");
        watch(handler, &H::tachometers_error_signal, "tachometers_error");
        watch(handler, &H::tachometer_collection_finished_signal, "tachometer_collection_finished");
    }
};

using vorna::test_support::refused_port;

// A loopback listener that never accepts: the kernel completes the
// connection, but nothing is ever read or answered.
class SilentListener {
public:
    // The zeroed address has port 0, so bind takes a free port from the kernel, and getsockname
    // reads back which one.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // sin_port is in network byte order.
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket resets any connection that was queued on it but never accepted.
    ~SilentListener() { ::close(fd_); }
    // Not copyable, so the descriptor is closed exactly once.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// An enabled side on the loopback address at the given port.
inline TavroHandler::SocketSettings side_at(int port) {
    return {QStringLiteral("127.0.0.1"), port, true};
}
// A disabled side; its host and port only fill the fields.
inline TavroHandler::SocketSettings disabled_side() {
    return {QStringLiteral("127.0.0.1"), 0, false};
}

// Fractional seconds, used for the half-second reconnect gap.
inline double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Settings objects in a fresh application root with its own home directory,
// the run log in that root, simulated boards on loopback ports.
class HandlerTest : public testing::Test {
protected:
    // HOME points into the temporary directory while settings objects are created, and the old
    // value is saved for TearDown.
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        const std::filesystem::path base(temp_.path().toStdString());
        root_ = base / "root";
        const std::filesystem::path home = base / "home";
        std::filesystem::create_directories(root_);
        std::filesystem::create_directories(home);
        const char* old_home = std::getenv("HOME");
        old_home_ = old_home != nullptr ? old_home : "";
        setenv("HOME", home.c_str(), 1);
        // The run log lives under the temporary root, and log_path_ records where it is so
        // log_text can read it.
        log_path_ = log::open_run_log(root_ / "logs", QDateTime::currentDateTime());
        config::create_settings_objects(root_);
        // Two seconds by default; tests that expect timeouts set a shorter value.
        link::set_socket_timeout(2000ms);
    }

    // Boards are stopped first, then deferred deletions of run workers and threads are flushed
    // before the log closes.
    void TearDown() override {
        for (auto& board : boards_) {
            board->stop();
        }
        // Workers and threads of finished runs are deleted through the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Resets the process-wide timeout so that a shortened value does not leak into the next
        // test.
        link::set_socket_timeout(link::DEFAULT_SOCKET_TIMEOUT);
        log::close_run_log();
        // Restores the saved value; when HOME was unset it is set to an empty string.
        setenv("HOME", old_home_.c_str(), 1);
    }

    // Boards are held through unique_ptr, so the returned reference stays valid when boards_
    // grows.
    sim::SimulatedBoard& start_board(sim::BoardSettings settings,
                                     std::shared_ptr<sim::BoardGroup> group = nullptr) {
        auto board = std::make_unique<sim::SimulatedBoard>(std::move(settings), std::move(group));
        board->start();
        boards_.push_back(std::move(board));
        return *boards_.back();
    }

    // fast is passed through to the simulated board's settings; the tachometer tests turn it on.
    static sim::BoardSettings board_settings(int index, bool fast = false) {
        sim::BoardSettings settings = sim::default_board_settings(index);
        settings.fast = fast;
        return settings;
    }

    // Read in binary mode so that the log text is compared byte for byte.
    std::string log_text() const {
        std::ifstream stream(log_path_, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // Null slots belong to disabled sides and are skipped.
    static bool any_link_open(const TavroHandler& handler) {
        for (const link::TavroSocket* link : handler.links()) {
            if (link != nullptr && link->is_connected()) {
                return true;
            }
        }
        return false;
    }

    // Run threads the handler still owns once deferred deletions have run.
    static int live_threads(const TavroHandler& handler) {
        // Flushes deferred deletions first, so finished run threads are not counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return static_cast<int>(handler.findChildren<QThread*>().size());
    }

    std::filesystem::path root_;
    // Removes its directory when the fixture is destroyed.
    QTemporaryDir temp_;
    std::filesystem::path log_path_;
    std::vector<std::unique_ptr<sim::SimulatedBoard>> boards_;

private:
    std::string old_home_;
};

}  // namespace vorna::handler_test
