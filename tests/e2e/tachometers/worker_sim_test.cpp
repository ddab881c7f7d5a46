// One monitor block against simulated boards over the real protocol.

#include "blocktestsupport.h"

#include <sim/boardgroup.h>
#include <sim/boardsettings.h>
#include <sim/simulatedboard.h>

#include <vorna/link/tavrosocket.h>

#include <memory>

namespace vorna::test {
namespace {

using Kind = BlockRecord::Event::Kind;

class SimulatedBlock : public BlockTest {
protected:
    sim::SimulatedBoard& start_board(int index, double rpm,
                                     std::shared_ptr<sim::BoardGroup> group = nullptr) {
        sim::BoardSettings settings = sim::default_board_settings(index);
        settings.fast = true;
        settings.signal.rpm = rpm;
        boards_.push_back(std::make_unique<sim::SimulatedBoard>(settings, std::move(group)));
        boards_.back()->start();
        return *boards_.back();
    }
    link::TavroSocket& connect(const sim::SimulatedBoard& board) {
        links_.push_back(
            std::make_unique<link::TavroSocket>(QStringLiteral("127.0.0.1"), board.port()));
        links_.back()->connect();
        return *links_.back();
    }

    std::vector<std::unique_ptr<sim::SimulatedBoard>> boards_;
    std::vector<std::unique_ptr<link::TavroSocket>> links_;
};

// Crankshaft markers every 1582 samples from sample 0: edges 0, 1582, ...,
// 20 × 1582 within the examined part; the first edge of the block gives nothing.
constexpr int CRANK_PERIOD = 1582;
constexpr int CRANK_VALUES = LAST_EXAMINED / CRANK_PERIOD;

TEST_F(SimulatedBlock, OneBoardAt1000RpmGivesOneValuePerRevolutionAfterTheFirst) {
    link::TavroSocket& a = connect(start_board(0, 1000));

    const BlockRecord record = run_block({&a, nullptr}, default_tachometers());

    record.expect_end(false);
    const std::vector<double> crank = record.values(0);
    ASSERT_EQ(static_cast<int>(crank.size()), CRANK_VALUES);
    for (const double value : crank) {
        EXPECT_EQ(value, speed(CRANK_PERIOD));
    }
    EXPECT_NEAR(crank.front(), 1000.0126, 1e-4);
    // Tachometer 2 is on side B, which is not in this block.
    EXPECT_EQ(static_cast<int>(record.events.size()), CRANK_VALUES + 1);
    // The link is left open for the next block.
    EXPECT_TRUE(a.is_connected());
}

TEST_F(SimulatedBlock, TwoBoardsEachReportTheirOwnTachometer) {
    const auto group = std::make_shared<sim::BoardGroup>();
    link::TavroSocket& a = connect(start_board(0, 1000, group));
    link::TavroSocket& b = connect(start_board(1, 1000, group));

    const BlockRecord record = run_block({&a, &b}, default_tachometers());

    record.expect_end(false);
    EXPECT_EQ(record.values(0), std::vector<double>(CRANK_VALUES, speed(CRANK_PERIOD)));
    // Side B carries camshaft markers on channel 2, one every second revolution.
    EXPECT_EQ(record.values(2),
              std::vector<double>(LAST_EXAMINED / (2 * CRANK_PERIOD), speed(2 * CRANK_PERIOD)));
    EXPECT_TRUE(record.values(1).empty());
    EXPECT_TRUE(record.values(3).empty());
}

TEST_F(SimulatedBlock, TachometersWithoutAMarkedChannelInTheBlockGiveNothing) {
    link::TavroSocket& a = connect(start_board(0, 1000));
    // Enabled but on side B (not in the block), or disabled on the marked channel.
    const std::vector<TachometerEntry> tachometers = {
        {true, 1, 0}, {false, 0, 0}, {false, 0, 0}, {false, 0, 3}};

    const BlockRecord record = run_block({&a, nullptr}, tachometers);

    record.expect_end(false);
    EXPECT_EQ(record.events.size(), 1U);
}

TEST_F(SimulatedBlock, TwoTachometersOnOneChannelReportOnlyTheLaterOne) {
    link::TavroSocket& a = connect(start_board(0, 1000));
    const std::vector<TachometerEntry> tachometers = {
        {true, 0, 0}, {false, 0, 1}, {true, 0, 0}, {false, 1, 3}};

    const BlockRecord record = run_block({&a, nullptr}, tachometers);

    record.expect_end(false);
    EXPECT_TRUE(record.values(0).empty());
    EXPECT_EQ(record.values(2), std::vector<double>(CRANK_VALUES, speed(CRANK_PERIOD)));
}

TEST_F(SimulatedBlock, ASecondBlockOnTheSameLinkGivesTheSameValues) {
    link::TavroSocket& a = connect(start_board(0, 1000));

    const BlockRecord first = run_block({&a, nullptr}, default_tachometers());
    const BlockRecord second = run_block({&a, nullptr}, default_tachometers());

    first.expect_end(false);
    second.expect_end(false);
    // The first block took exactly its stream off the link, and no edge is
    // carried over: the second starts with an edge that gives no value.
    EXPECT_EQ(second.values(0), first.values(0));
}

}  // namespace
}  // namespace vorna::test
