#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace vorna::acquisition {

// The log of the board handler and its workers: "[{side name}] {message}"
// when a side is concerned, the message unchanged otherwise. Failures logged
// at error level also go to standard output.
class HandlerAdapter {
public:
    static void info(const QString& message,
                     const std::optional<QString>& socket_name = std::nullopt);
    static void warning(const QString& message,
                        const std::optional<QString>& socket_name = std::nullopt);
    static void error(const QString& message,
                      const std::optional<QString>& socket_name = std::nullopt);
    // "{message}\n{failure description}" at error level; the description also to standard output.
    static void failure(const QString& message, const std::exception& failure,
                        const std::optional<QString>& socket_name = std::nullopt);
};

}  // namespace vorna::acquisition
