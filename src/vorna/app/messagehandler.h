#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

namespace vorna::app {

// The process-wide Qt message handler: every message goes to standard output;
// critical and fatal ones (QML errors among them) also reach the run log as
// "[QML] {message} ({file}:{line}, {category})".
void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

}  // namespace vorna::app
