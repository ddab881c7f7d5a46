#pragma once

#include "boardsettings.h"
#include "fixture.h"
#include "loopback.h"
#include "signalrecorder.h"

#include <sim/boardsettings.h>
#include <sim/simulatedboard.h>

#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/link/sockettimeout.h>
#include <vorna/qmlmanagers/connectionmanager.h>

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vorna::managers::test {

using namespace std::chrono_literals;

using vorna::test_support::Event;

// Every signal of a manager in the order of emission (the UI's view of it).
class ManagerRecorder : public vorna::test_support::SignalRecorder {
public:
    explicit ManagerRecorder(ConnectionManager& manager) {
        using M = ConnectionManager;
        watch(manager, &M::setProgress, "setProgress");
        watch(manager, &M::setProgressLabel, "setProgressLabel");
        watch(manager, &M::connectionComplete, "connectionComplete");
        watch(manager, &M::collectionComplete, "collectionComplete");
        watch(manager, &M::disconnected, "disconnected");
        watch(manager, &M::collectionError, "collectionError");
        watch(manager, &M::fileError, "fileError");
        watch(manager, &M::driveError, "driveError");
        watch(manager, &M::connectionResult, "connectionResult");
        watch(manager, &M::syncResult, "syncResult");
        watch(manager, &M::configResult, "configResult");
        watch(manager, &M::testResult, "testResult");
        watch(manager, &M::errorListSet, "errorListSet");
        watch(manager, &M::sensorListSet, "sensorListSet");
        watch(manager, &M::temperatureSet, "temperatureSet");
        watch(manager, &M::batterySet, "batterySet");
        watch(manager, &M::busySet, "busySet");
        watch(manager, &M::tachometerUpdate, "tachometerUpdate");
        watch(manager, &M::tachometersEnded, "tachometersEnded");
        watch(manager, &M::tachometersError, "tachometersError");
        watch(manager, &M::timerEnded, "timerEnded");
    }
};

using vorna::test_support::refused_port;

// Settings objects in a fresh application root and home, simulated boards on
// loopback ports, and config.toml pointed at them.
class ManagerTest : public vorna::testing::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        config::create_settings_objects(root);
        link::set_socket_timeout(1000ms);
    }

    void TearDown() override {
        for (auto& board : boards_) {
            board->stop();
        }
        // Finished runs leave their workers and threads to the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        link::set_socket_timeout(link::DEFAULT_SOCKET_TIMEOUT);
        TempRootTest::TearDown();
    }

    // A simulated board (board `index`'s defaults) on a free loopback port.
    int start_board(int index, const std::function<void(sim::BoardSettings&)>& adjust = {}) {
        sim::BoardSettings settings = sim::default_board_settings(index);
        settings.fast = true;
        if (adjust) {
            adjust(settings);
        }
        boards_.push_back(std::make_unique<sim::SimulatedBoard>(std::move(settings)));
        boards_.back()->start();
        return boards_.back()->port();
    }

    // The boards at these loopback ports (no value: side disabled) and
    // collections of 2^power samples, stored as the UI stores settings.
    static void set_boards(std::optional<int> port_a, std::optional<int> port_b, int power = 16) {
        config::config_file().set_config_parameters(test_support::loopback_board_settings(
            config::config_file().save_path(), port_a, port_b, power));
    }

private:
    std::vector<std::unique_ptr<sim::SimulatedBoard>> boards_;
};

}  // namespace vorna::managers::test
