// AnalysisManager: results arrive as signals from the worker thread, a newer
// request answers instead of an older one, and files that cannot be
// analysed give the operator a text.

#include "config/fixture.h"

#include <vorna/config/configfile.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/qmlmanagers/analysismanager.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace vorna::managers::test {
namespace {

using config::ConfigFile;
using hdf::HDFFile;

// All generated channels and the tachometer use this rate.
constexpr int RATE = ConfigFile::DEFAULT_SAMPLE_RATE;
// Samples per revolution: the third order then falls on bin 24 of a
// 16384-sample block, so the spectrum reads its amplitude without scalloping.
constexpr std::uint32_t REVOLUTION = 2048;
constexpr int ORDER = 3;
// One revolution every 2048 samples, so the third order sits at 3 × RATE / 2048 Hz.
constexpr double SHAFT_HZ = static_cast<double>(RATE) / REVOLUTION;
// Bounds each wait for a signal from the worker thread.
constexpr int WAIT_MS = 20'000;

// Channel n (1..16) carries a sine of the third shaft order with peak 0.1 n m/s².
double amplitude(int side, int channel) {
    // Numbers channels 1 to 16 across both sides, giving peaks from 0.1 for side 0 channel 0 to
    // 1.6 for side 1 channel 7.
    return 0.1 * (side * 8 + channel + 1);
}

struct Contents {
    std::vector<int> sides{0, 1};
    // 65536 samples, which is four blocks of 16384.
    std::int64_t samples = 1 << 16;
    bool tachometer = true;
};

QString write_file(const std::filesystem::path& path, const Contents& contents) {
    HDFFile file = HDFFile::create_file(path);
    file.set_number_of_samples(contents.samples);
    std::vector<float> values(static_cast<std::size_t>(contents.samples));
    for (const int side : contents.sides) {
        file.create_unit(side);
        for (int channel = 0; channel < 8; ++channel) {
            file.create_sensor(side, channel, std::nullopt, RATE);
            auto dataset = file.create_vibration_dataset(side, channel, contents.samples);
            // The phase advances by ORDER full cycles per REVOLUTION samples, so every channel
            // carries exactly the third shaft order.
            for (std::int64_t k = 0; k < contents.samples; ++k) {
                const double angle =
                    2 * std::numbers::pi * ORDER * static_cast<double>(k) / REVOLUTION;
                values[static_cast<std::size_t>(k)] =
                    static_cast<float>(amplitude(side, channel) * std::sin(angle));
            }
            // One buffer is reused for every channel, because each loop overwrites all of its
            // samples.
            dataset.write_range(0, values);
        }
    }
    if (contents.tachometer) {
        std::vector<hdf::TachometerRow> rows;
        // One row per revolution start gives 65536 / 2048 = 32 marks, which is 31 whole
        // revolutions between them, as the tests expect.
        for (std::int64_t start = 0; start < contents.samples; start += REVOLUTION) {
            rows.emplace_back(static_cast<std::uint32_t>(start), 3);
        }
        file.create_tachometer(0, 0, 0, rows, QStringLiteral("Вал"), RATE);
    }
    file.close();
    return QString::fromStdString(path.string());
}

// Zones on side A only: side B's channels have none.
analysis::Settings test_settings() {
    analysis::Settings settings;
    // Only side 0 gets zone limits, so side B channels report an empty zone.
    settings.side_limits[0] = analysis::ZoneLimits{0.5, 1.0, 1.5};
    return settings;
}

class AnalysisManagerTest : public vorna::testing::TempRootTest {
protected:
    // The catalogue the levels are kept in lives in the test's own root.
    void SetUp() override {
        TempRootTest::SetUp();
        // The original root is saved before being pointed at the temporary root, and TearDown
        // restores it before the base class tears the root down.
        saved_root_ = config::ConfigFile::APP_ROOT_PATH;
        config::ConfigFile::APP_ROOT_PATH = QString::fromStdString(root.string());
    }
    void TearDown() override {
        config::ConfigFile::APP_ROOT_PATH = saved_root_;
        TempRootTest::TearDown();
    }

