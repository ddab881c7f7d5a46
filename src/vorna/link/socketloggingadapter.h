#pragma once

#include <QString>

namespace vorna::link {

class TavroSocket;

// Writes a link's messages to the run log with the prefix "[{host}:{port}] ",
// so that the lines of the two boards can be told apart. Without a link the
// messages pass unchanged.
class SocketLoggingAdapter {
public:
    explicit SocketLoggingAdapter(const TavroSocket* link = nullptr) : link_(link) {}

    QString process(const QString& message) const;
    void info(const QString& message) const;
    void error(const QString& message) const;

private:
    const TavroSocket* link_;
};

}  // namespace vorna::link
