// FleetManager over a catalogue of a few locomotives in known states: the
// rows the page shows and their order, the filter by train type, the request
// to open a locomotive's trends, and how a catalogue change reaches the list.

#include "catalogaddress.h"
#include "config/fixture.h"

#include <vorna/config/instances.h>
#include <vorna/qmlmanagers/fleetmanager.h>
#include <vorna/store/catalogscan.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace vorna::managers::test {
namespace {

constexpr int WAIT_MS = 10'000;
const QDate FIRST_DAY(2025, 3, 1);
const QString IDLE = QStringLiteral("Холостой ход");
const QString NOMINAL = QStringLiteral("Номинальный режим");

// One collection's RMS velocities on A 1 and A 2 (none: not analysed).
struct Collection {
    QString mode = IDLE;
    std::vector<double> v_rms = {2.0, 2.0};
};

// The same list over the embedded catalogue and over a depot's server.
class FleetManagerTest : public vorna::testing::TempRootTest,
                         public ::testing::WithParamInterface<vorna::test::CatalogBackend> {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        config::create_settings_objects(root);
        vorna::test::use_catalog(GetParam());
        catalog_ = store::open_catalog(root);
        const std::vector<Collection> steady(7);
        // A step on A 1 past its baseline's warning, twice in a row.
        std::vector<Collection> step = steady;
        step.push_back({IDLE, {4.0, 2.0}});
        step.push_back({IDLE, {4.1, 2.0}});
        put(QStringLiteral("ТЭ10"), QStringLiteral("0001"), steady);
        put(QStringLiteral("ТЭ10"), QStringLiteral("0002"), step);
        // Above the C/D limit twice in a row: on both channels, on one.
        put(QStringLiteral("ЧМЭ3"), QStringLiteral("0003"), {{IDLE, {20, 20}}, {IDLE, {20, 20}}});
        put(QStringLiteral("ЧМЭ3"), QStringLiteral("0004"), {{IDLE, {20, 2}}, {IDLE, {20, 2}}});
        // Not analysed: collections, but no state.
        put(QStringLiteral("2М62"), QStringLiteral("0005"), {{IDLE, {}}});
        // Its idle series ends in alarm, but its latest collections ran at
        // the nominal setting and are normal: the locomotive's state is the
        // alarm, while no channel's newest point is.
        put(QStringLiteral("ТЭ10"), QStringLiteral("0006"),
            {{IDLE, {20, 2}}, {IDLE, {20, 2}}, {NOMINAL, {3, 3}}, {NOMINAL, {3, 3}}});
    }

    void put(const QString& type, const QString& serial, const std::vector<Collection>& list) {
        for (const Collection& c : list) {
            const int n = next_++;
            catalog::FileRecord r;
            r.path = QStringLiteral("/data/%1_%2_%3.h5").arg(type, serial).arg(n);
            r.state = {1000 + n, n, static_cast<std::uint64_t>(n)};
            r.sha256 = vorna::test::sha256_of(r.path);
            r.readable = true;
            r.date_time = QDateTime(FIRST_DAY.addDays(n), QTime(10, 0));
            r.train_type = type;
            r.train_serial = serial;
            r.mileage = 1000.0 * n;
            r.working_mode = c.mode;
            r.load_level = c.mode == IDLE ? 0 : 100;
            if (!c.v_rms.empty()) {
                r.levels = catalog::LevelsSettings{QStringLiteral("m/s²"), 10, 1000, 16384,
                                                   QStringLiteral("k")};
                for (std::size_t k = 0; k < c.v_rms.size(); ++k) {
                    const int channel = static_cast<int>(k);
                    r.channels.push_back({0,
                                          channel,
                                          QStringLiteral("A %1").arg(channel + 1),
                                          1,
                                          1,
                                          1,
                                          3,
                                          c.v_rms[k],
                                          {}});
                }
            }
            catalog_->put(r);
        }
    }

    void await_counts() {
        QSignalSpy spy(&manager, &FleetManager::countsChanged);
        ASSERT_TRUE(spy.wait(WAIT_MS));
        ASSERT_TRUE(manager.error().isEmpty()) << manager.error().toStdString();
    }

    // "train state warnings alarms" of every row shown.
    QStringList rows() const {
        QStringList out;
        for (const FleetEntry& e : manager.model().entries()) {
            out.append(QStringLiteral("%1 %2 %3 %4")
                           .arg(e.train)
                           .arg(e.state)
                           .arg(e.warnings)
                           .arg(e.alarms));
        }
        return out;
    }

    std::unique_ptr<catalog::Catalog> catalog_;
    int next_ = 0;
    FleetManager manager;
};