    QString file(const std::string& name, const Contents& contents = {}) {
        return write_file(root / name, contents);
    }

    // The one answer that arrives; fails when another follows it soon after.
    static QVariantMap only_answer(QSignalSpy& spy) {
        if (spy.isEmpty() && !spy.wait(WAIT_MS)) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        // A late answer to an older request would arrive within this.
        QTest::qWait(300);
        EXPECT_EQ(spy.count(), 1);
        return spy.takeFirst().at(0).toMap();
    }

    QString saved_root_;
    // The manager gets its settings by calling test_settings, so every test sees zones on side A
    // only.
    AnalysisManager manager{&test_settings};
};

QVariantMap channel_named(const QVariantMap& levels, const QString& name) {
    // A linear search by display name. A missing name fails the test and returns an empty map.
    for (const QVariant& entry : levels[QStringLiteral("channels")].toList()) {
        if (entry.toMap()[QStringLiteral("name")] == name) {
            return entry.toMap();
        }
    }
    ADD_FAILURE() << "no channel " << name.toStdString();
    return {};
}

TEST_F(AnalysisManagerTest, LevelsOfEveryChannelArriveWithProgressAndZones) {
    const QString path = file("levels.h5");
    QSignalSpy ready(&manager, &AnalysisManager::levelsReady);
    QSignalSpy failed(&manager, &AnalysisManager::levelsFailed);

    manager.analyzeFile(path);
    // Busy is already true when analyzeFile returns, which shows the work runs off this thread.
    EXPECT_TRUE(manager.levelsBusy());
    const QVariantMap levels = only_answer(ready);

    EXPECT_TRUE(failed.isEmpty());
    EXPECT_FALSE(manager.levelsBusy());
    // 16 is two sides of eight channels each.
    EXPECT_EQ(manager.progressDone(), 16);
    EXPECT_EQ(manager.progressTotal(), 16);
    EXPECT_EQ(levels[QStringLiteral("path")].toString(), path);
    EXPECT_EQ(levels[QStringLiteral("unit")].toString(), QStringLiteral("м/с²"));

    const QVariantList channels = levels[QStringLiteral("channels")].toList();
    ASSERT_EQ(channels.size(), 16);
    EXPECT_EQ(channels.front().toMap()[QStringLiteral("name")], QStringLiteral("A 1"));
    EXPECT_EQ(channels.back().toMap()[QStringLiteral("name")], QStringLiteral("B 16"));
    for (const QVariant& entry : channels) {
        const QVariantMap channel = entry.toMap();
        const double a = amplitude(channel[QStringLiteral("side")].toInt(),
                                   channel[QStringLiteral("channel")].toInt());
        const std::string name = channel[QStringLiteral("name")].toString().toStdString();
        // For a pure sine of peak a, RMS is a / √2, crest factor is √2 and kurtosis is 1.5.
        // Tolerances are 1 % or 0.02.
        EXPECT_NEAR(channel[QStringLiteral("aRms")].toDouble(), a / std::sqrt(2.0), a * 0.01)
            << name;
        EXPECT_NEAR(channel[QStringLiteral("aPeak")].toDouble(), a, a * 0.01) << name;
        EXPECT_NEAR(channel[QStringLiteral("crest")].toDouble(), std::sqrt(2.0), 0.02) << name;
        EXPECT_NEAR(channel[QStringLiteral("kurtosis")].toDouble(), 1.5, 0.02) << name;
        // A sine of acceleration a at f has velocity a / (2 pi f), RMS in mm/s.
        const double v = 1000 * a / (2 * std::numbers::pi * ORDER * SHAFT_HZ) / std::sqrt(2.0);
        EXPECT_NEAR(channel[QStringLiteral("vRms")].toDouble(), v, v * 0.03) << name;
    }

    struct ZoneCase {
        const char* channel;
        const char* zone;
    };
    // These cover every zone letter on side A plus one channel on side B. A 1, A 2, A 4 and A 8
    // have peaks of 0.1, 0.2, 0.4 and 0.8.
    for (const ZoneCase& c : {ZoneCase{"A 1", "A"}, ZoneCase{"A 2", "B"}, ZoneCase{"A 4", "C"},
                              ZoneCase{"A 8", "D"}, ZoneCase{"B 9", ""}}) {
        EXPECT_EQ(channel_named(levels, QString::fromUtf8(c.channel))[QStringLiteral("zone")],
                  QString::fromUtf8(c.zone))
            << c.channel;
    }
    // A 3 has a peak of 0.3, shown to three decimals.
    EXPECT_EQ(channel_named(levels, QStringLiteral("A 3"))[QStringLiteral("aPeakText")],
              QStringLiteral("0.300"));

    const QVariantList tachometers = levels[QStringLiteral("tachometers")].toList();
    ASSERT_EQ(tachometers.size(), 1);
    const QVariantMap shaft = tachometers.front().toMap();
    EXPECT_EQ(shaft[QStringLiteral("name")], QStringLiteral("Вал"));
    EXPECT_TRUE(shaft[QStringLiteral("hasSpeed")].toBool());
    // The mean speed is one revolution per 2048 samples, converted to revolutions per minute.
    EXPECT_NEAR(shaft[QStringLiteral("rpmMean")].toDouble(), 60 * SHAFT_HZ, 1e-6);
    EXPECT_EQ(shaft[QStringLiteral("revolutions")].toInt(), 31);
    EXPECT_EQ(shaft[QStringLiteral("rpmMeanText")], QString::number(60 * SHAFT_HZ, 'f', 1));
}

TEST_F(AnalysisManagerTest, ChannelSpectraPeakAtTheShaftOrder) {
    const QString path = file("spectrum.h5");
    QSignalSpy ready(&manager, &AnalysisManager::channelReady);

    // Side 0, channel index 2 is shown as "A 3".
    manager.analyzeChannel(path, 0, 2);
    EXPECT_TRUE(manager.channelBusy());
    const QVariantMap channel = only_answer(ready);
    EXPECT_FALSE(manager.channelBusy());

    EXPECT_EQ(channel[QStringLiteral("name")], QStringLiteral("A 3"));
    const double a = amplitude(0, 2);
    const double df = channel[QStringLiteral("df")].toDouble();
    // df is the rate divided by 16384, the block length, and maxFrequency is half the rate, within
    // one bin.
    EXPECT_NEAR(df, static_cast<double>(RATE) / 16384, 1e-9);
    EXPECT_NEAR(channel[QStringLiteral("maxFrequency")].toDouble(), RATE / 2.0, df);
    EXPECT_NEAR(channel[QStringLiteral("shaftHz")].toDouble(), SHAFT_HZ, 1e-6);
    EXPECT_EQ(channel[QStringLiteral("shaftName")], QStringLiteral("Вал"));
    ASSERT_TRUE(channel[QStringLiteral("hasOrders")].toBool());
    EXPECT_EQ(channel[QStringLiteral("revolutions")].toInt(), 31);

    // The peak survives the cut to 300 columns, at its frequency and order.
    const auto peak_at = [](const QVariantMap& columns) {
        const QVariantList x = columns[QStringLiteral("x")].toList();
        const QVariantList max = columns[QStringLiteral("max")].toList();
        qsizetype best = 0;
        for (qsizetype i = 0; i < max.size(); ++i) {
            if (max[i].toDouble() > max[best].toDouble()) {
                best = i;
            }
        }
        return x.value(best).toDouble();
    };
    // Asks for 0 to 1000 Hz in at most 300 columns, so one column spans about 3.3 Hz. That width
    // is also the tolerance on the peak's position.
    const QVariantMap spectrum = manager.spectrumColumns(0, 1000, 300);
    EXPECT_LE(spectrum[QStringLiteral("x")].toList().size(), 300);
    EXPECT_NEAR(spectrum[QStringLiteral("top")].toDouble(), a, a * 0.01);
    EXPECT_NEAR(peak_at(spectrum), ORDER * SHAFT_HZ, 1000.0 / 300);

    const QVariantMap orders = manager.orderColumns(0, 20, 300);
    // The order spectrum is allowed 5 % on amplitude, against 1 % for the frequency spectrum.
    EXPECT_NEAR(orders[QStringLiteral("top")].toDouble(), a, a * 0.05);
    EXPECT_NEAR(peak_at(orders), ORDER, 0.1);
}

TEST_F(AnalysisManagerTest, WithoutATachometerTheOrderSpectrumSaysWhy) {
    // Side 1, channel index 0 is B 9, with a peak of 0.9. Without a tachometer only the order
    // spectrum is missing.
    const QString path = file("no-shaft.h5", {.tachometer = false});
    QSignalSpy ready(&manager, &AnalysisManager::channelReady);

    manager.analyzeChannel(path, 1, 0);
    const QVariantMap channel = only_answer(ready);

    EXPECT_FALSE(channel[QStringLiteral("hasOrders")].toBool());
    EXPECT_FALSE(channel[QStringLiteral("ordersText")].toString().isEmpty());
    EXPECT_EQ(channel[QStringLiteral("shaftHz")].toDouble(), 0.0);
    EXPECT_TRUE(manager.orderColumns(0, 20, 300)[QStringLiteral("x")].toList().isEmpty());
    EXPECT_NEAR(manager.spectrumColumns(0, 1000, 300)[QStringLiteral("top")].toDouble(),
                amplitude(1, 0), amplitude(1, 0) * 0.01);
}

TEST_F(AnalysisManagerTest, ANewerFileRequestAnswersInsteadOfTheOlder) {
    // The older file is eight times longer, 2^19 samples, so its analysis is still running when
    // the newer request replaces it.
    const QString older = file("older.h5", {.samples = 1 << 19});
    const QString newer = file("newer.h5");
    QSignalSpy ready(&manager, &AnalysisManager::levelsReady);
    QSignalSpy failed(&manager, &AnalysisManager::levelsFailed);

    manager.analyzeFile(older);
    manager.analyzeFile(newer);

    EXPECT_EQ(only_answer(ready)[QStringLiteral("path")].toString(), newer);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(manager.isCurrent(newer));
    EXPECT_FALSE(manager.isCurrent(older));
}

TEST_F(AnalysisManagerTest, ANewerChannelRequestAnswersInsteadOfTheOlder) {
    const QString path = file("channels.h5");
    QSignalSpy ready(&manager, &AnalysisManager::channelReady);

    manager.analyzeChannel(path, 0, 0);
    manager.analyzeChannel(path, 1, 2);

    // Side 1, channel index 2 is "B 11".
    EXPECT_EQ(only_answer(ready)[QStringLiteral("name")], QStringLiteral("B 11"));
    // The curves held are the newer channel's too.
    EXPECT_NEAR(manager.spectrumColumns(0, 1000, 300)[QStringLiteral("top")].toDouble(),
                amplitude(1, 2), amplitude(1, 2) * 0.01);
}

TEST_F(AnalysisManagerTest, CancelledRequestsNeverAnswer) {
    const QString path = file("cancelled.h5");
    QSignalSpy levels(&manager, &AnalysisManager::levelsReady);
    QSignalSpy channel(&manager, &AnalysisManager::channelReady);
    QSignalSpy failed(&manager, &AnalysisManager::levelsFailed);

    manager.analyzeFile(path);
    manager.analyzeChannel(path, 0, 0);
    // cancel clears both busy flags at once. The 1.5 s wait that follows gives any late answer
    // time to show.
    manager.cancel();

    EXPECT_FALSE(manager.levelsBusy());
    EXPECT_FALSE(manager.channelBusy());
    QTest::qWait(1500);
    EXPECT_TRUE(levels.isEmpty());
    EXPECT_TRUE(channel.isEmpty());
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(AnalysisManagerTest, AMissingFileGivesTheOperatorAText) {
    const QString path = QString::fromStdString((root / "gone.h5").string());
    QSignalSpy levels(&manager, &AnalysisManager::levelsFailed);
    QSignalSpy channel(&manager, &AnalysisManager::channelFailed);

    manager.analyzeFile(path);
    manager.analyzeChannel(path, 0, 0);

    for (QSignalSpy* spy : {&levels, &channel}) {
        ASSERT_TRUE(!spy->isEmpty() || spy->wait(WAIT_MS));
        // The text names only the file name, not the path inside the temporary root.
        EXPECT_EQ(spy->takeFirst().at(0).toString(), QStringLiteral("Файл не найден: gone.h5"));
    }
    EXPECT_FALSE(manager.levelsBusy());
    EXPECT_FALSE(manager.channelBusy());
    EXPECT_FALSE(manager.isCurrent(path));
}

TEST_F(AnalysisManagerTest, AChannelTheFileLacksGivesTheOperatorAText) {
    // The file has side A only, so asking for side 1 cannot succeed.
    const QString path = file("side-a.h5", {.sides = {0}});
    QSignalSpy failed(&manager, &AnalysisManager::channelFailed);
    QSignalSpy ready(&manager, &AnalysisManager::channelReady);

    manager.analyzeChannel(path, 1, 0);

    ASSERT_TRUE(failed.wait(WAIT_MS));
    EXPECT_EQ(failed.takeFirst().at(0).toString(),
              QStringLiteral("Не удалось рассчитать спектр канала B 9"));
    EXPECT_TRUE(ready.isEmpty());
}

TEST_F(AnalysisManagerTest, LevelsStopBeingCurrentWhenTheFileChanges) {
    const QString path = file("changing.h5");
    QSignalSpy ready(&manager, &AnalysisManager::levelsReady);
    manager.analyzeFile(path);
    only_answer(ready);
    ASSERT_TRUE(manager.isCurrent(path));

    // Rewriting the same path with 32768 samples must make the earlier result stale.
    write_file(root / "changing.h5", {.samples = 1 << 15});

    EXPECT_FALSE(manager.isCurrent(path));
    manager.analyzeFile(path);
    const QVariantMap levels = only_answer(ready);
    // A new analysis reads the rewritten file, not a cached result.
    EXPECT_EQ(levels[QStringLiteral("samples")].toDouble(), 1 << 15);
}

TEST(AnalysisManagerSettings, TheUnitOfTheSettingsHeadsTheLevels) {
    for (const auto& [unit, text] :
         {std::pair{analysis::InputUnit::MetresPerSecondSquared, "м/с²"},
          std::pair{analysis::InputUnit::G, "g"},
          std::pair{analysis::InputUnit::MillimetresPerSecond, "мм/с"}}) {
        // levels_map is static, so it is called here without a manager. The empty FileLevels shows
        // that the unit and name come only from the arguments, and the name is the base name of
        // the path.
        const QVariantMap levels =
            AnalysisManager::levels_map(analysis::FileLevels{}, QStringLiteral("/x/f.h5"), unit);
        EXPECT_EQ(levels[QStringLiteral("unit")].toString(), QString::fromUtf8(text));
        EXPECT_EQ(levels[QStringLiteral("name")].toString(), QStringLiteral("f.h5"));
    }
}

}  // namespace
}  // namespace vorna::managers::test
