#pragma once

#include <QString>

#include <exception>
#include <filesystem>

class QDateTime;
class QTime;

// The run log: one file per run, every line "[hh:mm:ss] (LEVEL) message".
// Every part of the system writes here; the file is flushed after each line
// so that a crash loses nothing that was logged.
namespace vorna::log {

enum class Level { INFO, WARNING, ERROR };

// Creates `dir` when missing and opens "log_{yymmdd_HHMMSS}.txt" in it,
// named after `start`; an existing file of that name is emptied.
// Returns the file's path. Throws std::runtime_error when it cannot be opened.
std::filesystem::path open_run_log(const std::filesystem::path& dir, const QDateTime& start);

// Closes the run log; later messages go to standard error until it is reopened.
void close_run_log();

// "[hh:mm:ss] (LEVEL) message"; the lines of a multi-line message after the
// first carry no prefix.
QString format_line(const QTime& time, Level level, const QString& message);

void write(Level level, const QString& message);
inline void info(const QString& message) {
    write(Level::INFO, message);
}
inline void warning(const QString& message) {
    write(Level::WARNING, message);
}
inline void error(const QString& message) {
    write(Level::ERROR, message);
}

// A caught failure: logged at error level as "{message}\n{description}", and the
// description also goes to standard output.
void failure(const QString& message, const std::exception& e);

}  // namespace vorna::log
