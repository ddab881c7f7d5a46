/*
 * End-to-end tests of TavroHandler's connection sequence against simulated boards on loopback
 * ports: connect, time sync, configuration read and self-test, side A before side B at each step,
 * then connection_complete and every link closed. SignalRecorder turns each emitted signal into a
 * "name(args)" text, so a whole run is checked as one ordered list. Parameterized suites feed in
 * silent boards, injected board faults and configuration failures, and compare the signals and
 * run-log lines that result. A last test times the gap the handler keeps between closing the links
 * and opening them again.
 */
#include "handlertestsupport.h"

#include <sim/boardsettings.h>

#include <ostream>
#include <string>
#include <vector>

namespace vorna::handler_test {
namespace {

using sim::CommandKind;

// Plain fixture name over HandlerTest, so these tests share its temporary root, run log and board
// cleanup.
class ConnectionSequence : public HandlerTest {};

// Both boards answer, but B reports sensor states and component faults, so its status lists show
// the mapping from board values to reported values.
TEST_F(ConnectionSequence, HealthyPairReportsEveryStepSideAFirstAndClosesTheLinks) {
    sim::BoardSettings a = board_settings(0);
    // Reported as 41.3 in the expected list below, rounded to one decimal.
    a.self_test.temperature = 41.26F;
    sim::BoardSettings b = board_settings(1);
    b.self_test.temperature = 30.0F;
    b.self_test.voltages[5] = 17.5F;  // B's battery differs, and must never be reported
    // In the expected list, state 0 becomes 1 and a nonzero state n becomes -n: {0,1,2,3,0,...}
    // gives [1,-1,-2,-3,1,...].
    b.self_test.sensor_states = {0, 1, 2, 3, 0, 0, 0, 0};
    // Positions 1, 8 and 9 of B's error list come out as -1 while the rest stay 1; with the
    // temperature flag set, B's temperature is reported as 0 with status -1, not 30.
    b.self_test.component_faults[1] = true;  // EEPROM
    b.self_test.component_faults[8] = true;  // VOLTAGE_22V
    b.self_test.component_faults[9] = true;  // TEMPERATURE
    // start_board keeps ownership of the board, so it runs until TearDown stops it.
    const int port_a = start_board(a).port();
    const int port_b = start_board(b).port();

    TavroHandler handler;
    SignalRecorder recorder(handler);
    // Sides are given by index, 0 for A and 1 for B, and that index is the first argument of each
    // per-side signal.
    handler.create_sockets({side_at(port_a), side_at(port_b)});
    // The recorder is checked straight after this call, so every signal of the sequence has
    // reached it by the time the call returns.
    handler.initialize_sockets();

    // Each step runs on A and then on B before the next step starts; A's whole self-test report,
    // battery included, comes before B's, and battery_status carries no side index.
    const QStringList expected = {
        "connection_step(0,1)",
        "connection_step(1,1)",
        "time_sync_step(0,1)",
        "time_sync_step(1,1)",
        "config_receiving_step(0,1)",
        "config_receiving_step(1,1)",
        "sensor_list_status(0,[1,1,1,1,1,1,1,1])",
        "error_list_status(0,[1,1,1,1,1,1,1,1,1,1],1)",
        "temperature_status(0,41.3,1)",
        "battery_status(60,1)",
        "test_information_step(0,1)",
        "sensor_list_status(1,[1,-1,-2,-3,1,1,1,1])",
        "error_list_status(1,[1,-1,1,1,1,1,1,1,-1,-1],1)",
        "temperature_status(1,0,-1)",
        "test_information_step(1,1)",
        "connection_complete()",
    };
    EXPECT_EQ(recorder.texts(), expected);

    // Closed afterwards, and the records the collections need stay with the links.
    EXPECT_FALSE(any_link_open(handler));
    // links() has one slot per side; both sides are enabled here, so neither slot is null.
    for (const link::TavroSocket* link : handler.links()) {
        ASSERT_NE(link, nullptr);
        // Configuration and self-test records stay readable after the links close, because later
        // collections use them.
        EXPECT_TRUE(link->state().configuration.has_value());
        EXPECT_TRUE(link->state().test_information.has_value());
    }

    // Reads the whole run log written in the test's temporary root.
    const std::string log = log_text();
    for (const char* line :
         {"(INFO) [A] Подключение успешно", "(INFO) [B] Подключение успешно",
          "(INFO) [A] Синхронизация времени успешна", "(INFO) [B] Получение конфигурации успешно",
          "(INFO) [B] Получение тестовой информации успешно"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// With both sides disabled there is nothing to open, so connect_sockets reports success and the
// sequence emits only connection_complete.
TEST_F(ConnectionSequence, NoSideEnabledOnlyCompletes) {
    TavroHandler handler;
    SignalRecorder recorder(handler);
    handler.create_sockets({disabled_side(), disabled_side()});
    EXPECT_TRUE(handler.connect_sockets());
    handler.initialize_sockets();
    EXPECT_EQ(recorder.texts(), QStringList{"connection_complete()"});
}

// A second create_sockets call builds new link objects from the new settings and leaves a null
// slot for a disabled side.
TEST_F(ConnectionSequence, CreateSocketsReplacesTheLinksByEnabledSide) {
    TavroHandler handler;
    handler.create_sockets({side_at(2125), side_at(2126)});
    // SocketSettings is brace-initialized as host, port and enabled flag.
    handler.create_sockets({disabled_side(), {QStringLiteral("10.0.0.7"), 2200, true}});
    const acquisition::BoardLinks second = handler.links();
    EXPECT_EQ(second[0], nullptr);
    ASSERT_NE(second[1], nullptr);
    EXPECT_EQ(second[1]->host(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(second[1]->port(), 2200);
    EXPECT_FALSE(second[1]->is_connected());
    // A fresh link object: the records of the old one do not carry over.
    EXPECT_FALSE(second[1]->state().configuration.has_value());
}

// ---- A side whose board does not answer ----

enum class Silence { REFUSED, NEVER_ANSWERS };

// Runs the same test once with a refused port and once with a listener that accepts but never
// answers.
class SilentSide : public HandlerTest, public testing::WithParamInterface<Silence> {};

TEST_P(SilentSide, FailsEveryStepWhileTheOtherSideGoesOn) {
    // A short timeout keeps the NEVER_ANSWERS run quick; TearDown restores the default.
    link::set_socket_timeout(300ms);
    SilentListener listener;
    // A refused port fails at connect, while SilentListener lets the kernel finish the handshake,
    // so the connection step succeeds and only the later steps time out.
    const int silent_port = GetParam() == Silence::REFUSED ? refused_port() : listener.port();
    const int port_b = start_board(board_settings(1)).port();

    TavroHandler handler;
    SignalRecorder recorder(handler);
    handler.create_sockets({side_at(silent_port), side_at(port_b)});
    handler.initialize_sockets();

    // This is the only signal that differs between the two parameters.
    const QString opened =
        GetParam() == Silence::REFUSED ? "connection_step(0,-10)" : "connection_step(0,1)";
    // Side A's time sync fails three times before the sequence goes on; A's failed self-test still
    // gives battery_status(0,-1), and side B passes every step.
    const QStringList expected = {
        opened,
        "connection_step(1,1)",
        "time_sync_step(0,-10)",
        "time_sync_step(0,-10)",
        "time_sync_step(0,-10)",
        "time_sync_step(1,1)",
        "config_receiving_step(0,-10)",
        "config_receiving_step(1,1)",
        "battery_status(0,-1)",
        "test_information_step(0,-10)",
        "test_information_step(1,1)",
        "connection_complete()",
    };
    // texts_of keeps only the named signals, in order, so the status lists from B's self-test are
    // left out of the comparison.
    EXPECT_EQ(recorder.texts_of({"connection_step", "time_sync_step", "config_receiving_step",
                                 "test_information_step", "battery_status", "socket_busy",
                                 "connection_complete"}),
              expected);
    EXPECT_FALSE(any_link_open(handler));
    // Only the refused case logs a connection error, since in the other case the connection itself
    // succeeds.
    if (GetParam() == Silence::REFUSED) {
        EXPECT_NE(log_text().find("(ERROR) [A] Ошибка подключения\n"), std::string::npos);
    }
}

// The name generator gives readable test names instead of parameter indices.
INSTANTIATE_TEST_SUITE_P(Handler, SilentSide,
                         testing::Values(Silence::REFUSED, Silence::NEVER_ANSWERS),
                         [](const testing::TestParamInfo<Silence>& info) {
                             return info.param == Silence::REFUSED ? std::string("Refused")
                                                                   : std::string("NeverAnswers");
                         });

// connect_sockets is used alone here, without the rest of the sequence.
TEST_F(ConnectionSequence, ConnectReportsFalseWhenAnySideFailsAndKeepsTheOthersOpen) {
    const int port_a = start_board(board_settings(0)).port();
    TavroHandler handler;
    SignalRecorder recorder(handler);
    handler.create_sockets({side_at(port_a), side_at(refused_port())});
    // A single failing side makes the result false, but a side that did open stays open until
    // disconnect_sockets.
    EXPECT_FALSE(handler.connect_sockets());
    EXPECT_EQ(recorder.texts(), (QStringList{"connection_step(0,1)", "connection_step(1,-10)"}));
    EXPECT_TRUE(handler.links()[0]->is_connected());
    EXPECT_FALSE(handler.links()[1]->is_connected());
    handler.disconnect_sockets();
    EXPECT_FALSE(any_link_open(handler));
}

// ---- Board faults during the sequence ----

struct FaultCase {
    // Also used as the test name by the suite's name generator and by PrintTo.
    const char* name;
    // Index into the two sides; the other side is left disabled.
    int side;  // the one enabled side
    // Injected into that side's simulated board.
    sim::FaultSettings faults;
    // Compared in order with texts_of over these five signal names.
    QStringList expected;  // clock, configuration, self-test, busy and battery signals
    // Searched for as a substring of the run log.
    const char* log_line;
    // Exact number of times log_line must appear, counted with overlaps by occurrences.
    int log_count;
};

// Test names, not bytes, in failure messages.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

// Builds fault settings holding a single error entry of command, error code and count; in
// ClockFailsOnceThenSucceeds a count of 1 fails the first SYNC1 and lets the retry pass.
sim::FaultSettings error_on(CommandKind command, int code, int times) {
    sim::FaultSettings faults;
    faults.errors.push_back({command, code, times});
    return faults;
}

// As ClockRefusedThreeTimes shows, a refusing clock gives three time_sync_step(0,-1) and the
// sequence still goes on to the configuration.
sim::FaultSettings refusing_clock() {
    sim::FaultSettings faults;
    faults.sync2_fails = true;
    return faults;
}

// A configuration whose CRC does not match gives config_receiving_step -11, unlike the -10 of an
// error frame.
sim::FaultSettings wrong_crc() {
    sim::FaultSettings faults;
    faults.wrong_config_crc = true;
    return faults;
}

// Shared tail for side A cases whose self-test passes: the battery reading, then the successful
// step.
const QStringList SELF_TEST_OK_A = {"battery_status(60,1)", "test_information_step(0,1)"};

// In the cases below that inject error code 101, socket_busy(side,true) comes before the failed
// step.
std::vector<FaultCase> fault_cases() {
    return {
        {"ClockRefusedThreeTimes", 0, refusing_clock(),
         QStringList{"time_sync_step(0,-1)", "time_sync_step(0,-1)", "time_sync_step(0,-1)",
                     "config_receiving_step(0,1)"} +
             SELF_TEST_OK_A,
         "(WARNING) [A] Синхронизация времени неуспешна", 3},
        {"ClockFailsOnceThenSucceeds", 0, error_on(CommandKind::SYNC1, 104, 1),
         QStringList{"time_sync_step(0,-10)", "time_sync_step(0,1)", "config_receiving_step(0,1)"} +
             SELF_TEST_OK_A,
         "(ERROR) [A] Ошибка синхронизации времени\n", 1},
        {"ClockBusyOnce", 0, error_on(CommandKind::SYNC2, 101, 1),
         QStringList{"socket_busy(0,true)", "time_sync_step(0,-10)", "time_sync_step(0,1)",
                     "config_receiving_step(0,1)"} +
             SELF_TEST_OK_A,
         "(ERROR) [A] Ошибка синхронизации времени\n", 1},
        // The link stays open after a CRC mismatch: the self-test runs on it.
        {"ConfigCrcMismatch", 0, wrong_crc(),
         QStringList{"time_sync_step(0,1)", "config_receiving_step(0,-11)"} + SELF_TEST_OK_A,
         "(ERROR) [A] Ошибка CRC конфигурации\nConfig CRC is different\n", 1},
        // The board's own CRC complaint is an error frame, not a mismatch.
        {"ConfigBoardCrcComplaint", 0, error_on(CommandKind::CONFIG_READ, 102, 0),
         QStringList{"time_sync_step(0,1)", "config_receiving_step(0,-10)"} + SELF_TEST_OK_A,
         "(ERROR) [A] Ошибка получения конфигурации\n", 1},
        {"SelfTestBusyOnA",
         0,
         error_on(CommandKind::TEST, 101, 0),
         {"time_sync_step(0,1)", "config_receiving_step(0,1)", "socket_busy(0,true)",
          "battery_status(0,-1)", "test_information_step(0,-10)"},
         "(ERROR) [A] Ошибка получения тестовой информации\n",
         1},
        // Side B's battery is never reported, neither read nor failed.
        {"SelfTestBusyOnB",
         1,
         error_on(CommandKind::TEST, 101, 0),
         {"time_sync_step(1,1)", "config_receiving_step(1,1)", "socket_busy(1,true)",
          "test_information_step(1,-10)"},
         "(ERROR) [B] Ошибка получения тестовой информации\n",
         1},
    };
}

// Parameterized over fault_cases, one test per case name.
class BoardFault : public HandlerTest, public testing::WithParamInterface<FaultCase> {};

// Counts overlapping matches because each search restarts one character after the last hit: "aa"
// is found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A port outside 1-65535 is refused by name rather than taken modulo 65536,
// which would reach whatever listens there: here, a board.
TEST_F(ConnectionSequence, APortOutOfRangeIsRefusedAtTheCheck) {
    // The board listens on port_a, so port_a + 65536 taken modulo 65536 would reach it; 0 and
    // -port_a are also outside 1-65535.
    const int port_a = start_board(board_settings(0)).port();
    for (const int port : {port_a + 65536, 0, -port_a}) {
        // A new handler and recorder per port, so each loop pass sees only its own signals.
        TavroHandler handler;
        SignalRecorder recorder(handler);
        handler.create_sockets({side_at(port), disabled_side()});
        handler.initialize_sockets();
        EXPECT_EQ(recorder.texts_of({"connection_step"}), QStringList{"connection_step(0,-10)"})
            << port;
        EXPECT_FALSE(any_link_open(handler));
    }
    // One range message per rejected port, three in all.
    EXPECT_EQ(occurrences(log_text(), "Порт платы A должен быть от 1 до 65535"), 3u);
}

// Runs the full sequence with only the faulted side enabled and checks its step signals, the
// closing signal, the closed links and the log count.
TEST_P(BoardFault, GivesItsStepSignals) {
    const FaultCase& c = GetParam();
    sim::BoardSettings settings = board_settings(c.side);
    settings.faults = c.faults;
    const int port = start_board(settings).port();

    TavroHandler handler;
    SignalRecorder recorder(handler);
    // Both sides start disabled and only c.side is pointed at the faulted board.
    std::vector<TavroHandler::SocketSettings> sides{disabled_side(), disabled_side()};
    sides[static_cast<std::size_t>(c.side)] = side_at(port);
    handler.create_sockets(sides);
    handler.initialize_sockets();

    EXPECT_EQ(recorder.texts_of({"time_sync_step", "config_receiving_step", "test_information_step",
                                 "socket_busy", "battery_status"}),
              c.expected);
    // connection_complete is the last signal even when a step failed.
    EXPECT_EQ(recorder.texts().last(), "connection_complete()");
    EXPECT_FALSE(any_link_open(handler));
    EXPECT_EQ(occurrences(log_text(), c.log_line), static_cast<std::size_t>(c.log_count));
}

// The case name from FaultCase becomes the test name.
INSTANTIATE_TEST_SUITE_P(Handler, BoardFault, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Which configuration failures close the link ----

struct ConfigCase {
    // Test name, also printed by PrintTo.
    const char* name;
    // Injected into side A's board.
    sim::FaultSettings faults;
    // All signals after the connection, since the recorder is cleared before get_config.
    QStringList expected;
    // Whether side A's link is still connected after get_config.
    bool open_after;
};

void PrintTo(const ConfigCase& c, std::ostream* out) {
    *out << c.name;
}

// Cuts the board's CONFIG_READ reply according to action, either stalling it or hanging up.
sim::FaultSettings cut_config_reply(sim::CutAction action) {
    sim::FaultSettings faults;
    faults.cut = sim::CutFault{CommandKind::CONFIG_READ, 100, action, 0};
    return faults;
}

// Only the stalled reply and the hang-up leave the link closed; a CRC mismatch, an error frame and
// a busy reply all keep it open.
std::vector<ConfigCase> config_cases() {
    return {
        {"Read", {}, {"config_receiving_step(0,1)"}, true},
        {"CrcMismatch", wrong_crc(), {"config_receiving_step(0,-11)"}, true},
        {"ErrorFrame",
         error_on(CommandKind::CONFIG_READ, 104, 0),
         {"config_receiving_step(0,-10)"},
         true},
        {"Busy",
         error_on(CommandKind::CONFIG_READ, 101, 0),
         {"socket_busy(0,true)", "config_receiving_step(0,-10)"},
         true},
        {"ReplyStalls",
         cut_config_reply(sim::CutAction::STALL),
         {"config_receiving_step(0,-10)"},
         false},
        {"BoardHangsUp",
         cut_config_reply(sim::CutAction::DISCONNECT),
         {"config_receiving_step(0,-10)"},
         false},
    };
}

class ConfigFailure : public HandlerTest, public testing::WithParamInterface<ConfigCase> {};

// Calls get_config alone on an opened link to see which failures close it.
TEST_P(ConfigFailure, ClosesTheLinkOnlyAfterATransportFailure) {
    // A short timeout so the stalled reply fails quickly.
    link::set_socket_timeout(300ms);
    sim::BoardSettings settings = board_settings(0);
    settings.faults = GetParam().faults;
    const int port = start_board(settings).port();

    TavroHandler handler;
    SignalRecorder recorder(handler);
    handler.create_sockets({side_at(port), disabled_side()});
    // The sequence is not run, so the link is open only from this call.
    ASSERT_TRUE(handler.connect_sockets());
    // Drops connection_step so that only get_config's signals are compared.
    recorder.clear();
    handler.get_config();
    EXPECT_EQ(recorder.texts(), GetParam().expected);
    EXPECT_EQ(handler.links()[0]->is_connected(), GetParam().open_after);
    // Closes a link left open so that TearDown can stop the board.
    handler.disconnect_sockets();
}

INSTANTIATE_TEST_SUITE_P(Handler, ConfigFailure, testing::ValuesIn(config_cases()),
                         [](const testing::TestParamInfo<ConfigCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The gap between closing and reopening ----

TEST_F(ConnectionSequence, ReopeningWaitsHalfASecondAfterClosingButAFirstOpeningDoesNot) {
    // Only side A is enabled, against one healthy board.
    const int port = start_board(board_settings(0)).port();
    TavroHandler handler;
    handler.create_sockets({side_at(port), disabled_side()});

    // Returns how long one connect_sockets call took, in seconds.
    auto timed_connect = [&] {
        const auto start = Clock::now();
        EXPECT_TRUE(handler.connect_sockets());
        return seconds_between(start, Clock::now());
    };

    // Nothing was closed before, so opening does not wait.
    EXPECT_LT(timed_connect(), 0.1);
    handler.disconnect_sockets();
    // After a close the reopening waits about half a second; 0.45 leaves room for timer slack.
    EXPECT_GE(timed_connect(), 0.45);
    handler.disconnect_sockets();

    // Time already spent since the closing counts towards the gap.
    const auto closed = Clock::now();
    handler.disconnect_sockets();
    QTest::qWait(300);
    // Only the rest of the gap is waited, so the connect takes less than 0.45 s while the total
    // from the close still reaches 0.5 s.
    EXPECT_LT(timed_connect(), 0.45);
    EXPECT_GE(seconds_between(closed, Clock::now()), 0.5);
    handler.disconnect_sockets();
}

}  // namespace
}  // namespace vorna::handler_test
