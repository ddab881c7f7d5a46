#pragma once

#include <vorna/hdf/filesummary.h>

#include <QString>

#include <optional>

// What the process has learnt about stored measurement files, kept for the
// life of the process. An entry belongs to one state of a file: its device,
// inode, size and change times, whatever path names it; a file that changes
// is a new entry.
namespace vorna::probe {

struct CachedRead {
    std::optional<hdf::FileSummary> summary;
    // Every object of the file was read without a crash.
    bool verified = false;
    // Written by this process: read in-process, no helper needed.
    bool written_here = false;
    // Why the file cannot be read; the file is an error file.
    std::optional<QString> error;
};

class ReadCache {
public:
    // The entry of the file's present state, if the process has one.
    static std::optional<CachedRead> find(const QString& path);
    // Merges `update` into the entry of the file's present state (fields that
    // `update` leaves empty are kept). Does nothing for a file that cannot
    // be examined.
    static void store(const QString& path, const CachedRead& update);
    // Records a file this process has just written and closed.
    static void remember_written(const QString& path);
};

}  // namespace vorna::probe
