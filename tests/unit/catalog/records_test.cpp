#include "catalogtestsupport.h"

#include <algorithm>

namespace vorna::catalog::test {
namespace {

using Records = BackendTest;

TEST_P(Records, RoundTripExactlyThroughAReopenedCatalogue) {
    std::vector<FileRecord> cases = {full_record(QStringLiteral("/data/ТЭМ18-0123.h5")),
                                     bare_record(QStringLiteral("/data/broken.h5"))};
    if (backend() == Backend::sqlite) {
        // The embedded catalogue also keeps files whose bytes were not hashed.
        FileRecord unhashed = bare_record(QStringLiteral("/data/unhashed.h5"));
        unhashed.sha256.reset();
        cases.push_back(unhashed);
    }
    {
        auto catalog = open();
        for (const FileRecord& record : cases) {
            catalog->put(record);
        }
    }
    auto catalog = open();
    for (const FileRecord& record : cases) {
        SCOPED_TRACE(record.path.toStdString());
        const std::optional<FileRecord> found = catalog->find(record.path);
        ASSERT_TRUE(found);
        EXPECT_EQ(comparable(*found), comparable(record));
        // QDateTime's == compares instants only; the kind of time must stay too.
        for (const auto& [stored, read] :
             {std::pair{record.date_time, found->date_time},
              std::pair{record.unit_a_date_time, found->unit_a_date_time}}) {
            if (stored) {
                EXPECT_EQ(read->timeSpec(), stored->timeSpec());
                EXPECT_EQ(read->offsetFromUtc(), stored->offsetFromUtc());
                EXPECT_EQ(read->time(), stored->time());
            }
        }
    }
    const FileRecord found = *catalog->find(cases[0].path);
    EXPECT_TRUE(std::isnan(*found.load_level));
    EXPECT_TRUE(std::isnan(found.channels[1].a_rms));
    EXPECT_EQ(found.channels[1].crest, INF);
    EXPECT_FALSE(catalog->find(QStringLiteral("/data/unknown.h5")));
}

TEST_P(Records, PutReplacesTheRecordAndAllItsRows) {
    auto catalog = open();
    const QString path = QStringLiteral("/data/a.h5");
    catalog->put(full_record(path));

    FileRecord newer = full_record(path);
    newer.state.size += 1;
    newer.levels.reset();
    newer.channels = {{1, 0, QStringLiteral("B 9"), 1, 2, 3, 4, 5, QStringLiteral("A")}};
    newer.tachometers.clear();
    catalog->put(newer);

    EXPECT_EQ(comparable(*catalog->find(path)), comparable(newer));
    EXPECT_EQ(catalog->count(), 1);
    EXPECT_EQ(rows_in(QStringLiteral("channels")), 1);
    EXPECT_EQ(rows_in(QStringLiteral("tachometers")), 0);
}

TEST_P(Records, AFailedPutLeavesTheOldRecord) {
    auto catalog = open();
    const QString path = QStringLiteral("/data/a.h5");
    const FileRecord old = full_record(path);
    catalog->put(old);

    FileRecord clash = bare_record(path);
    clash.channels = {old.channels[0], old.channels[0]};  // one channel twice
    EXPECT_THROW(catalog->put(clash), CatalogError);

    EXPECT_EQ(comparable(*catalog->find(path)), comparable(old));
    // The transaction is over: the catalogue takes the next record.
    catalog->put(bare_record(QStringLiteral("/data/b.h5")));
    EXPECT_EQ(catalog->count(), 2);
}

TEST_P(Records, RemoveDropsRecordsWithTheirRows) {
    auto catalog = open();
    const FileRecord kept = full_record(QStringLiteral("/data/kept.h5"));
    catalog->put(kept);
    catalog->put(full_record(QStringLiteral("/data/gone.h5")));

    catalog->remove({QStringLiteral("/data/gone.h5"), QStringLiteral("/data/never-there.h5")});
    catalog->remove({});

    EXPECT_FALSE(catalog->find(QStringLiteral("/data/gone.h5")));
    EXPECT_EQ(comparable(*catalog->find(kept.path)), comparable(kept));
    EXPECT_EQ(catalog->count(), 1);
    EXPECT_EQ(rows_in(QStringLiteral("channels")), static_cast<int>(kept.channels.size()));
    EXPECT_EQ(rows_in(QStringLiteral("tachometers")), static_cast<int>(kept.tachometers.size()));
}

TEST_P(Records, ListingsAndCounts) {
    auto catalog = open();
    EXPECT_EQ(catalog->count(), 0);
    EXPECT_TRUE(catalog->records().empty());

    // Put out of path order; levels under the present key "k2", an older
    // key, none, and none because the file is damaged.
    std::vector<FileRecord> put;
    const auto add = [&](const QString& path, std::optional<QString> key, bool damaged) {
        FileRecord r = damaged ? bare_record(path) : full_record(path);
        r.state.inode = static_cast<std::uint64_t>(put.size());
        r.levels.reset();
        if (key) {
            r.levels = LevelsSettings{QStringLiteral("g"), 2, 500, 1024, *key};
        }
        catalog->put(r);
        put.push_back(r);
    };
    add(QStringLiteral("/d/c.h5"), QStringLiteral("k1"), false);
    add(QStringLiteral("/d/a.h5"), QStringLiteral("k2"), false);
    add(QStringLiteral("/d/e.h5"), std::nullopt, true);
    add(QStringLiteral("/d/b.h5"), std::nullopt, false);

    std::sort(put.begin(), put.end(), [](const auto& x, const auto& y) { return x.path < y.path; });
    std::map<QString, FileState> states;
    std::vector<FileRecord> expected;
    for (FileRecord r : put) {
        states[r.path] = r.state;
        r.channels.clear();
        r.tachometers.clear();
        expected.push_back(comparable(r));
    }
    std::vector<FileRecord> records = catalog->records();
    std::transform(records.begin(), records.end(), records.begin(), comparable);
    EXPECT_EQ(records, expected);
    EXPECT_EQ(catalog->states(), states);
    EXPECT_EQ(catalog->count(), 4);
    EXPECT_EQ(catalog->damaged_count(), 1);
    EXPECT_EQ(catalog->stale_levels(QStringLiteral("k2")),
              QStringList({QStringLiteral("/d/b.h5"), QStringLiteral("/d/c.h5")}));
}

// Texts go in as bound values: quotes and SQL in them are only text.
TEST_P(Records, QuotesAndSqlInTextsAreKeptVerbatim) {
    auto catalog = open();
    FileRecord r = full_record(QStringLiteral("/data/it's \"quoted\"; DROP TABLE files; --.h5"));
    r.train_type = QStringLiteral("2ТЭ116'; DROP TABLE collections; --");
    r.train_serial = QStringLiteral("0\\'1\"2");
    r.working_mode = QStringLiteral("'); DELETE FROM channels; --");
    r.channels[0].name = QStringLiteral("A '1'");
    r.tachometers[0].name = QStringLiteral("Коленвал \"1\"; --");
    catalog->put(r);

    EXPECT_EQ(comparable(*catalog->find(r.path)), comparable(r));
    const Locomotive locomotive{*r.train_type, *r.train_serial};
    const std::vector<LocomotiveRecord> locomotives = catalog->locomotives();
    ASSERT_EQ(locomotives.size(), 1u);
    EXPECT_EQ(locomotives[0].locomotive, locomotive);
    ASSERT_EQ(catalog->collections(locomotive).size(), 1u);
    EXPECT_EQ(catalog->collections(locomotive)[0].working_mode, r.working_mode);
    EXPECT_EQ(catalog->level_rows(Metric::v_rms, locomotive, r.channels[0].name).size(), 1u);
    EXPECT_EQ(catalog->level_rows(Metric::rpm_mean, locomotive, r.tachometers[0].name).size(), 1u);
    EXPECT_EQ(catalog->count(), 1);
    EXPECT_EQ(rows_in(QStringLiteral("channels")), static_cast<int>(r.channels.size()));
}

INSTANTIATE_TEST_SUITE_P(, Records, ::vorna::test::BOTH_CATALOGS, ::vorna::test::catalog_name);

}  // namespace
}  // namespace vorna::catalog::test
