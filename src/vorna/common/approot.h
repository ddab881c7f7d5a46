#pragma once

#include <filesystem>

namespace vorna {

// The application root: the folder that holds qml/, resources/ and the TOML
// files. It is the executable's directory unless the environment variable
// VORNA_ROOT names another one (a demo, tests, installations side by side).
std::filesystem::path application_root();

}  // namespace vorna
