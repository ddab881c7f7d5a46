/*
 * Keeps one process-wide log stream behind a mutex. open_run_log swaps in a new file and
 * close_run_log drops it. write formats a line, writes it to that file, or to standard error when
 * no file is open, and flushes it at once.
 */
#include "runlog.h"

#include <QDateTime>
#include <QTime>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace vorna::log {
namespace {

std::mutex log_mutex;
std::FILE* log_stream = nullptr;

const char* level_name(Level level) {
    switch (level) {
        case Level::INFO:
            return "INFO";
        case Level::WARNING:
            return "WARNING";
        case Level::ERROR:
            return "ERROR";
    }
    // Reached only for a value outside the three named levels.
    return "INFO";
}

}  // namespace

std::filesystem::path open_run_log(const std::filesystem::path& dir, const QDateTime& start) {
    std::filesystem::create_directories(dir);
    const auto name =
        "log_" + start.toString(QStringLiteral("yyMMdd_HHmmss")).toStdString() + ".txt";
    const auto path = dir / name;
    // The file is opened before the lock is taken. If opening fails the function throws, and any
    // log that is already open stays in use.
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    if (stream == nullptr) {
        throw std::runtime_error("Cannot open the log file " + path.string());
    }
    std::lock_guard lock(log_mutex);
    if (log_stream != nullptr) {
        std::fclose(log_stream);
    }
    log_stream = stream;
    return path;
}

void close_run_log() {
    std::lock_guard lock(log_mutex);
    if (log_stream != nullptr) {
        std::fclose(log_stream);
        log_stream = nullptr;
    }
}

QString format_line(const QTime& time, Level level, const QString& message) {
    // All three values are filled in by one arg call, so a "%1" inside the message is kept as
    // typed.
    return QStringLiteral("[%1] (%2) %3")
        .arg(time.toString(QStringLiteral("HH:mm:ss")), QLatin1String(level_name(level)), message);
}

void write(Level level, const QString& message) {
    const QByteArray line = (format_line(QTime::currentTime(), level, message) + u'\n').toUtf8();
    std::lock_guard lock(log_mutex);
    std::FILE* stream = log_stream != nullptr ? log_stream : stderr;
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
    std::fflush(stream);
}

void failure(const QString& message, const std::exception& e) {
    const QString description = QString::fromUtf8(e.what());
    error(message + u'\n' + description);
    // std::endl flushes standard output as well.
    std::cout << description.toStdString() << std::endl;
}

}  // namespace vorna::log
