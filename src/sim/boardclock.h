#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

namespace vorna::sim {

// A board's real-time clock: a date-time that runs with the host's steady
// clock from the moment it was last set. Phase 1 of the clock setting sets
// it to the second; phase 2 sets the seconds and hundredths within the
// current minute.
class BoardClock {
public:
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    explicit BoardClock(
        const QDateTime& initial,
        SteadyNow steady_now = [] { return std::chrono::steady_clock::now(); });

    // The board's present date-time, to the millisecond.
    QDateTime now() const;

    // Phase 1: the date-time to the second.
    void set_date_time(const QDateTime& local);

    // Phase 2: seconds 0..59 and hundredths 0..99. The minute stays the
    // board's, except that the reading nearest to the board's present time
    // wins, so 00.05 received at 59.90 moves into the next minute. Returns
    // false, leaving the clock as it was, for values outside those ranges.
    bool set_seconds(int seconds, int hundredths);

    // The board's clock has been set by both phases at least once.
    bool synchronised() const { return synchronised_; }
    void mark_synchronised() { synchronised_ = true; }

    // The sub-second counter of the replies: counts down from 16383 through
    // each second.
    static int subsecond_counter(const QDateTime& time);

private:
    SteadyNow steady_now_;
    QDateTime base_;
    std::chrono::steady_clock::time_point base_steady_;
    bool synchronised_ = false;
};

}  // namespace vorna::sim
