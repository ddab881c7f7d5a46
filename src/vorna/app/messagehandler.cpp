#include "messagehandler.h"

#include <vorna/common/runlog.h>

#include <QMessageLogContext>

#include <cstdio>

namespace vorna::app {

void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);

    if (type == QtCriticalMsg || type == QtFatalMsg) {
        const QString file =
            context.file != nullptr ? QString::fromUtf8(context.file) : QStringLiteral("unknown");
        // Qt files messages without a category under "default".
        const QString category = context.category != nullptr ? QString::fromUtf8(context.category)
                                                             : QStringLiteral("default");
        vorna::log::error(QStringLiteral("[QML] %1 (%2:%3, %4)")
                              .arg(text, file, QString::number(context.line), category));
    }
}

}  // namespace vorna::app
