/*
 * Checks how SqliteCatalog::open treats a catalogue file it cannot use as it is. A damaged file,
 * meaning random bytes, a truncated file or a table of a foreign schema, is moved aside under a
 * time-stamped name together with its journal files. The move is logged and an empty catalogue is
 * made in its place. A newer schema version, a path that cannot be made or a read-only folder
 * instead throw CatalogError and leave the folder as it was. The helpers read whole files, write
 * seeded random bytes and list a folder's names in sorted order.
 */
#include "catalogtestsupport.h"

#include <vorna/catalog/setaside.h>
#include <vorna/common/runlog.h>

#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace vorna::catalog::test {
namespace {

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_random(const fs::path& path, std::size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on every run; each draw contributes its low eight bits.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random() & 0xff);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorting makes the list comparable with fixed expectations whatever order the directory
    // iterator yields.
    std::sort(names.begin(), names.end());
    return names;
}

using Opening = CatalogTest;

TEST_F(Opening, ADamagedCatalogueIsMovedAsideAndMadeAfresh) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const std::vector<Case> cases = {
        {"random bytes",
         [](const fs::path& file) {
             write_random(file, 8192, 1);
             // The write-ahead log beside the file gets random bytes too. Appending to a copy of
             // the path leaves file itself unchanged.
             write_random(fs::path(file) += "-wal", 1000, 2);
         }},
        {"truncated",
         [](const fs::path& file) {
             {
                 auto catalog = SqliteCatalog::open(file);
                 // Sixty records make a file with stored content to lose when it is halved. The
                 // inner scope closes the catalogue before its size changes.
                 for (int i = 0; i < 60; ++i) {
                     catalog->put(full_record(QStringLiteral("/data/%1.h5").arg(i)));
                 }
             }
             fs::resize_file(file, fs::file_size(file) / 2);
         }},
        {"a foreign schema",
         [](const fs::path& file) {
             // A table named files with a foreign column, plus a nonzero user_version, must count
             // as damage, not as a catalogue.
             raw_query(file, QStringLiteral("CREATE TABLE files (name TEXT)"));
             raw_query(file, QStringLiteral("PRAGMA user_version = 1"));
         }},
    };
    const QRegularExpression moved_name(
        QStringLiteral("^catalog\\.sqlite\\.damaged-\\d{6}_\\d{6}$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        const fs::path file = folder / "catalog.sqlite";
        c.damage(file);
        // The bytes are read before opening, so the set-aside copy can be compared byte for byte.
        const std::string damaged_bytes = read_bytes(file);
        // The run log is open only around the call, so the message about the move lands in this
        // folder's log.
        log::open_run_log(folder / "log", QDateTime::currentDateTime());

        auto catalog = SqliteCatalog::open(file);
        log::close_run_log();

        EXPECT_EQ(catalog->count(), 0);
        catalog->put(bare_record(QStringLiteral("/data/new.h5")));
        EXPECT_EQ(catalog->count(), 1);

        std::vector<std::string> moved;
        for (const std::string& name : names_in(folder)) {
            if (moved_name.match(QString::fromStdString(name)).hasMatch()) {
                moved.push_back(name);
            }
        }
        // Exactly one main file must have been set aside; the whole folder is printed if not.
        ASSERT_EQ(moved.size(), 1u) << ::testing::PrintToString(names_in(folder));
        const fs::path aside = folder / moved[0];
        EXPECT_TRUE(read_bytes(aside) == damaged_bytes);

        // The log folder holds a single file, so its first entry is the log.
        const fs::path log_file = fs::directory_iterator(folder / "log")->path();
        EXPECT_NE(
            read_bytes(log_file).find("(ERROR) Каталог поврежден и перемещен в " + aside.string() +
                                      "; он будет создан заново из файлов измерений. ("),
            std::string::npos)
            << read_bytes(log_file);
    }
}

