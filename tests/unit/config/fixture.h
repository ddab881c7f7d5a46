/*
 * Shared helpers for the configuration tests: whole-file reading and writing in binary mode, a
 * substring counter, and a fixture. The fixture gives each test an empty root and home folder,
 * points HOME at that home and opens the run log under the root. Tests check warnings and errors
 * by reading log_text after the code under test runs.
 */
#pragma once

#include "vorna/common/runlog.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vorna::testing {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Overlapping matches are counted too, because each search resumes one character after the
// previous hit.
inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

// A fresh application root and home directory, with the run log in the root.
class TempRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root = std::filesystem::path(dir_.path().toStdString()) / "root";
        home = std::filesystem::path(dir_.path().toStdString()) / "home";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(home);
        // HOME is restored in TearDown; an unset HOME comes back as an empty value rather than
        // unset.
        old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home.c_str(), 1);
        log_path = vorna::log::open_run_log(root / "logs", QDateTime::currentDateTime());
    }
    void TearDown() override {
        vorna::log::close_run_log();
        setenv("HOME", old_home_.c_str(), 1);
    }
    std::string log_text() const { return read_text(log_path); }

    std::filesystem::path root;
    std::filesystem::path home;
    std::filesystem::path log_path;

private:
    QTemporaryDir dir_;
    std::string old_home_;
};

}  // namespace vorna::testing
