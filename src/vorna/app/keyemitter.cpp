#include "keyemitter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace vorna::app {

void KeyEmitter::pressKey(QObject* receiver, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QKeySequence(key).toString());
    QCoreApplication::sendEvent(receiver, &event);
}

}  // namespace vorna::app
