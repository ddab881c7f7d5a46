/*
 * Builds the path of a named file inside a test's temporary directory, as std::filesystem::path.
 */
#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <string>

namespace vorna::test {

inline std::filesystem::path temp_path(const QTemporaryDir& dir, const std::string& name) {
    return std::filesystem::path(dir.path().toStdString()) / name;
}

}  // namespace vorna::test
