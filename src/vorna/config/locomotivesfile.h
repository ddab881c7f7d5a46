#pragma once

#include "tomlfile.h"

namespace vorna::config {

// "locomotives.toml": created empty when missing; its content is not used.
class LocomotivesFile : public TomlFile {
public:
    explicit LocomotivesFile(const std::filesystem::path& root_dir);
};

}  // namespace vorna::config
