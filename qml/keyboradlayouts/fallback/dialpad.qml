import QtQuick
import QtQuick.VirtualKeyboard

// Phone-style pad (Qt.ImhDialableCharactersOnly). Without it such fields
// would get the letter layout.
// Both languages reach this file through the empty marker of the same
// name with the .fallback suffix in their folders.
KeyboardLayout {
    inputMethod: PlainInputMethod {}
    inputMode: InputEngine.InputMode.Numeric
    keyWeight: 220

    KeyboardRow {
        FillerKey {
            weight: 640
        }
        Key {
            key: Qt.Key_1
            text: "1"
        }
        Key {
            key: Qt.Key_2
            text: "2"
        }
        Key {
            key: Qt.Key_3
            text: "3"
        }
        BackspaceKey {}
        FillerKey {
            weight: 640
        }
    }
    KeyboardRow {
        FillerKey {
            weight: 640
        }
        Key {
            key: Qt.Key_4
            text: "4"
        }
        Key {
            key: Qt.Key_5
            text: "5"
        }
        Key {
            key: Qt.Key_6
            text: "6"
        }
        Key {
            key: Qt.Key_Plus
            text: "+"
        }
        FillerKey {
            weight: 640
        }
    }
    KeyboardRow {
        FillerKey {
            weight: 640
        }
        Key {
            key: Qt.Key_7
            text: "7"
        }
        Key {
            key: Qt.Key_8
            text: "8"
        }
        Key {
            key: Qt.Key_9
            text: "9"
        }
        HideKeyboardKey {}
        FillerKey {
            weight: 640
        }
    }
    KeyboardRow {
        FillerKey {
            weight: 640
        }
        Key {
            key: Qt.Key_Asterisk
            text: "*"
        }
        Key {
            key: Qt.Key_0
            text: "0"
        }
        Key {
            key: Qt.Key_NumberSign
            text: "#"
        }
        EnterKey {}
        FillerKey {
            weight: 640
        }
    }
}
