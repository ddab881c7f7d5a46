/*
 * Tests of tachometer monitoring on one simulated board: start_monitoring resets the shown values
 * to four zeros and starts collection, which connects and then reads block after block while
 * keep_tachometer_collection stays true. Blocks go on until the flag is cleared, a block fails or
 * the board is lost, and each run ends with tachometer_collection_finished, with no link open and
 * no run thread left. speeds_of counts the nonzero values given for one tachometer, and
 * open_at_finish records link state at that last signal.
 */
#include "handlertestsupport.h"

#include <vorna/config/configfile.h>
#include <vorna/config/tachometerspresetsfile.h>

#include <memory>
#include <optional>

namespace vorna::handler_test {
namespace {

// The first simulated board carries crankshaft markers on channel 0 at
// 1000 rpm: a rising edge every round(26367 * 60 / 1000) = 1582 samples.
constexpr double EXPECTED_SPEED = 60.0 * 26367 / 1582;
// A block examines fewer than 2^15 samples, so it yields at most this many values.
constexpr int MAX_VALUES_PER_BLOCK = 32768 / 1582 + 1;

// The reset emits a zero value for each of the four tachometers, indices 0 to 3.
const QStringList FOUR_ZEROS = {"update_tachometer(0,0)", "update_tachometer(1,0)",
                                "update_tachometer(2,0)", "update_tachometer(3,0)"};

class TachometerRun : public HandlerTest {
protected:
    // Starts monitoring as the Connection manager does.
    static void start_monitoring(TavroHandler& handler) {
        // The reset comes first, so the four zeros are recorded before the connection step.
        handler.reset_tachometers();
        handler.collect_tachometers();
    }

    // Zero values come from resets, so only nonzero values count as measured speeds.
    static int speeds_of(const SignalRecorder& recorder, int tachometer) {
        int n = 0;
        for (const Event& event : recorder.events()) {
            n += event.name == "update_tachometer" && event.args.at(0).toInt() == tachometer &&
                         event.args.at(1).toDouble() != 0.0
                     ? 1
                     : 0;
        }
        return n;
    }

    // Whether any link was open when monitoring reported its end.
    static std::shared_ptr<std::optional<bool>> open_at_finish(TavroHandler& handler) {
        // Shared so the flag outlives this function and is set by the lambda when the finish
        // signal arrives.
        auto seen = std::make_shared<std::optional<bool>>();
        QObject::connect(&handler, &TavroHandler::tachometer_collection_finished_signal, &handler,
                         [seen, &handler](bool) { *seen = any_link_open(handler); });
        return seen;
    }