TEST_P(FleetManagerTest, RowsComeWorstFirstWithTheirLatestCollection) {
    manager.refresh();
    await_counts();
    EXPECT_EQ(rows(), (QStringList{"ЧМЭ3 0003 3 0 2", "ЧМЭ3 0004 3 0 1", "ТЭ10 0006 3 0 0",
                                   "ТЭ10 0002 2 1 0", "ТЭ10 0001 1 0 0", "2М62 0005 0 0 0"}));

    // What the page's columns read, through the model's roles.
    const QAbstractItemModel& model = *manager.rows();
    ASSERT_EQ(model.rowCount(), 6);
    const QHash<int, QByteArray> roles = model.roleNames();
    const auto cell = [&](int row, const QByteArray& name) {
        return model.data(model.index(row, 0), roles.key(name));
    };
    // ТЭ10 0006: collections 21..24, the latest on day 24 at 24,000 km.
    EXPECT_EQ(cell(2, "train"), QStringLiteral("ТЭ10 0006"));
    EXPECT_EQ(cell(2, "collections"), 4);
    EXPECT_EQ(cell(2, "lastDate"), FIRST_DAY.addDays(24).toString("dd.MM.yyyy") + " 10:00");
    EXPECT_EQ(cell(2, "mileage"), QStringLiteral("24\u202F000"));
    EXPECT_EQ(cell(2, "stateText"), QStringLiteral("Тревога"));
    EXPECT_EQ(cell(5, "stateText"), QStringLiteral("—"));

    EXPECT_EQ(manager.types(), (QStringList{"2М62", "ТЭ10", "ЧМЭ3"}));
    const QVariantMap counts = manager.counts();
    EXPECT_EQ(counts["total"], 6);
    EXPECT_EQ(counts["shown"], 6);
    EXPECT_EQ(counts["alarm"], 3);
    EXPECT_EQ(counts["warning"], 1);
    EXPECT_EQ(counts["normal"], 1);
    EXPECT_EQ(counts["none"], 1);
}

TEST_P(FleetManagerTest, ATypeNarrowsTheRowsAndATapAsksForThatRowsLocomotive) {
    manager.refresh();
    await_counts();
    QSignalSpy asked(&manager, &FleetManager::locomotiveRequested);

    manager.setTypeFilter(QStringLiteral("ТЭ10"));
    EXPECT_EQ(rows(), (QStringList{"ТЭ10 0006 3 0 0", "ТЭ10 0002 2 1 0", "ТЭ10 0001 1 0 0"}));
    EXPECT_EQ(manager.counts()["shown"], 3);
    EXPECT_EQ(manager.counts()["total"], 6);
    EXPECT_EQ(manager.counts()["alarm"], 1);
    // The row as shown under the filter, not as in the whole fleet.
    manager.openLocomotive(1);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.takeFirst().at(0).toString(), QStringLiteral("ТЭ10 0002"));
    manager.openLocomotive(3);
    manager.openLocomotive(-1);
    EXPECT_EQ(asked.count(), 0);

    manager.setTypeFilter(QString());
    EXPECT_EQ(manager.model().entries().size(), 6U);
}

TEST_P(FleetManagerTest, ACatalogueChangeUpdatesRowsInPlaceOrReordersThem) {
    manager.refresh();
    await_counts();
    manager.setTypeFilter(QStringLiteral("ТЭ10"));
    QSignalSpy reset(manager.rows(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(manager.rows(), &QAbstractItemModel::dataChanged);

    // One more steady collection of ТЭ10 0001: the order holds, so its row
    // changes in place and a list being read keeps its place.
    put(QStringLiteral("ТЭ10"), QStringLiteral("0001"), {Collection{}});
    manager.reload();
    QSignalSpy done(&manager, &FleetManager::busyChanged);
    ASSERT_TRUE(done.wait(WAIT_MS));
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 2);
    EXPECT_EQ(manager.model().entries()[2].collections, 8);

    // ТЭ10 0001 goes into alarm on both channels: it comes first.
    put(QStringLiteral("ТЭ10"), QStringLiteral("0001"), {{IDLE, {30, 30}}, {IDLE, {30, 30}}});
    manager.reload();
    await_counts();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rows(), (QStringList{"ТЭ10 0001 3 0 2", "ТЭ10 0006 3 0 0", "ТЭ10 0002 2 1 0"}));
    EXPECT_EQ(manager.typeFilter(), QStringLiteral("ТЭ10"));
}

INSTANTIATE_TEST_SUITE_P(Catalogs, FleetManagerTest, vorna::test::BOTH_CATALOGS,
                         vorna::test::catalog_name);

}  // namespace
}  // namespace vorna::managers::test
