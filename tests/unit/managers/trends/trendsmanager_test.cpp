// TrendsManager: what the page gets from the catalogue (channel states, one
// channel's series by condition, the attention list), how a baseline start
// reshapes it, and that only the latest request answers.

#include "catalogaddress.h"
#include "config/fixture.h"

#include <vorna/config/analysisfile.h>
#include <vorna/config/baselinesfile.h>
#include <vorna/config/instances.h>
#include <vorna/qmlmanagers/trendsmanager.h>
#include <vorna/store/catalogscan.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace vorna::managers::test {
namespace {

// Each signal is awaited at most this long before the test fails.
constexpr int WAIT_MS = 10'000;
const QString IDLE = QStringLiteral("Холостой ход");
const QString NOMINAL = QStringLiteral("Номинальный режим");

// Idle values of "A 1": five steady ones, then a step up (after a repair,
// say) that stays put.
const std::vector<double> IDLE_A1{2.0, 2.1, 1.9, 2.0, 2.1, 4.0, 4.1, 3.9, 4.0, 4.1, 4.0, 4.1};
// Collection k of the idle series falls 10*k days after this day, so the step value (k=5) is on
// day 50 and the last value (k=11) is on day 110.
const QDate FIRST_DAY(2025, 1, 1);

struct Collection {
    QString type = QStringLiteral("ТЭ10");
    QString serial = QStringLiteral("1234");
    QDate day;
    std::optional<double> mileage;
    QString mode;
    double load = 0;
    double a1 = 0;
    // Nothing below changes A 2, so it reads the same in every collection and stays steady.
    double a2 = 1.0;
};

// n makes each record distinct: it goes into the path, into the state triple and, through the
// path, into the hash. The tachometer's mean alternates between 800 and 801 with the parity of n.
catalog::FileRecord record(const Collection& c, int n) {
    catalog::FileRecord r;
    r.path = QStringLiteral("/data/%1_%2_%3.h5").arg(c.type).arg(c.serial).arg(n);
    r.state = {1000 + n, n, static_cast<std::uint64_t>(n)};
    r.sha256 = vorna::test::sha256_of(r.path);
    r.readable = true;
    r.date_time = QDateTime(c.day, QTime(10, 0));
    r.train_type = c.type;
    r.train_serial = c.serial;
    r.mileage = c.mileage;
    r.working_mode = c.mode;
    r.load_level = c.load;
    r.levels =
        catalog::LevelsSettings{QStringLiteral("m/s²"), 10, 1000, 16384, QStringLiteral("k")};
    r.channels = {{0, 0, QStringLiteral("A 1"), 1, 1, 1, 3, c.a1, {}},
                  {0, 1, QStringLiteral("A 2"), 1, 1, 1, 3, c.a2, {}}};
    r.tachometers = {{0, QStringLiteral("Коленвал 1"), 0, 0, 800.0 + n % 2, 790.0, 810.0, 20}};
    return r;
}

// ADD_FAILURE does not stop the test; the empty map it returns makes the caller's checks fail on
// missing values.
QVariantMap named(const QVariantList& list, const QString& name) {
    for (const QVariant& entry : list) {
        if (entry.toMap()[QStringLiteral("name")] == name) {
            return entry.toMap();
        }
    }
    ADD_FAILURE() << "no entry " << name.toStdString();
    return {};
}

// The same page over the embedded catalogue and over a depot's server (a
// fresh database on the cluster the test binary shares).
class TrendsManagerTest : public vorna::testing::TempRootTest,
                          public ::testing::WithParamInterface<vorna::test::CatalogBackend> {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        config::create_settings_objects(root);
        // Chosen before open_catalog, so the catalogue opened next uses this test's backend.
        vorna::test::use_catalog(GetParam());
        const auto catalog = store::open_catalog(root);
        int n = 0;
        // Twelve idle collections, ten days apart. The first five average 2.02 and the five from
        // the step on average 4.02, the means the tests expect without and with a baseline start.
        for (std::size_t k = 0; k < IDLE_A1.size(); ++k) {
            Collection c;
            c.day = FIRST_DAY.addDays(10 * static_cast<int>(k));
            // One odometer reading missing.
            c.mileage = k == 2 ? std::nullopt : std::optional<double>(1000.0 + 500.0 * k);
            c.mode = IDLE;
            c.a1 = IDLE_A1[k];
            catalog->put(record(c, n++));
        }
        // Three nominal collections at load 100, each five days after an idle one, all reading
        // exactly 3.0, a value the idle series never has.
        for (int k = 0; k < 3; ++k) {
            Collection c;
            c.day = FIRST_DAY.addDays(10 * k + 5);
            c.mileage = 1200.0 + 500.0 * k;
            c.mode = NOMINAL;
            c.load = 100;
            c.a1 = 3.0;
            catalog->put(record(c, n++));
        }
        // Another locomotive above the C/D limit twice in a row.
        for (int k = 0; k < 2; ++k) {
            Collection c;
            c.type = QStringLiteral("ЧМЭ3");
            c.serial = QStringLiteral("5521");
            c.day = FIRST_DAY.addDays(k);
            c.mode = IDLE;
            c.a1 = 20.0;
            catalog->put(record(c, n++));
        }
    }

