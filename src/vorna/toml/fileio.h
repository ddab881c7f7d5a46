// Whole-file reads for the TOML documents; atomic writes are declared in tomldocument.h.
#pragma once

#include <filesystem>
#include <string>

namespace vorna::toml::detail {

// The bytes of the file at `path`. Throws TomlFileError.
std::string read_file(const std::filesystem::path& path);

}  // namespace vorna::toml::detail
