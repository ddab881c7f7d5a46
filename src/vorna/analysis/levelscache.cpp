/*
 * Implements a process-wide map from a normalised absolute file path to that file's size,
 * modification time, the Settings used and the computed FileLevels. An entry counts only while its
 * size, time and settings all match the file on disk now; find checks this under the mutex. levels
 * falls back to analyze_file on a miss and then records the result. The disk stamp is read before
 * the lock is taken, so file system calls do not hold up other threads.
 */
#include "levelscache.h"

#include <system_error>

namespace vorna::analysis {

namespace {

struct Stamp {
    std::uintmax_t size;
    std::filesystem::file_time_type modified;
};

// Any file system error, such as a missing file, yields nothing, so find misses and store does
// nothing.
std::optional<Stamp> stamp_of(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) {
        return std::nullopt;
    }
    return Stamp{size, modified};
}

// Keying on the normalised absolute path lets "x/../f.dat" and "f.dat" from the same working
// directory share one entry. If absolute fails, the path as given is normalised instead.
std::filesystem::path key_of(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path.lexically_normal() : absolute.lexically_normal();
}

}  // namespace

LevelsCache& LevelsCache::shared() {
    // This is a function-local static, so it is built once on first use, and its initialisation is
    // thread-safe.
    static LevelsCache cache;
    return cache;
}

std::optional<FileLevels> LevelsCache::find(const std::filesystem::path& path,
                                            const Settings& settings) {
    const std::optional<Stamp> stamp = stamp_of(path);
    if (!stamp) {
        return std::nullopt;
    }
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(key_of(path));
    if (it == entries_.end() || it->second.size != stamp->size ||
        it->second.modified != stamp->modified || !(it->second.settings == settings)) {
        return std::nullopt;
    }
    return it->second.levels;
}

void LevelsCache::store(const std::filesystem::path& path, const Settings& settings,
                        FileLevels levels) {
    const std::optional<Stamp> stamp = stamp_of(path);
    if (!stamp) {
        return;
    }
    const std::lock_guard lock(mutex_);
    // The new entry replaces any entry already stored for the same path.
    entries_[key_of(path)] = Entry{stamp->size, stamp->modified, settings, std::move(levels)};
}

FileLevels LevelsCache::levels(const std::filesystem::path& path, const Settings& settings,
                               const Progress& progress, const std::atomic<bool>* cancel) {
    if (std::optional<FileLevels> cached = find(path, settings)) {
        // A hit reports all channels done at once, so a progress display still reaches its end.
        if (progress) {
            const int total = static_cast<int>(cached->channels.size());
            progress(total, total);
        }
        return std::move(*cached);
    }
    // The stamp is taken before reading: a file rewritten meanwhile is stored
    // under its old stamp and so computed again next time.
    const std::optional<Stamp> before = stamp_of(path);
    // analyze_file runs without the lock. Two threads that miss on the same file may therefore
    // both compute it, and the later store replaces the earlier one.
    FileLevels levels = analyze_file(path, settings, progress, cancel);
    if (before) {
        const std::lock_guard lock(mutex_);
        // levels is copied here rather than moved, because it is also returned.
        entries_[key_of(path)] = Entry{before->size, before->modified, settings, levels};
    }
    return levels;
}

void LevelsCache::clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace vorna::analysis