    // Waits for the next `signal`; fails the test when it does not come.
    template <typename Signal>
    void await(Signal signal) {
        // In view and attention the spy is created after the request, so the signal is caught only
        // if it arrives later, while spy.wait runs the event loop.
        QSignalSpy spy(&manager, signal);
        ASSERT_TRUE(spy.wait(WAIT_MS));
    }

    QVariantMap view(const QString& channel) {
        manager.select(QStringLiteral("ТЭ10 1234"), QStringLiteral("v_rms"), channel);
        await(&TrendsManager::viewChanged);
        return manager.series();
    }

    // Matched by prefix, because a condition's text also carries the load, as in the idle
    // condition checked below.
    static QVariantMap condition(const QVariantMap& series, const QString& text) {
        for (const QVariant& entry : series[QStringLiteral("conditions")].toList()) {
            if (entry.toMap()[QStringLiteral("text")].toString().startsWith(text)) {
                return entry.toMap();
            }
        }
        ADD_FAILURE() << "no condition " << text.toStdString();
        return {};
    }

    // The locomotives of the attention list, with the channel: "ЧМЭ3 5521 A 1".
    QStringList attention() {
        manager.refreshAttention();
        await(&TrendsManager::attentionChanged);
        QStringList out;
        for (const QVariant& entry : manager.attention()) {
            out.append(entry.toMap()[QStringLiteral("locomotive")].toString() + u' ' +
                       entry.toMap()[QStringLiteral("channel")].toString());
        }
        return out;
    }

    // Built with the fixture, before SetUp fills the catalogue.
    TrendsManager manager;
};

TEST_P(TrendsManagerTest, LocomotivesCountTheirCollections) {
    manager.refreshLocomotives();
    await(&TrendsManager::locomotivesChanged);
    const QVariantList list = manager.locomotives();
    ASSERT_EQ(list.size(), 2);
    const QVariantMap first = list[0].toMap();
    EXPECT_EQ(first[QStringLiteral("text")], QStringLiteral("ТЭ10 1234"));
    // Fifteen for ТЭ10 1234: twelve idle and three nominal collections. Its last date is day 110
    // of the idle series.
    EXPECT_EQ(first[QStringLiteral("collections")], 15);
    EXPECT_EQ(first[QStringLiteral("lastDate")], FIRST_DAY.addDays(110).toString("dd.MM.yyyy"));
}

