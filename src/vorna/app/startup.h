#pragma once

#include <QString>

#include <chrono>

namespace vorna::app {

// The whole process: opens the run log in ./logs, creates the settings
// objects, fixes the board time-out and the Qt environment, then runs the UI.
// Returns the exit code. A failure escaping the UI is logged, then rethrown.
int start(int& argc, char** argv);

// The UI: the application object, the QML engine with its context
// properties, qml/Main.qml of the application root and the event loop.
// Returns -1 when Main.qml yields no root object.
int run(int& argc, char** argv);

// "{application name} {version} {local date and time with microseconds}",
// the first line of every run log.
QString start_line(std::chrono::system_clock::time_point now);

}  // namespace vorna::app
