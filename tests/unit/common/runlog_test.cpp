/*
 * Tests for the run log. format_line puts a zero-padded [hh:mm:ss] time and the level name in
 * parentheses before the first line of a message only. open_run_log creates its folder, names the
 * file after the start time and empties an existing file of the same name. The file fixture closes
 * the log after each test, so the next test opens it afresh.
 */
#include <vorna/common/runlog.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using vorna::log::Level;

// Reads in binary mode so newlines are compared exactly as they were written.
std::string read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(RunLogFormat, PrefixesTimeAndLevel) {
    // Single-digit hours, minutes and seconds must be padded to two digits: 9, 5, 7 becomes
    // 09:05:07.
    const QTime time(9, 5, 7);
    EXPECT_EQ(vorna::log::format_line(time, Level::INFO, QStringLiteral("Ворна запущена")),
              QStringLiteral("[09:05:07] (INFO) Ворна запущена"));
    EXPECT_EQ(vorna::log::format_line(time, Level::WARNING, QStringLiteral("w")),
              QStringLiteral("[09:05:07] (WARNING) w"));
    EXPECT_EQ(vorna::log::format_line(time, Level::ERROR, QStringLiteral("e")),
              QStringLiteral("[09:05:07] (ERROR) e"));
}

TEST(RunLogFormat, LinesAfterTheFirstCarryNoPrefix) {
    // Text after a newline is left as it is, so a multi-line message is one entry with a single
    // prefix.
    EXPECT_EQ(vorna::log::format_line(QTime(23, 59, 59), Level::ERROR,
                                      QStringLiteral("first\nsecond\nthird")),
              QStringLiteral("[23:59:59] (ERROR) first\nsecond\nthird"));
}

class RunLogFile : public testing::Test {
protected:
    // Closing here keeps a log opened by one test from receiving lines written by the next.
    void TearDown() override { vorna::log::close_run_log(); }

    QTemporaryDir temp_;
    // Two levels below the temporary folder that do not exist yet, so opening has to create both.
    fs::path dir_ = fs::path(temp_.path().toStdString()) / "nested" / "logs";
    QDateTime start_{QDate(2024, 3, 15), QTime(21, 7, 5)};
};

TEST_F(RunLogFile, CreatesTheFolderAndNamesTheFileAfterTheStart) {
    ASSERT_TRUE(temp_.isValid());
    const fs::path path = vorna::log::open_run_log(dir_, start_);
    // The name is log_ followed by the start's two-digit year, month and day, an underscore, then
    // hour, minute and second.
    EXPECT_EQ(path, dir_ / "log_240315_210705.txt");
    EXPECT_TRUE(fs::is_regular_file(path));

    vorna::log::info(QStringLiteral("one"));
    vorna::log::error(QStringLiteral("two\nlines"));
    // Flushed per line: readable while still open.
    const std::string text = read_file(path);
    // The trailing "\n[" shows that the INFO line ends with a newline followed directly by the
    // next entry's time prefix.
    EXPECT_NE(text.find("] (INFO) one\n["), std::string::npos) << text;
    EXPECT_NE(text.find("] (ERROR) two\nlines\n"), std::string::npos) << text;
    // Every entry, including the last one written, ends with a newline.
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(RunLogFile, ReopeningTheSameNameEmptiesTheFile) {
    ASSERT_TRUE(temp_.isValid());
    const fs::path first = vorna::log::open_run_log(dir_, start_);
    vorna::log::info(QStringLiteral("from the first run"));
    // The same start time gives the same name, so the second open must truncate the file rather
    // than append to it.
    const fs::path second = vorna::log::open_run_log(dir_, start_);
    vorna::log::info(QStringLiteral("from the second run"));

    ASSERT_EQ(first, second);
    const std::string text = read_file(second);
    EXPECT_EQ(text.find("from the first run"), std::string::npos) << text;
    EXPECT_NE(text.find("from the second run"), std::string::npos) << text;
}

}  // namespace
