#include "approot.h"

#include <cstdlib>

namespace vorna {

std::filesystem::path application_root() {
    if (const char* root = std::getenv("VORNA_ROOT"); root != nullptr && *root != '\0') {
        return std::filesystem::absolute(root).lexically_normal();
    }
    // Known before any Qt application object exists: the settings files are
    // read before it is created.
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::filesystem::current_path();
    }
    return executable.parent_path();
}

}  // namespace vorna
