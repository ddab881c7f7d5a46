#include <vorna/common/durablefile.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(DurableFile, ReplacesBinaryContentAndLeavesOnlyTheTarget) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path target = fs::path(dir.path().toStdString()) / "report.docx";
    std::ofstream(target) << "old, and longer than the new content";

    // A zip archive holds zero bytes: the whole view is written, not a C string.
    const std::string bytes("PK\x03\x04\0\0\xff", 7);
    vorna::write_file_durably(target, bytes);

    EXPECT_EQ(read_file(target), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
              1);
}

struct SyncFailure {
    const char* name;
    std::function<void(const fs::path& dir)> call;
    int error;
};

TEST(DurableFile, FailuresToOpenOrFlushThrowWithTheCause) {
    const SyncFailure cases[] = {
        {"missing file", [](const fs::path& dir) { vorna::sync_file(dir / "missing"); }, ENOENT},
        // A device that cannot be flushed: the failed fsync itself must surface.
        {"unflushable file", [](const fs::path&) { vorna::sync_file("/dev/null"); }, EINVAL},
        {"missing folder", [](const fs::path& dir) { vorna::sync_directory(dir / "missing"); },
         ENOENT},
        {"file as folder",
         [](const fs::path& dir) {
             std::ofstream(dir / "plain") << "x";
             vorna::sync_directory(dir / "plain");
         },
         ENOTDIR},
    };
    for (const SyncFailure& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        try {
            c.call(fs::path(dir.path().toStdString()));
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.error) << e.what();
        }
    }
}

}  // namespace
