#include "catalog.h"

#include <sys/stat.h>

namespace vorna::catalog {

std::optional<FileState> FileState::of(const std::filesystem::path& path) {
    // ::stat rather than std::filesystem: the inode and the nanoseconds of the
    // modification time are what tell a replaced file from the one catalogued.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    FileState state;
    state.size = static_cast<std::int64_t>(info.st_size);
    state.mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                     static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    state.inode = static_cast<std::uint64_t>(info.st_ino);
    return state;
}

}  // namespace vorna::catalog
