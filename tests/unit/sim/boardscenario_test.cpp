/*
 * Checks BoardScenario, which reads per-board settings from a TOML scenario, from a file with load
 * or from text plus a file name with parse. Top-level keys apply to every board, and a [[board]]
 * table overrides them for its own board. A board index past the last table still yields settings:
 * that index's defaults with the top level over them. Any mistake throws ScenarioError whose
 * message names both the key and the file. parse_board_address splits a host:port text into host
 * and port.
 */
#include <sim/boardscenario.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vorna::sim {
namespace {

TEST(BoardScenario, TheDocumentedExampleLoads) {
    // The build passes the path of the shipped example scenario, so that file must keep the values
    // checked below.
    const BoardScenario scenario = BoardScenario::load(VORNA_SIM_EXAMPLE_SCENARIO);
    ASSERT_EQ(scenario.board_count(), 2U);

    const BoardSettings a = scenario.board(0);
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.port, 2125);
    EXPECT_DOUBLE_EQ(a.signal.rpm, 850.0);  // top level
    EXPECT_EQ(a.signal.seed, 7U);
    // dc_gain is given per channel, eight values.
    EXPECT_EQ(a.dc_gain, (std::array<int, 8>{1, 2, 1, 1, 1, 1, 1, 1}));
    EXPECT_DOUBLE_EQ(a.signal.velocity[1], 6.4);  // the worn bearing
    EXPECT_DOUBLE_EQ(a.signal.noise, 0.2);
    EXPECT_EQ(a.initial_clock, QDateTime(QDate(2021, 6, 1), QTime(8, 0)));
    EXPECT_FLOAT_EQ(a.self_test.voltages[5], 15.5F);
    EXPECT_EQ(a.coefficients.board_serial, "01021");
    ASSERT_EQ(a.faults.errors.size(), 1U);
    EXPECT_EQ(a.faults.errors[0].command, CommandKind::TEST);
    EXPECT_EQ(a.faults.errors[0].code, 101);
    EXPECT_EQ(a.faults.errors[0].times, 1);

    const BoardSettings b = scenario.board(1);
    EXPECT_EQ(b.port, 2126);
    // A channel of -1 gives the board no crank marker; the signal generator tests check that no
    // channel carries one.
    EXPECT_EQ(b.signal.crank_channel, -1);
    EXPECT_EQ(b.signal.cam_channel, 2);
    EXPECT_EQ(b.slave_wait, std::chrono::milliseconds(5000));
    EXPECT_TRUE(b.self_test.component_faults[9]);  // TEMPERATURE
    EXPECT_EQ(b.self_test.sensor_states[3], 2);
    // pieces is optional and present only when the scenario sets it.
    ASSERT_TRUE(b.faults.pieces);
    EXPECT_EQ(b.faults.pieces->size, 1000U);
    EXPECT_EQ(b.faults.pieces->delay, std::chrono::milliseconds(20));
    EXPECT_TRUE(b.faults.errors.empty());
}

