// Monitoring through the handler: blocks one after another until a stop
// request, which takes effect at the end of the running block.

#include "blocktestsupport.h"

#include <sim/boardsettings.h>
#include <sim/simulatedboard.h>

#include <vorna/acquisition/tavrohandler.h>
#include <vorna/link/tavrosocket.h>

#include <memory>

namespace vorna::test {
namespace {

using Kind = BlockRecord::Event::Kind;

class Monitor : public BlockTest {
protected:
    int start_board(const std::function<void(sim::BoardSettings&)>& adjust = {}) {
        sim::BoardSettings settings = sim::default_board_settings(0);
        settings.fast = true;
        if (adjust) {
            adjust(settings);
        }
        board_ = std::make_unique<sim::SimulatedBoard>(settings);
        board_->start();
        return board_->port();
    }

    // Starts monitoring as the UI does and records the handler's signals
    // until monitoring finishes; `on_value` may stop it.
    BlockRecord monitor(acquisition::TavroHandler& handler,
                        const std::function<void(int, double)>& on_value = {}) {
        BlockRecord record;
        QEventLoop loop;
        QObject::connect(&handler, &acquisition::TavroHandler::update_tachometer_signal, &loop,
                         [&](int t, double value) {
                             record.events.push_back({Kind::VALUE, t, value, false});
                             if (on_value) {
                                 on_value(t, value);
                             }
                         });
        QObject::connect(&handler, &acquisition::TavroHandler::tachometers_error_signal, &loop,
                         [&] { record.events.push_back({Kind::ERROR}); });
        QObject::connect(&handler,
                         &acquisition::TavroHandler::tachometer_collection_finished_signal, &loop,
                         [&](bool with_error) {
                             record.events.push_back({Kind::ENDED, -1, 0.0, with_error});
                             loop.quit();
                         });
        QTimer::singleShot(60s, &loop, [&] {
            record.timed_out = true;
            loop.quit();
        });
        handler.create_sockets({{QStringLiteral("127.0.0.1"), board_->port(), true}, {}});
        handler.reset_tachometers();
        handler.collect_tachometers();
        loop.exec();
        return record;
    }

    std::unique_ptr<sim::SimulatedBoard> board_;
};

constexpr int VALUES_PER_BLOCK = LAST_EXAMINED / 1582;

TEST_F(Monitor, AStopRequestTakesEffectAtTheEndOfTheRunningBlock) {
    start_board();
    acquisition::TavroHandler handler;
    int stop_requests = 0;

    // Stop at the first speed of the second block.
    int speeds = 0;
    const BlockRecord record = monitor(handler, [&](int, double value) {
        if (value != 0.0 && ++speeds == VALUES_PER_BLOCK + 1) {
            handler.keep_tachometer_collection = false;
            ++stop_requests;
        }
    });

    record.expect_end(false);
    EXPECT_EQ(stop_requests, 1);
    // The four zeros of the start, then the whole first and second blocks.
    const std::vector<double> values = record.values(0);
    ASSERT_EQ(values.size(), 1 + 2 * static_cast<std::size_t>(VALUES_PER_BLOCK));
    EXPECT_EQ(values.front(), 0.0);
    EXPECT_EQ(std::vector<double>(values.begin() + 1, values.end()),
              std::vector<double>(2 * VALUES_PER_BLOCK, speed(1582)));
    // The last values stay shown: no zeros after a stop.
    EXPECT_EQ(record.events[record.events.size() - 2].value, speed(1582));
    EXPECT_FALSE(handler.links()[0]->is_connected());
}

TEST_F(Monitor, AFailingBlockEndsMonitoringWithTheFailureSequence) {
    start_board([](sim::BoardSettings& settings) {
        settings.faults.cut = sim::CutFault{std::nullopt, 200000, sim::CutAction::DISCONNECT, 0};
    });
    acquisition::TavroHandler handler;

    const BlockRecord record = monitor(handler);

    record.expect_end(true, false);
    EXPECT_FALSE(handler.keep_tachometer_collection);
    EXPECT_FALSE(handler.links()[0]->is_connected());
    // The error, then four zeros, then the end.
    ASSERT_GE(record.events.size(), 6U);
    const auto tail = record.events.end() - 6;
    EXPECT_EQ(tail->kind, Kind::ERROR);
    for (int t = 0; t < 4; ++t) {
        const BlockRecord::Event& zero = *(tail + 1 + t);
        EXPECT_EQ(zero.kind, Kind::VALUE);
        EXPECT_EQ(zero.tachometer, t);
        EXPECT_EQ(zero.value, 0.0);
    }
    EXPECT_TRUE(logged("ERROR", "[A] Ошибка получения данных\n"));
}

}  // namespace
}  // namespace vorna::test
