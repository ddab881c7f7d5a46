/*
 * Covers the tachometer signals of ConnectionManager. getTachometers first zeroes all four
 * displays, then relays live values until stopTachometers ends the run with tachometersEnded. An
 * unreachable board instead ends with collectionError. Two more tests call updateTachometer and
 * tachometerCollectionComplete directly to check rounding and how the end flag is routed. The
 * first two tests need connect_tavro beforehand, because that call makes the links monitoring
 * uses.
 */
#include "managertestsupport.h"

#include <QSignalSpy>

namespace vorna::managers::test {
namespace {

const QStringList FOUR_ZEROS = {"tachometerUpdate(0,0)", "tachometerUpdate(1,0)",
                                "tachometerUpdate(2,0)", "tachometerUpdate(3,0)"};

class Tachometers : public ManagerTest {
protected:
    // Counts tachometerUpdate events with a nonzero value, which excludes the four leading zeros.
    static int live_values(const ManagerRecorder& recorder) {
        int n = 0;
        for (const Event& event : recorder.events()) {
            n += event.name == "tachometerUpdate" && event.args.at(1).toDouble() != 0.0 ? 1 : 0;
        }
        return n;
    }
};

TEST_F(Tachometers, ZeroesAllFourBeforeLiveWholeNumberValuesUntilStopped) {
    set_boards(start_board(0), std::nullopt);
    ConnectionManager manager(QCoreApplication::instance());
    ManagerRecorder recorder(manager);
    // The UI checks the boards first: that makes the links monitoring uses.
    manager.connect_tavro();
    recorder.clear();

    manager.getTachometers();
    // The four zeros and the connection result arrive synchronously inside getTachometers, before
    // any live value.
    EXPECT_EQ(recorder.texts(), FOUR_ZEROS + QStringList{"connectionResult(0,1)"});
    ASSERT_TRUE(ManagerRecorder::wait_until([&] { return live_values(recorder) > 0; }));

    manager.stopTachometers();
    ASSERT_TRUE(ManagerRecorder::wait_until(
        [&] { return recorder.count_named(QStringLiteral("tachometersEnded")) > 0; }));
    EXPECT_EQ(recorder.texts().last(), "tachometersEnded()");
    EXPECT_EQ(recorder.count_named("tachometersError"), 0);
    EXPECT_EQ(recorder.count_named("collectionError"), 0);
    // The board's crankshaft turns at 60 * 26367 / 1582 = 1000.03 rpm: shown whole.
    for (const Event& event : recorder.events()) {
        if (event.name == "tachometerUpdate" && event.args.at(1).toDouble() != 0.0) {
            // Only channel 0 gets live values, and every one of them is 1000.
            EXPECT_EQ(event.text, "tachometerUpdate(0,1000)");
        }
    }
}

TEST_F(Tachometers, ABoardThatCannotBeReachedGivesACollectionErrorAndNoEnd) {
    set_boards(refused_port(), std::nullopt);
    ConnectionManager manager(QCoreApplication::instance());
    ManagerRecorder recorder(manager);
    manager.connect_tavro();
    recorder.clear();

    manager.getTachometers();
    QCoreApplication::processEvents();

    // The failed run reports a collectionError and no tachometersEnded.
    EXPECT_EQ(recorder.texts(),
              FOUR_ZEROS + (QStringList{"connectionResult(0,-10)", "collectionError()"}));
}

TEST(TachometerValues, AreRoundedToWholeNumbersWithTiesToEven) {
    // No parent and no board: updateTachometer emits synchronously, so the spy sees one signal per
    // call.
    ConnectionManager manager(nullptr);
    QSignalSpy spy(&manager, &ConnectionManager::tachometerUpdate);
    // Halves round to even (1234.5 to 1234, 1235.5 to 1236, -3.5 to -4); other values go to the
    // nearest whole number.
    const std::pair<double, double> cases[] = {
        {1234.5, 1234.0}, {1235.5, 1236.0}, {0.5, 0.0},  {2.5, 2.0},        {-2.5, -2.0},
        {-3.5, -4.0},     {7.49, 7.0},      {7.51, 8.0}, {999.999, 1000.0}, {0.0, 0.0},
    };
    for (const auto& [value, shown] : cases) {
        spy.clear();
        manager.updateTachometer(2, value);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy[0][0].toInt(), 2);
        EXPECT_EQ(spy[0][1].toDouble(), shown) << value;
    }
}

TEST(TachometerEnd, TellsAnErrorFromANormalStop) {
    ConnectionManager manager(nullptr);
    QSignalSpy ended(&manager, &ConnectionManager::tachometersEnded);
    QSignalSpy failed(&manager, &ConnectionManager::tachometersError);
    // true marks an error, so only tachometersError fires; false gives only tachometersEnded.
    manager.tachometerCollectionComplete(true);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(failed.count(), 1);
    manager.tachometerCollectionComplete(false);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(failed.count(), 1);
}

}  // namespace
}  // namespace vorna::managers::test
