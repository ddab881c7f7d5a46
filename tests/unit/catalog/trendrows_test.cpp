// What trends read from the catalogue: only sound, dated records of a named
// locomotive make collections, and values that were not computed are no
// points.

#include "catalogtestsupport.h"

#include <algorithm>

namespace vorna::catalog {
namespace {

using test::full_record;
using test::NaN;

FileRecord collection(const QString& name, const QString& serial, int day, double mileage,
                      double v_rms_a1) {
    FileRecord r = full_record(QStringLiteral("/data/") + name);
    r.train_type = QStringLiteral("ТЭ10М");
    r.train_serial = serial;
    r.date_time = QDateTime(QDate(2026, 1, 1).addDays(day), QTime(9, 0));
    r.mileage = mileage;
    r.load_level = 100.0;
    r.channels[0].v_rms = v_rms_a1;
    return r;
}

using TrendRows = test::BackendTest;

TEST_P(TrendRows, TrendsReadSoundDatedCollectionsOfANamedLocomotive) {
    auto catalog = open();
    // Put out of date order.
    catalog->put(collection(QStringLiteral("b.h5"), QStringLiteral("0001"), 20, 1200.0, 2.0));
    catalog->put(collection(QStringLiteral("a.h5"), QStringLiteral("0001"), 10, 1100.0, 1.0));
    catalog->put(collection(QStringLiteral("c.h5"), QStringLiteral("0002"), 5, 900.0, NaN));
    FileRecord undated =
        collection(QStringLiteral("d.h5"), QStringLiteral("0001"), 30, 1300.0, 3.0);
    undated.date_time.reset();
    catalog->put(undated);
    FileRecord unnamed =
        collection(QStringLiteral("e.h5"), QStringLiteral("0001"), 30, 1300.0, 3.0);
    unnamed.train_serial.reset();
    catalog->put(unnamed);
    FileRecord damaged = test::bare_record(QStringLiteral("/data/f.h5"));
    damaged.train_type = QStringLiteral("ТЭ10М");
    damaged.train_serial = QStringLiteral("0001");
    catalog->put(damaged);

    const std::vector<LocomotiveRecord> locomotives = catalog->locomotives();
    ASSERT_EQ(locomotives.size(), 2u);
    const Locomotive first{QStringLiteral("ТЭ10М"), QStringLiteral("0001")};
    EXPECT_EQ(locomotives[0].locomotive, first);
    EXPECT_EQ(locomotives[0].collections, 2);
    EXPECT_EQ(locomotives[0].last_date_time, QDateTime(QDate(2026, 1, 21), QTime(9, 0)));
    EXPECT_EQ(locomotives[0].last_mileage, 1200.0);
    EXPECT_EQ(locomotives[1].collections, 1);

    const std::vector<CollectionRecord> collections = catalog->collections(first);
    ASSERT_EQ(collections.size(), 2u);
    EXPECT_EQ(collections[0].path, QStringLiteral("/data/a.h5"));
    EXPECT_EQ(collections[1].path, QStringLiteral("/data/b.h5"));
    EXPECT_EQ(collections[1].mileage, 1200.0);
    EXPECT_EQ(collections[1].working_mode, QStringLiteral("Холостой ход"));
    EXPECT_EQ(collections[1].load_level, 100.0);
    EXPECT_EQ(catalog->collections(std::nullopt).size(), 3u);

    const auto ids = [&collections](const std::vector<LevelRow>& rows) {
        std::vector<std::pair<std::int64_t, double>> out;
        for (const LevelRow& row : rows) {
            out.emplace_back(row.collection, row.value);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::pair<std::int64_t, double>> a1 = {{collections[0].id, 1.0},
                                                       {collections[1].id, 2.0}};
    std::sort(a1.begin(), a1.end());
    EXPECT_EQ(ids(catalog->level_rows(Metric::v_rms, first, QStringLiteral("A 1"))), a1);
    // Every channel: "A 8" and "B 12" of each record too.
    EXPECT_EQ(catalog->level_rows(Metric::v_rms, first, std::nullopt).size(), 6u);
    // The NaN level of c.h5 was stored as no value: no point.
    EXPECT_EQ(catalog->level_rows(Metric::v_rms, std::nullopt, QStringLiteral("A 1")).size(), 2u);
    // Tachometers by name; "Турбина" had no speed.
    const auto speeds = catalog->level_rows(Metric::rpm_mean, std::nullopt, std::nullopt);
    ASSERT_EQ(speeds.size(), 3u);
    for (const LevelRow& row : speeds) {
        EXPECT_EQ(row.channel, QStringLiteral("Коленвал 1"));
        EXPECT_EQ(row.value, 750.25);
    }
    EXPECT_TRUE(catalog->level_rows(Metric::crest, first, QStringLiteral("B 9")).empty());
}

INSTANTIATE_TEST_SUITE_P(, TrendRows, ::vorna::test::BOTH_CATALOGS, ::vorna::test::catalog_name);

}  // namespace
}  // namespace vorna::catalog
