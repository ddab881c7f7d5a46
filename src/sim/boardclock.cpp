/*
 * Keeps the board's date-time as a base value plus the steady time that has passed since it was
 * set. Each setter replaces the base and the steady reference together, so now() runs on from the
 * new value. The steady source is a function passed in at construction.
 */
#include "boardclock.h"

#include <QTime>

#include <cstdlib>
#include <utility>

namespace vorna::sim {

BoardClock::BoardClock(const QDateTime& initial, SteadyNow steady_now)
    : steady_now_(std::move(steady_now)), base_(initial), base_steady_(steady_now_()) {}

QDateTime BoardClock::now() const {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(steady_now_() - base_steady_);
    return base_.addMSecs(elapsed.count());
}

void BoardClock::set_date_time(const QDateTime& local) {
    const QTime time = local.time();
    // Milliseconds are dropped, so phase 1 sets whole seconds only.
    base_ = QDateTime(local.date(), QTime(time.hour(), time.minute(), time.second()));
    base_steady_ = steady_now_();
}

bool BoardClock::set_seconds(int seconds, int hundredths) {
    if (seconds < 0 || seconds > 59 || hundredths < 0 || hundredths > 99) {
        return false;
    }
    const QDateTime present = now();
    const QTime time = present.time();
    const QDateTime candidate =
        QDateTime(present.date(), QTime(time.hour(), time.minute(), seconds, hundredths * 10));
    QDateTime best = candidate;
    // Example: at 12:01:00.10, receiving 59.98 gives 12:01:59.98, about 60 s off; shifting by -60
    // s gives 12:00:59.98, only 0.12 s off, and that reading wins.
    for (const qint64 shift : {-60, 60}) {
        const QDateTime other = candidate.addSecs(shift);
        if (std::abs(other.msecsTo(present)) < std::abs(best.msecsTo(present))) {
            best = other;
        }
    }
    base_ = best;
    base_steady_ = steady_now_();
    return true;
}

int BoardClock::subsecond_counter(const QDateTime& time) {
    // A millisecond of 0 gives 16383, 500 gives 8191 and 999 gives 16.
    return 16383 - time.time().msec() * 16384 / 1000;
}

}  // namespace vorna::sim
