/*
 * Checks that FileState::of reports a file's size, its modification time in nanoseconds and its
 * inode, so a change in any of them shows. A missing path or a folder gives no state. set_mtime
 * sets both access and modification times to exact seconds and nanoseconds.
 */
#include "catalogtestsupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace vorna::catalog::test {
namespace {

void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

using FileStates = CatalogTest;

TEST_F(FileStates, TellEveryChangeOfAFile) {
    const fs::path path = folder() / "a.h5";
    std::ofstream(path) << "12345";
    set_mtime(path, 1'700'000'000, 123'456'789);

    const std::optional<FileState> first = FileState::of(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 5);
    // 1'700'000'000 seconds times 10^9 plus 123'456'789 nanoseconds.
    EXPECT_EQ(first->mtime_ns, 1'700'000'000'123'456'789);
    EXPECT_EQ(FileState::of(path), first);

    // Only the nanoseconds change.
    set_mtime(path, 1'700'000'000, 123'456'790);
    EXPECT_EQ(FileState::of(path)->mtime_ns, first->mtime_ns + 1);

    // Another file of the same size and time put in its place.
    const fs::path other = folder() / "b.h5";
    std::ofstream(other) << "54321";
    set_mtime(other, 1'700'000'000, 123'456'789);
    const fs::path kept = folder() / "kept.h5";
    // The hard link keeps the old inode allocated. The file renamed into place therefore cannot
    // reuse that number, and the inodes must differ.
    fs::create_hard_link(path, kept);  // the old inode stays in use
    fs::rename(other, path);
    const std::optional<FileState> replaced = FileState::of(path);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->size, first->size);
    EXPECT_EQ(replaced->mtime_ns, first->mtime_ns);
    EXPECT_NE(replaced->inode, first->inode);

    EXPECT_FALSE(FileState::of(folder() / "missing.h5"));
    // A folder exists but still yields no state.
    EXPECT_FALSE(FileState::of(folder()));
}

}  // namespace
}  // namespace vorna::catalog::test
