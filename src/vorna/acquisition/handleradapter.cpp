/*
 * Sends the handler's messages to the run log at three levels, prefixing the side name in brackets
 * when one is given. failure() joins a message and the exception's description on two lines, and
 * also prints the description alone to standard output.
 */
#include "handleradapter.h"

#include "vorna/common/runlog.h"

#include <iostream>

namespace vorna::acquisition {
namespace {

QString prefixed(const QString& message, const std::optional<QString>& socket_name) {
    // With side name "A" and message "m" this gives "[A] m".
    return socket_name ? QStringLiteral("[%1] %2").arg(*socket_name, message) : message;
}

}  // namespace

void HandlerAdapter::info(const QString& message, const std::optional<QString>& socket_name) {
    vorna::log::info(prefixed(message, socket_name));
}

void HandlerAdapter::warning(const QString& message, const std::optional<QString>& socket_name) {
    vorna::log::warning(prefixed(message, socket_name));
}

void HandlerAdapter::error(const QString& message, const std::optional<QString>& socket_name) {
    vorna::log::error(prefixed(message, socket_name));
}

void HandlerAdapter::failure(const QString& message, const std::exception& failure,
                             const std::optional<QString>& socket_name) {
    const QString description = QString::fromUtf8(failure.what());
    vorna::log::error(prefixed(message + u'\n' + description, socket_name));
    // std::endl flushes, so the description appears at once.
    std::cout << description.toStdString() << std::endl;
}

}  // namespace vorna::acquisition