    // Index of the preset currently chosen in the configuration file.
    static int active_preset() { return config::config_file().tachometer_preset(); }
};

TEST_F(TachometerRun, BlocksFollowOnTheOpenLinksUntilAStopTakesEffectAtABlocksEnd) {
    // A fast board, so that blocks follow each other quickly.
    const int port = start_board(board_settings(0, true)).port();
    TavroHandler handler;
    SignalRecorder recorder(handler);
    const auto open_at_end = open_at_finish(handler);
    handler.create_sockets({side_at(port), disabled_side()});

    start_monitoring(handler);
    // By the time start_monitoring returns, the links are open and blocks keep running.
    EXPECT_EQ(recorder.texts(), FOUR_ZEROS + QStringList{"connection_step(0,1)"});
    EXPECT_TRUE(handler.keep_tachometer_collection);

    // More values than one block can give: a second block has run.
    ASSERT_TRUE(
        recorder.wait_until([&] { return speeds_of(recorder, 0) > MAX_VALUES_PER_BLOCK; }, 60s));

    // The preset is read for every block: moving the crankshaft tachometer
    // to index 1 shows in the values of a later block.
    config::TachometerPreset preset = config::tachometer_presets_file().get_preset(active_preset());
    // Disables tachometer 0 and gives tachometer 1 the same settings; it must then start giving
    // values.
    preset.tachometers[0].enabled = false;
    preset.tachometers[1] = {true, 0, 0};
    ASSERT_TRUE(config::tachometer_presets_file().edit_preset(active_preset(), preset));
    ASSERT_TRUE(recorder.wait_until([&] { return speeds_of(recorder, 1) > 0; }, 60s));

    // Takes effect only at the end of the current block.
    handler.keep_tachometer_collection = false;
    ASSERT_TRUE(recorder.wait_for("tachometer_collection_finished(false)"));

    EXPECT_EQ(recorder.texts().last(), "tachometer_collection_finished(false)");
    EXPECT_EQ(recorder.count_named("connection_step"), 1);
    EXPECT_EQ(recorder.count_named("tachometers_error"), 0);
    EXPECT_EQ(recorder.count_named("collection_error"), 0);
    // The shown values are not reset at the end; the only zeros are the start's.
    int zeros = 0;
    for (const Event& event : recorder.events()) {
        if (event.name != "update_tachometer") {
            continue;
        }
        const double value = event.args.at(1).toDouble();
        if (value == 0.0) {
            ++zeros;
        } else {
            EXPECT_NEAR(value, EXPECTED_SPEED, 0.01);
        }
    }
    // The four zeros from start_monitoring; the stop adds none.
    EXPECT_EQ(zeros, 4);
    // The links are already closed when the finish signal is emitted.
    EXPECT_EQ(*open_at_end, std::optional<bool>(false));
    EXPECT_FALSE(handler.keep_tachometer_collection);
    EXPECT_EQ(live_threads(handler), 0);
}

TEST_F(TachometerRun, AFailingBlockEndsMonitoringAndTheNextStartReconnects) {
    sim::BoardSettings settings = board_settings(0, true);
    // Only the first SAMPLES request fails, so the next run gets its blocks.
    settings.faults.errors.push_back({sim::CommandKind::SAMPLES, 104, 1});
    const int port = start_board(settings).port();
    TavroHandler handler;
    SignalRecorder recorder(handler);
    const auto open_at_end = open_at_finish(handler);
    handler.create_sockets({side_at(port), disabled_side()});

    start_monitoring(handler);
    ASSERT_TRUE(recorder.wait_for("tachometer_collection_finished(true)"));
    // A failed block reports the error, resets the values to zero and finishes with true.
    const QStringList expected = FOUR_ZEROS +
                                 QStringList{"connection_step(0,1)", "tachometers_error()"} +
                                 FOUR_ZEROS + QStringList{"tachometer_collection_finished(true)"};
    EXPECT_EQ(recorder.texts(), expected);
    EXPECT_FALSE(handler.keep_tachometer_collection);
    EXPECT_EQ(*open_at_end, std::optional<bool>(false));

    // The board answers the next start: monitoring opens the links afresh,
    // after the gap since the failure closed them.
    const auto failed_at = recorder.events().back().at;
    recorder.clear();
    // The links were closed by the failure, so this start reconnects, waiting out the gap first.
    handler.collect_tachometers();
    ASSERT_EQ(recorder.texts(), QStringList{"connection_step(0,1)"});
    // 0.45 rather than 0.5 leaves room for timer slack.
    EXPECT_GE(seconds_between(failed_at, recorder.events().front().at), 0.45);
    ASSERT_TRUE(recorder.wait_until([&] { return speeds_of(recorder, 0) > 0; }));
    handler.keep_tachometer_collection = false;
    ASSERT_TRUE(recorder.wait_for("tachometer_collection_finished(false)"));
    EXPECT_FALSE(any_link_open(handler));
    EXPECT_EQ(live_threads(handler), 0);
}

TEST_F(TachometerRun, ABoardLostDuringMonitoringGivesTheFailureSequence) {
    // A shorter timeout so that the lost board is noticed quickly.
    link::set_socket_timeout(500ms);
    sim::SimulatedBoard& board = start_board(board_settings(0, true));
    TavroHandler handler;
    SignalRecorder recorder(handler);
    const auto open_at_end = open_at_finish(handler);
    handler.create_sockets({side_at(board.port()), disabled_side()});

    start_monitoring(handler);
    ASSERT_TRUE(recorder.wait_until([&] { return speeds_of(recorder, 0) > 0; }));
    // Stopping the board in the middle of monitoring makes the running block fail.
    board.stop();
    ASSERT_TRUE(recorder.wait_for("tachometer_collection_finished(true)"));

    const QStringList texts = recorder.texts();
    const int error_at = recorder.index_of("tachometers_error()");
    ASSERT_GE(error_at, 0);
    // After the error come only the four zeros and the finish signal.
    EXPECT_EQ(texts.mid(error_at), QStringList{"tachometers_error()"} + FOUR_ZEROS +
                                       QStringList{"tachometer_collection_finished(true)"});
    // No reconnect is tried after the board is lost.
    EXPECT_EQ(recorder.count_named("connection_step"), 1);
    EXPECT_FALSE(handler.keep_tachometer_collection);
    EXPECT_EQ(*open_at_end, std::optional<bool>(false));
    EXPECT_EQ(live_threads(handler), 0);
}

}  // namespace
}  // namespace vorna::handler_test
