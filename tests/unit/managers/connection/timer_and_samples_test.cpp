/*
 * Checks how ConnectionManager reports time and sample settings: the text of the remaining time,
 * the period timer that fires once, the order of progress signals against queued events, and the
 * sample size, time and text for each offered power. Each test builds its own manager, with no
 * parent except in the progress test, which gives it the application instance as parent.
 */
#include "managertestsupport.h"

#include <QMetaObject>
#include <QSignalSpy>

namespace vorna::managers::test {
namespace {

// Hours are padded to two digits but never cut: 360000 s is 100 h, so the text grows to
// "100:00:00", and 3600061 s is 1000 h 1 min 1 s.
TEST(RemainingTimeText, PadsEveryFieldToTwoDigitsAndKeepsLongHours) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00:00"},     {59, "00:00:59"},     {60, "00:01:00"},      {3723, "01:02:03"},
        {86399, "23:59:59"}, {359999, "99:59:59"}, {360000, "100:00:00"}, {3600061, "1000:01:01"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(remaining_time_text(seconds), QString::fromLatin1(text)) << seconds;
    }
}

TEST(PeriodTimer, ReportsItsRemainingTimeAndStartsOverWhenStartedAgain) {
    ConnectionManager manager(nullptr);
    EXPECT_EQ(manager.periodTimerRemaining(), "00:00:00");
    EXPECT_EQ(manager.periodTimerRemainingSeconds(), 0);

    // The argument is in milliseconds: 3723000 ms is 3723 s, that is 1 h 2 min 3 s.
    manager.startPeriodTimer(3723000);
    // A second may pass between the start and the reading.
    const int seconds = manager.periodTimerRemainingSeconds();
    EXPECT_TRUE(seconds == 3723 || seconds == 3722) << seconds;
    EXPECT_TRUE(manager.periodTimerRemaining() == "01:02:03" ||
                manager.periodTimerRemaining() == "01:02:02")
        << manager.periodTimerRemaining().toStdString();

    // Starting again replaces the running period rather than adding to it, so only about one
    // minute remains.
    manager.startPeriodTimer(60000);
    EXPECT_GE(manager.periodTimerRemainingSeconds(), 59);
    EXPECT_LE(manager.periodTimerRemainingSeconds(), 60);

    manager.stopPeriodTimer();
    EXPECT_EQ(manager.periodTimerRemaining(), "00:00:00");
    EXPECT_EQ(manager.periodTimerRemainingSeconds(), 0);
}

TEST(PeriodTimer, FiresOnceAndStops) {
    ConnectionManager manager(nullptr);
    QSignalSpy ended(&manager, &ConnectionManager::timerEnded);
    // A 10 ms period, while the spy waits up to ten seconds, so a timer that never fires fails the
    // test instead of hanging it.
    manager.startPeriodTimer(10);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(ended.count(), 1);
    // After firing, the timer reads zero, the same as a timer that was stopped.
    EXPECT_EQ(manager.periodTimerRemainingSeconds(), 0);
}

// Queued work posted before a progress update runs inside it, after the
// signal: the UI redraws while the collection's reports stream in.
TEST(Progress, EachUpdateProcessesPendingEventsAfterItsSignal) {
    ConnectionManager manager(QCoreApplication::instance());
    bool pending_ran = false;
    std::vector<bool> ran_at_signal;
    QObject::connect(&manager, &ConnectionManager::setProgress,
                     [&](int) { ran_at_signal.push_back(pending_ran); });
    QObject::connect(&manager, &ConnectionManager::setProgressLabel,
                     [&](const QString&) { ran_at_signal.push_back(pending_ran); });
    QObject context;

    // Queued on a separate context object, the lambda can only run when events are processed,
    // which must happen inside set_progress.
    QMetaObject::invokeMethod(
        &context, [&] { pending_ran = true; }, Qt::QueuedConnection);
    manager.set_progress(42);
    EXPECT_TRUE(pending_ran);

    pending_ran = false;
    QMetaObject::invokeMethod(
        &context, [&] { pending_ran = true; }, Qt::QueuedConnection);
    manager.set_progress_text(QStringLiteral("Сбор данных"));
    EXPECT_TRUE(pending_ran);

    // Both handlers saw false: the queued lambda ran after each signal was emitted, but still
    // within the same call.
    EXPECT_EQ(ran_at_signal, (std::vector<bool>{false, false}));
}

struct SampleCase {
    int power;
    int size;
    double time;
    const char* text;
};

class Samples : public ManagerTest {};

TEST_F(Samples, SizeTimeAndTextFollowTheSettingsForEveryOfferedPower) {
    const SampleCase cases[] = {
        {10, 1024, 0.04, "0.04"},   {11, 2048, 0.08, "0.08"},    {12, 4096, 0.16, "0.16"},
        {13, 8192, 0.31, "0.31"},   {14, 16384, 0.62, "0.62"},   {15, 32768, 1.24, "1.24"},
        {16, 65536, 2.49, "2.49"},  {17, 131072, 4.97, "4.97"},  {18, 262144, 9.94, "9.94"},
        {19, 524288, 19.9, "19.9"}, {20, 1048576, 39.8, "39.8"}, {21, 2097152, 79.5, "79.5"},
    };
    ConnectionManager manager(nullptr);
    EXPECT_EQ(manager.sampleRate(), 26367.0);
    for (const SampleCase& c : cases) {
        // Each power p gives 2^p samples, and the time is that size over 26367 Hz, rounded: 1024 /
        // 26367 ≈ 0.0388 s gives 0.04, and 2097152 / 26367 ≈ 79.54 s gives 79.5.
        set_boards(std::nullopt, std::nullopt, c.power);
        EXPECT_EQ(manager.sampleSize(), c.size) << c.power;
        // The exact comparison means sampleTime returns the rounded value, not the raw quotient.
        EXPECT_EQ(manager.sampleTime(), c.time) << c.power;
        EXPECT_EQ(manager.sampleTimeString(), QString::fromLatin1(c.text)) << c.power;
    }
}

}  // namespace
}  // namespace vorna::managers::test
