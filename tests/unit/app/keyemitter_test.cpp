/*
 * Checks that KeyEmitter::pressKey delivers one synthetic key press to a target object at once.
 * KeyRecorder collects every key press and release it receives. The first test calls pressKey
 * through the meta-object for three keys and inspects the single event. The second drives a real
 * QML TextInput and checks that its text changes.
 */
#include <vorna/app/keyemitter.h>

#include <QKeyEvent>
#include <QKeySequence>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct SeenKey {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

class KeyRecorder : public QObject {
public:
    std::vector<SeenKey> seen;

protected:
    // Returning true after recording marks key events as handled. All other events go on to the
    // base class.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            seen.push_back({key->type(), key->key(), key->modifiers(), key->text()});
            return true;
        }
        return QObject::event(event);
    }
};

TEST(KeyEmitter, DeliversOneKeyPressNamedAfterTheKey) {
    for (const int key : {int(Qt::Key_Backspace), int(Qt::Key_7), int(Qt::Key_Period)}) {
        SCOPED_TRACE(key);
        vorna::app::KeyEmitter emitter;
        KeyRecorder receiver;
        // Through the meta-object, as QML calls it.
        ASSERT_TRUE(QMetaObject::invokeMethod(&emitter, "pressKey", Q_ARG(QObject*, &receiver),
                                              Q_ARG(int, key)));
        // Synchronous: nothing waits in the event queue.
        ASSERT_EQ(receiver.seen.size(), 1u);
        const SeenKey& seen = receiver.seen.front();
        EXPECT_EQ(seen.type, QEvent::KeyPress);
        EXPECT_EQ(seen.key, key);
        EXPECT_EQ(seen.modifiers, Qt::NoModifier);
        // The event text is the key's name from QKeySequence, not the character it would type. For
        // Backspace that is "Backspace", as the check after the loop pins.
        EXPECT_EQ(seen.text, QKeySequence(key).toString());
    }
    EXPECT_EQ(QKeySequence(Qt::Key_Backspace).toString(), QStringLiteral("Backspace"));
}

TEST(KeyEmitter, EditsAQmlTextInput) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextInput { text: \"123\" }", QUrl());
    std::unique_ptr<QObject> input(component.create());
    ASSERT_TRUE(input) << component.errorString().toStdString();
    // With the cursor after "123", Backspace removes the 3 and Key_5 appends a 5, giving "125".
    input->setProperty("cursorPosition", 3);

    vorna::app::KeyEmitter emitter;
    emitter.pressKey(input.get(), Qt::Key_Backspace);
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("12"));
    emitter.pressKey(input.get(), Qt::Key_5);
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("125"));
}

}  // namespace