TEST_P(TrendsManagerTest, SeriesCarriesEveryPointWithItsConditionAndLevels) {
    const QVariantMap series = view(QStringLiteral("A 1"));

    // The buttons: the step has put A 1 in warning, A 2 is steady, and the
    // tachometer is judged on its own.
    EXPECT_EQ(named(manager.channels(), "A 1")[QStringLiteral("state")], 2);
    EXPECT_EQ(named(manager.channels(), "A 2")[QStringLiteral("state")], 1);
    EXPECT_EQ(named(manager.tachometers(), "Коленвал 1")[QStringLiteral("state")], 1);

    ASSERT_EQ(series[QStringLiteral("count")], 15);
    const QVariantList values = series[QStringLiteral("value")].toList();
    const QVariantList conditions = series[QStringLiteral("condition")].toList();
    const QVariantList mileage = series[QStringLiteral("mileage")].toList();
    const QVariantList states = series[QStringLiteral("state")].toList();
    const QVariantList times = series[QStringLiteral("time")].toList();
    const QVariantList texts = series[QStringLiteral("conditions")].toList();
    ASSERT_EQ(texts.size(), 2);
    int missing_mileage = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(times[i - 1].toDouble(), times[i].toDouble()) << "date order";
        }
        // Every point is tagged with the series its condition makes.
        const QString text =
            texts[conditions[i].toInt()].toMap()[QStringLiteral("text")].toString();
        // 3.0 appears only in nominal collections, so the value alone tells which points must be
        // tagged nominal.
        EXPECT_EQ(text.startsWith(NOMINAL), values[i].toDouble() == 3.0) << i;
        missing_mileage += std::isnan(mileage[i].toDouble()) ? 1 : 0;
    }
    // The one collection without a mileage (idle k=2) shows as NaN.
    EXPECT_EQ(missing_mileage, 1);
    EXPECT_EQ(states.last(), 2);

    const QVariantMap idle = condition(series, IDLE);
    EXPECT_EQ(idle[QStringLiteral("text")], QStringLiteral("Холостой ход, 0 %"));
    // The mean of the first five idle values, before the step.
    EXPECT_NEAR(idle[QStringLiteral("mean")].toDouble(), 2.02, 1e-9);
    const double sigma = idle[QStringLiteral("sigma")].toDouble();
    const double k = series[QStringLiteral("sigma")].toDouble();
    // The top of the band is the mean plus the series' sigma multiplier times this condition's
    // sigma.
    EXPECT_NEAR(idle[QStringLiteral("bandHigh")].toDouble(), 2.02 + k * sigma, 1e-9);
    EXPECT_FALSE(idle[QStringLiteral("per30daysText")].toString().isEmpty());
    // Too few nominal points for a baseline: judged by the zone limits only.
    const QVariantMap nominal = condition(series, NOMINAL);
    EXPECT_FALSE(nominal[QStringLiteral("hasBaseline")].toBool());
    // Without a baseline the warning level is NaN, and the alarm falls back to the C/D limit.
    EXPECT_TRUE(std::isnan(nominal[QStringLiteral("warning")].toDouble()));

    // Side 0, channel 0 is A 1, the channel on view.
    const auto limits = config::analysis_file().settings().limits_for(0, 0);
    ASSERT_TRUE(limits);
    const QVariantMap shown = series[QStringLiteral("limits")].toMap();
    EXPECT_EQ(shown[QStringLiteral("bc")].toDouble(), limits->bc);
    EXPECT_EQ(shown[QStringLiteral("cd")].toDouble(), limits->cd);
    EXPECT_EQ(nominal[QStringLiteral("alarm")].toDouble(), limits->cd);

    // Crest factor has no zone limits.
    manager.select(QStringLiteral("ТЭ10 1234"), QStringLiteral("crest"), QStringLiteral("A 1"));
    await(&TrendsManager::viewChanged);
    EXPECT_FALSE(manager.series().contains(QStringLiteral("limits")));
}

