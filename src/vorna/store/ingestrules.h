#pragma once

#include <QString>

#include <chrono>

// Which names in a folder fed by rsync or Syncthing are finished measurement
// files.
namespace vorna::store {

// A folder the ingester never enters: hidden ones hold the sync tools'
// unfinished copies (rsync's --partial-dir and the ".~tmp~" of
// --delay-updates, Syncthing's own folders).
bool ingest_skips_folder(const QString& name);

// A file name that can be a finished collection: "*.h5", not hidden (rsync's
// ".name.XXXXXX" and Syncthing's ".syncthing.name.tmp" while copying), not a
// "*.tmp", and not one of Syncthing's "*.sync-conflict-*" copies.
bool ingest_takes_file(const QString& name);

// Why a file is not taken yet: its last change is less than `settle` ago.
QString unsettled_reason(std::chrono::seconds settle);

}  // namespace vorna::store