// SQLite removes the journal files when it closes the damaged file; those
// still there (another program holds the file) go along with it.
TEST_F(Opening, SettingAsideTakesTheJournalFilesAlong) {
    for (const char* name : {"catalog.sqlite", "catalog.sqlite-wal", "catalog.sqlite-shm"}) {
        std::ofstream(folder() / name) << name;
    }
    const QDateTime now(QDate(2024, 3, 15), QTime(10, 20, 30));
    // The time 2024-03-15 10:20:30 gives the suffix 240315_102030. A second set-aside in the same
    // second gets "-2" appended to the main file's name.
    EXPECT_EQ(set_aside(file(), now), folder() / "catalog.sqlite.damaged-240315_102030");
    std::ofstream(file()) << "again";
    EXPECT_EQ(set_aside(file(), now), folder() / "catalog.sqlite.damaged-240315_102030-2");

    // The journals follow the first name with their -wal and -shm suffixes. The second call had
    // only the main file to move.
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{
                                      "catalog.sqlite.damaged-240315_102030",
                                      "catalog.sqlite.damaged-240315_102030-2",
                                      "catalog.sqlite.damaged-240315_102030-shm",
                                      "catalog.sqlite.damaged-240315_102030-wal",
                                  }));
    EXPECT_EQ(read_bytes(folder() / "catalog.sqlite.damaged-240315_102030-wal"),
              "catalog.sqlite-wal");
}

TEST_F(Opening, ACatalogueOfANewerVersionIsRefusedAndKept) {
    open()->put(bare_record(QStringLiteral("/data/a.h5")));
    // A user_version of 99 marks the file as made by a newer version.
    raw_query(file(), QStringLiteral("PRAGMA user_version = 99"));

    try {
        open();
        FAIL() << "opened";
    } catch (const CatalogError& e) {
        EXPECT_NE(std::string(e.what()).find("newer version"), std::string::npos) << e.what();
    }
    // Refusal moves nothing: the original file remains the only name, and its version and row
    // survive.
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"catalog.sqlite"});
    EXPECT_EQ(raw_query(file(), QStringLiteral("PRAGMA user_version")).toInt(), 99);
    EXPECT_EQ(raw_query(file(), QStringLiteral("SELECT COUNT(*) FROM files")).toInt(), 1);
}

// A catalogue that cannot be opened or made is no damage: nothing is moved.
TEST_F(Opening, ACatalogueThatCannotBeMadeIsAnErrorAndNothingMoves) {
    // A path beneath a regular file cannot be created, and a non-empty folder at the catalogue's
    // path cannot be opened or replaced.
    std::ofstream(folder() / "plain") << "a file, not a folder";
    fs::create_directory(folder() / "in-the-way.sqlite");
    fs::create_directory(folder() / "in-the-way.sqlite" / "inside");

    for (const fs::path& target :
         {folder() / "plain" / "catalog.sqlite", folder() / "in-the-way.sqlite"}) {
        SCOPED_TRACE(target.string());
        EXPECT_THROW(SqliteCatalog::open(target), CatalogError);
        // The folder is checked after each target, so neither attempt may leave a set-aside copy
        // behind.
        EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"in-the-way.sqlite", "plain"}));
    }
    EXPECT_EQ(read_bytes(folder() / "plain"), "a file, not a folder");
}

TEST_F(Opening, AnExistingCatalogueOnAReadOnlyFolderIsAnErrorAndNothingMoves) {
    // Permission bits do not stop the root user, so this branch reruns the test without
    // privileges.
    if (::geteuid() == 0) {
        // Permission bits do not stop root: the same test runs again as an
        // unprivileged user, in a process of its own.
        QProcess again;
        // setpriv reruns this same binary with user and group 65534 and no supplementary groups,
        // filtered to this one test.
        again.start(
            QStringLiteral("setpriv"),
            {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
             QStringLiteral("--clear-groups"),
             QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
             QStringLiteral("--gtest_filter=Opening."
                            "AnExistingCatalogueOnAReadOnlyFolderIsAnErrorAndNothingMoves")});
        ASSERT_TRUE(again.waitForFinished(60000));
        const QString output =
            QString::fromUtf8(again.readAllStandardOutput() + again.readAllStandardError());
        EXPECT_EQ(again.exitCode(), 0) << output.toStdString();
        // The exit code alone would be 0 even if the filter matched nothing. The summary line
        // proves the test actually ran and passed.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    open()->put(bare_record(QStringLiteral("/data/a.h5")));
    // The file becomes read-only for all, and the folder readable and enterable only by its owner.
    // So neither the catalogue nor its journal can be written or created.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(open(), CatalogError);
    const std::vector<std::string> names = names_in(folder());
    // Permissions are restored straight after listing, so that raw_query can reach the file and
    // the temporary folder can be removed.
    fs::permissions(folder(), fs::perms::owner_all);
    EXPECT_EQ(names, std::vector<std::string>{"catalog.sqlite"});
    EXPECT_EQ(raw_query(file(), QStringLiteral("SELECT COUNT(*) FROM files")).toInt(), 1);
}

}  // namespace
}  // namespace vorna::catalog::test
