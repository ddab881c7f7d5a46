/*
 * Checks BoardClock, a simulated board's clock that runs on from an initial date-time by a
 * steady-clock source it is handed. The fixture's make passes a source that returns a fixed base
 * plus elapsed_, so a test moves time by changing elapsed_ after the clock is built. Phase one
 * (set_date_time) and phase two (set_seconds) each set the clock, and later readings run on from
 * that instant. The static subsecond_counter turns the millisecond within a second into a count
 * that falls as the second goes by.
 */
#include <sim/boardclock.h>

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

namespace vorna::sim {
namespace {

using namespace std::chrono_literals;

class BoardClockTest : public testing::Test {
protected:
    // The source captures this and reads elapsed_ on every call, so the fixture must outlive any
    // clock it makes.
    BoardClock make(const QDateTime& initial) {
        return BoardClock(initial,
                          [this] { return std::chrono::steady_clock::time_point(1h) + elapsed_; });
    }
    // Starts at zero, so right after make the clock shows exactly its initial time.
    std::chrono::milliseconds elapsed_{0};
};

TEST_F(BoardClockTest, RunsFromItsInitialTime) {
    BoardClock clock = make(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    // 61250 ms after midnight is 0:01:01.250, which now() must show because nothing has set the
    // clock.
    elapsed_ = 61250ms;
    EXPECT_EQ(clock.now(), QDateTime(QDate(2020, 1, 1), QTime(0, 1, 1, 250)));
    EXPECT_FALSE(clock.synchronised());
}

TEST_F(BoardClockTest, PhaseOneSetsTheSecondAndRunsOnFromThere) {
    BoardClock clock = make(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    elapsed_ = 5000ms;
    // Set after 5 s of running; from here the clock counts from this instant, not from its initial
    // time.
    clock.set_date_time(QDateTime(QDate(2024, 3, 15), QTime(21, 7, 5, 730)));
    EXPECT_EQ(clock.now(), QDateTime(QDate(2024, 3, 15), QTime(21, 7, 5)));  // fraction dropped
    elapsed_ += 1500ms;
    // 1.5 s after the setting: 21:07:05 + 1.5 s = 21:07:06.500, so the 5 s run before the setting
    // are not added.
    EXPECT_EQ(clock.now(), QDateTime(QDate(2024, 3, 15), QTime(21, 7, 6, 500)));
}

// The board's own time, the seconds and hundredths a phase-two reading carries, and the date-time
// the clock must show afterwards.
struct PhaseTwoCase {
    QTime board;  // the board's time when phase 2 arrives
    int seconds;
    int hundredths;
    QDateTime expected;
    friend void PrintTo(const PhaseTwoCase& c, std::ostream* out) {
        *out << c.board.toString(QStringLiteral("HH:mm:ss.zzz")).toStdString() << " + " << c.seconds
             << "." << c.hundredths;
    }
};

class BoardClockPhaseTwo : public BoardClockTest,
                           public testing::WithParamInterface<PhaseTwoCase> {};

TEST_P(BoardClockPhaseTwo, TakesTheReadingNearestToItsOwnTime) {
    const PhaseTwoCase c = GetParam();
    // elapsed_ stays zero here, so now() shows only what set_seconds made of the reading.
    BoardClock clock = make(QDateTime(QDate(2024, 12, 31), c.board));
    ASSERT_TRUE(clock.set_seconds(c.seconds, c.hundredths));
    EXPECT_EQ(clock.now(), c.expected);
}

// Phase two keeps the nearest candidate: at 10:16:00.200 a reading of 59.80 gives 10:15:59.800,
// 0.4 s back, not 10:16:59.800; at 23:59:59.900 a reading of 0.05 gives the next day's
// 00:00:00.050, 0.15 s ahead.
INSTANTIATE_TEST_SUITE_P(Readings, BoardClockPhaseTwo,
                         testing::Values(
                             // Within the minute.
                             PhaseTwoCase{QTime(10, 15, 37), 37, 99,
                                          QDateTime(QDate(2024, 12, 31), QTime(10, 15, 37, 990))},
                             // The host's second has turned into the next minute, and the next day.
                             PhaseTwoCase{QTime(23, 59, 59, 900), 0, 5,
                                          QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 50))},
                             // The board runs a little ahead, past the turn of the minute.
                             PhaseTwoCase{QTime(10, 16, 0, 200), 59, 80,
                                          QDateTime(QDate(2024, 12, 31), QTime(10, 15, 59, 800))}));

// Seconds outside 0 to 59 or hundredths outside 0 to 99 return false, and the clock keeps its
// initial time.
TEST_F(BoardClockTest, PhaseTwoRefusesValuesThatAreNoTime) {
    const QDateTime initial(QDate(2024, 1, 2), QTime(3, 4, 5));
    BoardClock clock = make(initial);
    EXPECT_FALSE(clock.set_seconds(60, 0));
    EXPECT_FALSE(clock.set_seconds(10, 100));
    EXPECT_FALSE(clock.set_seconds(-1, 0));
    EXPECT_EQ(clock.now(), initial);
}

TEST(BoardClockCounter, CountsDownThroughTheSecond) {
    const QDate day(2024, 1, 1);
    // The count is 16383 at the start of a second, halves to 8191 at 500 ms and is 16 at 999 ms.
    EXPECT_EQ(BoardClock::subsecond_counter(QDateTime(day, QTime(1, 2, 3, 0))), 16383);
    EXPECT_EQ(BoardClock::subsecond_counter(QDateTime(day, QTime(1, 2, 3, 500))), 8191);
    EXPECT_EQ(BoardClock::subsecond_counter(QDateTime(day, QTime(1, 2, 3, 999))), 16);
}

}  // namespace
}  // namespace vorna::sim
