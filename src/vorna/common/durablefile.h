#pragma once

#include <filesystem>
#include <string_view>

namespace vorna {

// Saves that survive a power cut: a file's bytes and a folder's entries are
// on the device when these return. Each throws std::system_error naming the
// path; a failed flush is a failed save.

// Flushes the data and size of the file at `file`.
void sync_file(const std::filesystem::path& file);

// Flushes the entries of `directory`, so a file created or renamed in it
// keeps its name after a power cut.
void sync_directory(const std::filesystem::path& directory);

// Replaces the file at `path` by `bytes` so that a power cut leaves either the
// old or the new file: a temporary file beside it is written, flushed, renamed
// over the target, then the folder is flushed. The file keeps the mode of the
// one it replaces (a new one gets the usual mode for the umask). On failure no
// temporary file is left behind.
void write_file_durably(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vorna
