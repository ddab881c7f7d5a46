/*
 * Checks qt_message_handler, which prints every message to standard output as its bare text plus a
 * newline. Only critical and fatal messages also reach the run log, tagged "(ERROR) [QML]" with
 * place and category. The fixture opens a run log in a temporary folder before each test and
 * closes it after. StdoutCapture redirects file descriptor 1 to a file around each call, so the
 * printed text can be compared once gtest may print again.
 */
#include <vorna/app/messagehandler.h>
#include <vorna/common/runlog.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QMessageLogContext>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

Q_LOGGING_CATEGORY(test_category, "vorna.test")

std::string read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Sends file descriptor 1 to a file until finish(); gtest must not print
// meanwhile, so check results only after finishing.
class StdoutCapture {
public:
    // Flushing first sends earlier buffered output to the real stdout, not the capture file. The
    // duplicate of descriptor 1 is kept so it can be restored.
    explicit StdoutCapture(fs::path path) : path_(std::move(path)) {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Once dup2 has pointed descriptor 1 at the file, the opened descriptor is no longer
        // needed.
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~StdoutCapture() { finish(); }

    std::string finish() {
        // A saved_ of -1 marks a finished capture. The destructor's call to finish then only
        // rereads the file.
        if (saved_ >= 0) {
            std::fflush(stdout);
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
        return read_file(path_);
    }

private:
    fs::path path_;
    int saved_ = -1;
};

class MessageHandler : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        // open_run_log returns the path of the log it created, which log_text reads later.
        log_path_ = vorna::log::open_run_log(dir() / "logs", QDateTime::currentDateTime());
    }
    void TearDown() override { vorna::log::close_run_log(); }

    fs::path dir() const { return fs::path(temp_.path().toStdString()); }
    std::string log_text() const { return read_file(log_path_); }

    QTemporaryDir temp_;
    fs::path log_path_;
};

TEST_F(MessageHandler, WritesEveryTypeToStdoutAndLogsOnlyCriticalAndFatal) {
    struct Case {
        QtMsgType type;
        const char* text;
        bool logged;
    };
    const Case cases[] = {
        {QtDebugMsg, "debug message", false},     {QtInfoMsg, "info message", false},
        {QtWarningMsg, "warning message", false}, {QtCriticalMsg, "critical message", true},
        {QtFatalMsg, "fatal message", true},
    };
    const QMessageLogContext context("file:///root/qml/Main.qml", 12, nullptr, "qml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StdoutCapture capture(dir() / "stdout.txt");
        vorna::app::qt_message_handler(c.type, context, QString::fromUtf8(c.text));
        EXPECT_EQ(capture.finish(), std::string(c.text) + "\n");

        const std::string expected_line =
            "(ERROR) [QML] " + std::string(c.text) + " (file:///root/qml/Main.qml:12, qml)\n";
        EXPECT_EQ(log_text().find(expected_line) != std::string::npos, c.logged) << log_text();
        // The second search also proves that unlogged types leave no trace of their text anywhere
        // in the log.
        EXPECT_EQ(log_text().find(c.text) != std::string::npos, c.logged) << log_text();
    }
}

TEST_F(MessageHandler, NamesAnUnknownPlaceAndTheDefaultCategory) {
    StdoutCapture capture(dir() / "stdout.txt");
    vorna::app::qt_message_handler(QtCriticalMsg, QMessageLogContext(),
                                   QStringLiteral("Ошибка\nвторая строка"));
    EXPECT_EQ(capture.finish(), "Ошибка\nвторая строка\n");
    EXPECT_NE(log_text().find("(ERROR) [QML] Ошибка\nвторая строка (unknown:0, default)\n"),
              std::string::npos)
        << log_text();
}

TEST_F(MessageHandler, ReceivesQtMessagesOnceInstalled) {
    StdoutCapture capture(dir() / "stdout.txt");
    const QtMessageHandler previous = qInstallMessageHandler(vorna::app::qt_message_handler);
    qWarning("a warning from Qt");
    // The line is taken just before the qCCritical call, so the log is expected to name that
    // call's line.
    const int line = __LINE__ + 1;
    qCCritical(test_category, "a critical from Qt");
    // The previous handler is restored before the capture ends, so later Qt messages no longer go
    // through the handler under test.
    qInstallMessageHandler(previous);
    const std::string out = capture.finish();

    EXPECT_EQ(out, "a warning from Qt\na critical from Qt\n");
    const std::string log = log_text();
    EXPECT_EQ(log.find("a warning from Qt"), std::string::npos) << log;
#ifdef QT_MESSAGELOGCONTEXT
    // Qt fills in file and line only when QT_MESSAGELOGCONTEXT is defined; otherwise the context
    // is empty and "unknown:0" is expected.
    const std::string place = std::string(__FILE__) + ":" + std::to_string(line);
#else
    const std::string place = "unknown:0";
    static_cast<void>(line);
#endif
    EXPECT_NE(log.find("(ERROR) [QML] a critical from Qt (" + place + ", vorna.test)\n"),
              std::string::npos)
        << log;
}

}  // namespace
