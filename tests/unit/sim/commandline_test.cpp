/*
 * Checks parse_command_line, which turns the simulator's arguments into a CommandLine or throws
 * UsageError, and resolve_boards, which combines a CommandLine with a BoardScenario into one
 * BoardSettings per board. The command line wins over the scenario for board addresses, rpm and
 * fast, and for the first board's seed. Every board address, from either source, must be on the
 * loopback.
 */
#include <sim/commandline.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorna::sim {
namespace {

// --board may repeat; each address becomes a host and port in the order given.
TEST(CommandLine, ReadsEveryOption) {
    const CommandLine c = parse_command_line(
        {"--board", "127.0.0.1:2125", "--board", "localhost:0", "--rpm", "1500.5", "--fast",
         "--seed", "9", "--scenario", "x.toml", "--max-seconds", "2.5", "--verbose"});
    ASSERT_EQ(c.boards.size(), 2U);
    EXPECT_EQ(c.boards[0], std::make_pair(std::string("127.0.0.1"), 2125));
    EXPECT_EQ(c.boards[1], std::make_pair(std::string("localhost"), 0));
    EXPECT_EQ(c.rpm, 1500.5);
    EXPECT_TRUE(c.fast);
    EXPECT_EQ(c.seed, 9U);
    EXPECT_EQ(c.scenario, "x.toml");
    EXPECT_EQ(c.max_seconds, 2.5);
    EXPECT_TRUE(c.verbose);
    EXPECT_FALSE(c.help);
    EXPECT_TRUE(parse_command_line({"--help"}).help);
}

TEST(CommandLine, RefusesWhatItCannotFollow) {
    const std::vector<std::vector<std::string>> cases{
        {"--board", "10.0.0.5:2125"},  // a real board's network: never
        {"--board", "192.168.101.1:2125"},
        {"--board", "0.0.0.0:2125"},
        {"--board", "127.0.0.1"},
        {"--board"},
        {"--rpm", "fast"},
        {"--rpm", "0"},
        {"--max-seconds", "-1"},
        {"--frobnicate"},
    };
    for (const auto& arguments : cases) {
        EXPECT_THROW(parse_command_line(arguments), UsageError) << arguments.front();
    }
}

TEST(CommandLine, ResolvedBoardsTakeTheCommandLineOverTheScenario) {
    const BoardScenario scenario = BoardScenario::parse(R"(
rpm = 700
[[board]]
address = "127.0.0.1:3000"
seed = 100
[[board]]
address = "127.0.0.1:3001"
[[board]]
)",
                                                        "s.toml");
    CommandLine c = parse_command_line({"--board", "localhost:4000", "--rpm", "1234", "--fast"});
    // Three scenario boards and one --board give three boards: the --board replaces only the first
    // board's address.
    const std::vector<BoardSettings> boards = resolve_boards(c, scenario);
    ASSERT_EQ(boards.size(), 3U);
    EXPECT_EQ(boards[0].host, "localhost");
    EXPECT_EQ(boards[0].port, 4000);
    EXPECT_EQ(boards[1].port, 3001);
    EXPECT_EQ(boards[2].port, 2127);  // no address anywhere: 2125 + index
    for (const BoardSettings& board : boards) {
        EXPECT_DOUBLE_EQ(board.signal.rpm, 1234);
        EXPECT_TRUE(board.fast);
    }
    // The command line gives no seed, so the first board keeps the scenario's 100.
    EXPECT_EQ(boards[0].signal.seed, 100U);

    c = parse_command_line({"--seed", "5"});
    const std::vector<BoardSettings> seeded = resolve_boards(c, scenario);
    // --seed 5 replaces the first board's scenario seed of 100, while the third board, with no
    // seed in the scenario, expects 7.
    EXPECT_EQ(seeded[0].signal.seed, 5U);
    EXPECT_EQ(seeded[2].signal.seed, 7U);

    // With no boards on the command line or in the scenario, one board on DEFAULT_PORT is served.
    const std::vector<BoardSettings> lone = resolve_boards(parse_command_line({}), BoardScenario());
    ASSERT_EQ(lone.size(), 1U);
    EXPECT_EQ(lone[0].port, DEFAULT_PORT);
}

TEST(CommandLine, RefusesAScenarioAddressOffTheLoopback) {
    const BoardScenario scenario =
        BoardScenario::parse("[[board]]\naddress = \"192.168.101.1:2125\"", "s.toml");
    // The loopback rule holds for scenario addresses too, and is enforced when boards are
    // resolved.
    EXPECT_THROW(resolve_boards(parse_command_line({}), scenario), UsageError);
}

}  // namespace
}  // namespace vorna::sim
