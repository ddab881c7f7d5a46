#pragma once

#include <QObject>

namespace vorna::app {

// Lets QML (the on-screen keypads) type into an input as if a real key had
// been pressed.
class KeyEmitter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    // Delivers a key press (no release) of `key` to `receiver` synchronously,
    // with the key's name as the event text.
    void pressKey(QObject* receiver, int key);
};

}  // namespace vorna::app