TEST(BoardScenario, BoardTablesOverrideTheTopLevelAndLaterBoardsKeepTheirDefaults) {
    // The scenario holds one [[board]] table, but board(1) is read below as well.
    const BoardScenario scenario = BoardScenario::parse(R"(
rpm = 900
dc_gain = 3
velocity = 2.5
[faults]
sync2_fails = true
[[board]]
rpm = 1200.5
fast = true
velocity = [1, 2, 3, 4, 5, 6, 7, 8.5]
coefficient = 98.1
[board.faults]
wrong_config_crc = true
cut = { on = "config_read", after_bytes = 100, action = "stall", times = 2 }
)",
                                                        "s.toml");
    const BoardSettings first = scenario.board(0);
    EXPECT_DOUBLE_EQ(first.signal.rpm, 1200.5);
    EXPECT_TRUE(first.fast);
    // A single dc_gain number at the top level fills all eight channels, and the board table,
    // which lacks dc_gain, keeps that.
    EXPECT_EQ(first.dc_gain, (std::array<int, 8>{3, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(first.signal.velocity, (std::array<double, 8>{1, 2, 3, 4, 5, 6, 7, 8.5}));
    EXPECT_DOUBLE_EQ(first.signal.coefficient, 98.1);
    EXPECT_TRUE(first.faults.sync2_fails);  // from the top level
    EXPECT_TRUE(first.faults.wrong_config_crc);
    ASSERT_TRUE(first.faults.cut);
    // The cut's "on" key lands in reply, with the string "config_read" read as
    // CommandKind::CONFIG_READ.
    EXPECT_EQ(first.faults.cut->reply, CommandKind::CONFIG_READ);
    EXPECT_EQ(first.faults.cut->after_bytes, 100U);
    EXPECT_EQ(first.faults.cut->action, CutAction::STALL);
    EXPECT_EQ(first.faults.cut->times, 2);

    // No table for the second board: top level over its own defaults.
    const BoardSettings second = scenario.board(1);
    // Defaults are chosen by index: board 1 is named "B".
    EXPECT_EQ(second.name, "B");
    EXPECT_DOUBLE_EQ(second.signal.rpm, 900);
    EXPECT_FALSE(second.fast);
    // Nothing in the scenario sets cam_channel, so 2 is board 1's default.
    EXPECT_EQ(second.signal.cam_channel, 2);
    // A single velocity number fills all eight channels, the same as dc_gain.
    EXPECT_EQ(second.signal.velocity,
              (std::array<double, 8>{2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5}));
    // 707.0 is the default coefficient when no level sets one.
    EXPECT_DOUBLE_EQ(second.signal.coefficient, 707.0);
    EXPECT_TRUE(second.faults.sync2_fails);
    EXPECT_FALSE(second.faults.wrong_config_crc);
}

struct BadScenario {
    const char* text;
    const char* named;  // what the message must name
    friend void PrintTo(const BadScenario& c, std::ostream* out) { *out << c.named; }
};

class BoardScenarioRefuses : public testing::TestWithParam<BadScenario> {};

// The message must name both the offending key and the file name given to parse.
TEST_P(BoardScenarioRefuses, NamingTheKey) {
    try {
        BoardScenario::parse(GetParam().text, "bad.toml");
        FAIL() << "accepted";
    } catch (const ScenarioError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().named), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("bad.toml"), std::string::npos) << e.what();
    }
}

// Misspelt keys, wrong types, out-of-range values, keys only a [[board]] table may hold (address,
// name), bad enum strings and broken TOML; "board 2: dc_gain" shows boards are counted from 1 in
// messages. Broken TOML has no key, so only the file name is checked there.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, BoardScenarioRefuses,
    testing::Values(
        BadScenario{"rmp = 1000", "rmp"}, BadScenario{"rpm = \"fast\"", "rpm"},
        BadScenario{"[[board]]\ncrank_channel = 8", "board 1: crank_channel"},
        BadScenario{"[[board]]\n[[board]]\ndc_gain = [1, 2]", "board 2: dc_gain"},
        BadScenario{"dc_gain = 256", "dc_gain"}, BadScenario{"velocity = [1.0, 2.0]", "velocity"},
        BadScenario{"velocity = -1.0", "velocity"}, BadScenario{"noise = -0.1", "noise"},
        BadScenario{"coefficient = 0", "coefficient"},
        BadScenario{"address = \"127.0.0.1:2125\"", "address"},  // boards only
        BadScenario{"name = \"X\"", "name"},
        BadScenario{"[[board]]\naddress = \"127.0.0.1\"", "address"},
        BadScenario{"[self_test]\nmc_id = \"123456789012\"", "self_test.mc_id"},
        BadScenario{"[self_test]\ncomponent_faults = [\"FLUX\"]", "component_faults"},
        BadScenario{"[self_test]\nsensor_states = [0,0,0,4,0,0,0,0]", "sensor_states"},
        BadScenario{"[coefficients]\nac = [1.0]", "coefficients.ac"},
        BadScenario{"[faults]\nerrors = [{ command = \"reboot\", code = 101 }]",
                    "errors[0].command"},
        BadScenario{"[faults]\nerrors = [{ command = \"test\", code = 300 }]", "errors[0].code"},
        BadScenario{"[faults]\ncut = { action = \"explode\" }", "cut.action"},
        BadScenario{"[faults]\npieces = { size = 0 }", "pieces.size"},
        BadScenario{"initial_clock = \"yesterday\"", "initial_clock"},
        BadScenario{"rpm = [", "bad.toml"}));  // not TOML at all

// Port 0 is accepted; a missing host or port, a port past 65535 or a non-digit port throws
// std::invalid_argument.
TEST(BoardAddress, SplitsHostAndPort) {
    EXPECT_EQ(parse_board_address("127.0.0.1:2125"),
              std::make_pair(std::string("127.0.0.1"), 2125));
    EXPECT_EQ(parse_board_address("localhost:0"), std::make_pair(std::string("localhost"), 0));
    for (const char* bad : {"127.0.0.1", ":2125", "127.0.0.1:", "127.0.0.1:65536", "h:12a"}) {
        EXPECT_THROW(parse_board_address(bad), std::invalid_argument) << bad;
    }
}

}  // namespace
}  // namespace vorna::sim
