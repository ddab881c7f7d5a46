/*
 * Puts the host and port of the link in front of a message before it goes to the run log. For
 * example, "[board:502] text". With no link, the message passes unchanged.
 */
#include "socketloggingadapter.h"

#include "tavrosocket.h"

#include <vorna/common/runlog.h>

namespace vorna::link {

QString SocketLoggingAdapter::process(const QString& message) const {
    if (link_ == nullptr) {
        return message;
    }
    return QStringLiteral("[%1:%2] ").arg(link_->host(), QString::number(link_->port())) + message;
}

void SocketLoggingAdapter::info(const QString& message) const {
    vorna::log::info(process(message));
}

void SocketLoggingAdapter::error(const QString& message) const {
    vorna::log::error(process(message));
}

}  // namespace vorna::link
