/*
 * Remembers what the process has learnt about regular files, keyed by each file's stat identity
 * rather than its path, in one process-wide map guarded by one mutex. find and store both stat the
 * path before taking the lock, so a path that cannot be examined is neither looked up nor
 * recorded.
 */
#include "readcache.h"

#include <sys/stat.h>

#include <compare>
#include <cstdint>
#include <map>
#include <mutex>

namespace vorna::probe {

namespace {

// The defaulted <=> orders keys member by member in declaration order, which is all std::map needs
// to tell file states apart.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    // A write that keeps size and modification time (within the clock's
    // granularity, or set back by hand) still changes the status time.
    std::int64_t changed_ns = 0;

    friend auto operator<=>(const FileKey&, const FileKey&) = default;
};

// Example: tv_sec 2 and tv_nsec 5 give 2000000005.
std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<FileKey> key_of(const QString& path) {
    struct stat status {};
    // A failed stat, or a directory or device, gives no key.
    if (::stat(path.toStdString().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileKey{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                   nanoseconds(status.st_ctim)};
}

// The workers record files while the GUI thread reads.
std::mutex& cache_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<FileKey, CachedRead>& entries() {
    static std::map<FileKey, CachedRead> map;
    return map;
}

}  // namespace

std::optional<CachedRead> ReadCache::find(const QString& path) {
    const std::optional<FileKey> key = key_of(path);
    if (!key) {
        return std::nullopt;
    }
    const std::lock_guard lock(cache_mutex());
    const auto it = entries().find(*key);
    if (it == entries().end()) {
        return std::nullopt;
    }
    return it->second;
}

void ReadCache::store(const QString& path, const CachedRead& update) {
    const std::optional<FileKey> key = key_of(path);
    if (!key) {
        return;
    }
    const std::lock_guard lock(cache_mutex());
    // operator[] creates an empty entry for a state seen for the first time; entries are never
    // removed.
    CachedRead& entry = entries()[*key];
    if (update.summary) {
        entry.summary = update.summary;
    }
    // Flags only ever turn on; a later update cannot clear them.
    entry.verified = entry.verified || update.verified;
    entry.written_here = entry.written_here || update.written_here;
    if (update.error) {
        entry.error = update.error;
    }
}

void ReadCache::remember_written(const QString& path) {
    store(path, CachedRead{std::nullopt, false, true, std::nullopt});
}

}  // namespace vorna::probe