TEST_P(TrendsManagerTest, BaselineStartMovesTheBaselineUntilCleared) {
    // ЧМЭ3 5521 is above the C/D limit on A 1, so it is listed before the ТЭ10's warning.
    EXPECT_EQ(attention(), QStringList({"ЧМЭ3 5521 A 1", "ТЭ10 1234 A 1"})) << "alarms first";
    view(QStringLiteral("A 1"));
    // Day 50 is the first collection after the step.
    const QDate step_day = FIRST_DAY.addDays(50);

    // Setting it reloads the view and the list.
    QSignalSpy listed(&manager, &TrendsManager::attentionChanged);
    ASSERT_TRUE(manager.setBaselineStart(step_day.toString("dd.MM.yyyy")));
    await(&TrendsManager::viewChanged);
    EXPECT_EQ(manager.baselineStart(), step_day.toString("dd.MM.yyyy"));
    // From the step on, the first five values average 4.02, and A 1 is no longer in warning.
    EXPECT_NEAR(condition(manager.series(), IDLE)[QStringLiteral("mean")].toDouble(), 4.02, 1e-9);
    EXPECT_EQ(named(manager.channels(), "A 1")[QStringLiteral("state")], 1);
    EXPECT_EQ(config::baselines_file().start(QStringLiteral("ТЭ10 1234")), step_day);
    // The start is also written to baselines.toml in the root.
    EXPECT_NE(vorna::testing::read_text(root / "baselines.toml").find("since = 2025-02-20"),
              std::string::npos);
    ASSERT_TRUE(listed.count() > 0 || listed.wait(WAIT_MS));
    // One entry is left once A 1 of ТЭ10 1234 leaves warning.
    EXPECT_EQ(manager.attention().size(), 1);

    ASSERT_TRUE(manager.clearBaselineStart());
    await(&TrendsManager::viewChanged);
    EXPECT_EQ(manager.baselineStart(), QString());
    EXPECT_NEAR(condition(manager.series(), IDLE)[QStringLiteral("mean")].toDouble(), 2.02, 1e-9);
    EXPECT_FALSE(config::baselines_file().start(QStringLiteral("ТЭ10 1234")));

    // A date that cannot be read changes nothing.
    EXPECT_FALSE(manager.setBaselineStart(QStringLiteral("31.02.2025")));
    EXPECT_FALSE(manager.error().isEmpty());
    EXPECT_FALSE(config::baselines_file().start(QStringLiteral("ТЭ10 1234")));
}

TEST_P(TrendsManagerTest, OnlyTheLatestSelectionAnswers) {
    QSignalSpy changed(&manager, &TrendsManager::viewChanged);
    manager.select(QStringLiteral("ТЭ10 1234"), QStringLiteral("v_rms"), QStringLiteral("A 1"));
    // Sent straight after the first request, so the first answer must be dropped.
    manager.select(QStringLiteral("ТЭ10 1234"), QStringLiteral("rpm_mean"),
                   QStringLiteral("Коленвал 1"));
    ASSERT_TRUE(changed.wait(WAIT_MS));
    // Gives a late answer to the first request time to show up as a second signal.
    QTest::qWait(300);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager.channel(), QStringLiteral("Коленвал 1"));
    EXPECT_EQ(manager.series()[QStringLiteral("unit")], QStringLiteral("об/мин"));
    EXPECT_FALSE(manager.busy());

    // A locomotive the catalogue does not hold still answers with viewChanged, carrying an empty
    // series and an error.
    manager.select(QStringLiteral("ТЭ99 0000"), QStringLiteral("v_rms"), QStringLiteral("A 1"));
    await(&TrendsManager::viewChanged);
    EXPECT_TRUE(manager.series().isEmpty());
    EXPECT_FALSE(manager.error().isEmpty());
}

// Each test runs once per backend in BOTH_CATALOGS, named by catalog_name.
INSTANTIATE_TEST_SUITE_P(Catalogs, TrendsManagerTest, vorna::test::BOTH_CATALOGS,
                         vorna::test::catalog_name);

}  // namespace
}  // namespace vorna::managers::test
