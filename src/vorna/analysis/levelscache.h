#pragma once

#include "fileanalysis.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace vorna::analysis {

// Levels already computed, kept per file path, size and modification time
// and the settings they were computed with, so the page and the report
// compute a file once. Safe to use from any thread.
class LevelsCache {
public:
    // The one cache of the process.
    static LevelsCache& shared();

    // Cached levels of the file as it is now on disk, or nothing.
    std::optional<FileLevels> find(const std::filesystem::path& path, const Settings& settings);
    void store(const std::filesystem::path& path, const Settings& settings, FileLevels levels);
    // find, else analyze_file and store.
    FileLevels levels(const std::filesystem::path& path, const Settings& settings,
                      const Progress& progress = {}, const std::atomic<bool>* cancel = nullptr);
    void clear();

private:
    struct Entry {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        Settings settings;
        FileLevels levels;
    };
    std::mutex mutex_;
    std::map<std::filesystem::path, Entry> entries_;
};

}  // namespace vorna::analysis
