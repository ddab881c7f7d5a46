// vorna-cli catalog: the catalogue follows the data folder through added,
// damaged, vanished and rewritten files and changed analysis settings, and
// survives being killed at any moment or found damaged.

#include "clitestsupport.h"
#include "damagedfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <random>

namespace vorna::cli::test {
namespace {

struct Counts {
    int files = -1, added = -1, updated = -1, removed = -1, damaged = -1;
    friend bool operator==(const Counts&, const Counts&) = default;
};

void PrintTo(const Counts& c, std::ostream* out) {
    *out << "{files " << c.files << ", added " << c.added << ", updated " << c.updated
         << ", removed " << c.removed << ", damaged " << c.damaged << "}";
}

class Catalog : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write_config(std::nullopt, std::nullopt);
        ASSERT_TRUE(QDir().mkpath(data_dir()));
    }

    std::filesystem::path data(const char* name) const {
        return std::filesystem::path(data_dir().toStdString()) / name;
    }
    std::filesystem::path root() const { return path("root").toStdString(); }

    // Runs the command and reads its counts; files = -1 when it failed.
    Counts catalog() {
        const CliRun result = run({QStringLiteral("catalog")});
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
        const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8()).object();
        EXPECT_TRUE(json.contains(QStringLiteral("seconds"))) << result.out.toStdString();
        return {json.value(QStringLiteral("files")).toInt(-1),
                json.value(QStringLiteral("added")).toInt(-1),
                json.value(QStringLiteral("updated")).toInt(-1),
                json.value(QStringLiteral("removed")).toInt(-1),
                json.value(QStringLiteral("damaged")).toInt(-1)};
    }

    // What an independent reader finds in catalog.sqlite: the integrity
    // check's verdict, then one line per file record.
    QStringList catalogue_rows() const {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3,sys\n"
                                     "c=sqlite3.connect(sys.argv[1])\n"
                                     "print(c.execute('PRAGMA integrity_check').fetchone()[0])\n"
                                     "for (p,) in c.execute('SELECT path FROM files'): print(p)\n"),
                      QString::fromStdString((root() / "catalog.sqlite").string())});
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST_F(Catalog, FollowsTheDataFolderFileByFile) {
    test_support::write_two_board_file(data("a.h5"), 12);
    test_support::write_two_board_file(data("b.h5"), 12);
    std::ofstream(data("broken.h5")) << "not a measurement file";
    EXPECT_EQ(catalog(), (Counts{3, 3, 0, 0, 1}));
    // Nothing changed: nothing read.
    EXPECT_EQ(catalog(), (Counts{3, 0, 0, 0, 1}));

    std::filesystem::remove(data("b.h5"));
    EXPECT_EQ(catalog(), (Counts{2, 0, 0, 1, 1}));

    // Rewritten under the same name: read again.
    test_support::write_two_board_file(data("a.h5"), 11);
    EXPECT_EQ(catalog(), (Counts{2, 0, 1, 0, 1}));
    // Mended under the same name.
    test_support::write_two_board_file(data("broken.h5"), 11);
    EXPECT_EQ(catalog(), (Counts{2, 0, 1, 0, 0}));

    // Levels of other settings are stale: every sound file is analysed again.
    {
        QFile settings(QString::fromStdString((root() / "analysis.toml").string()));
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(settings.readAll());
        settings.close();
        ASSERT_TRUE(text.contains(QStringLiteral("band = [10.0, 1000.0]")));
        text.replace(QStringLiteral("band = [10.0, 1000.0]"),
                     QStringLiteral("band = [5.0, 500.0]"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(text.toUtf8());
    }
    EXPECT_EQ(catalog(), (Counts{2, 0, 2, 0, 0}));
    EXPECT_EQ(catalog(), (Counts{2, 0, 0, 0, 0}));

    // A data folder that cannot be listed keeps its records and is an error.
    std::filesystem::rename(data_dir().toStdString(), path("moved").toStdString());
    const CliRun failed = run({QStringLiteral("catalog")});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("недоступна"))) << failed.err.toStdString();
    EXPECT_EQ(catalogue_rows().size(), 3);
}

// Killed at any moment, the next run completes the catalogue: the database
// is whole and holds one record per file.
TEST_F(Catalog, AKillAtAnyMomentIsCompletedByTheNextRun) {
    test_support::write_two_board_file(data("f00.h5"), 14);
    for (int i = 1; i < 24; ++i) {
        std::filesystem::copy_file(data("f00.h5"),
                                   data_dir().toStdString() + "/f" + std::to_string(i) + ".h5");
    }
    const auto forget = [&] {
        for (const char* name : {"catalog.sqlite", "catalog.sqlite-wal", "catalog.sqlite-shm"}) {
            std::filesystem::remove(root() / name);
        }
    };
    // The moments are drawn over one whole run from nothing.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(catalog().files, 24);
    const int whole = static_cast<int>(timer.elapsed());
    forget();

    std::mt19937 random(20261217);
    for (int round = 0; round < 20; ++round) {
        const auto moment =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(1, whole)(random));
        run({QStringLiteral("catalog")}, true, moment);
        const Counts after = catalog();
        EXPECT_EQ(after.files, 24) << "round " << round;
        const QStringList rows = catalogue_rows();
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.front(), QStringLiteral("ok")) << "round " << round;
        EXPECT_EQ(rows.size(), 25) << "round " << round;
        if (round % 2 == 1) {
            // Half the rounds start from nothing again.
            forget();
        }
    }
}

TEST_F(Catalog, ADamagedCatalogueIsMovedAsideAndRebuilt) {
    test_support::write_two_board_file(data("a.h5"), 11);
    EXPECT_EQ(catalog(), (Counts{1, 1, 0, 0, 0}));
    std::ofstream(root() / "catalog.sqlite", std::ios::trunc) << std::string(4096, '\x5a');
    std::filesystem::remove(root() / "catalog.sqlite-wal");
    EXPECT_EQ(catalog(), (Counts{1, 1, 0, 0, 0}));
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root())) {
        aside += entry.path().filename().string().starts_with("catalog.sqlite.damaged-");
    }
    EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace vorna::cli::test
