import QtQuick
import QtQuick.VirtualKeyboard

// Digits and punctuation for text fields (train info, file names, addresses),
// shared by both languages.
// Both languages reach this file through the empty marker of the same
// name with the .fallback suffix in their folders.
KeyboardLayout {
    inputMethod: PlainInputMethod {}
    keyWeight: 160

    KeyboardRow {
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
        Key {
            key: Qt.Key_0
            text: "0"
        }
        BackspaceKey {
            weight: 560
        }
    }
    KeyboardRow {
        Key {
            key: Qt.Key_Minus
            text: "-"
        }
        Key {
            key: Qt.Key_Underscore
            text: "_"
        }
        Key {
            key: Qt.Key_Slash
            text: "/"
        }
        Key {
            key: Qt.Key_Period
            text: "."
        }
        Key {
            key: Qt.Key_Comma
            text: ","
        }
        Key {
            key: Qt.Key_Colon
            text: ":"
        }
        Key {
            key: Qt.Key_Semicolon
            text: ";"
        }
        Key {
            key: Qt.Key_ParenLeft
            text: "("
        }
        Key {
            key: Qt.Key_ParenRight
            text: ")"
        }
        Key {
            key: Qt.Key_QuoteDbl
            text: "\""
        }
        EnterKey {
            weight: 560
        }
    }
    KeyboardRow {
        FillerKey {
            weight: 80
        }
        Key {
            key: 0x2116
            text: "№"
        }
        Key {
            key: Qt.Key_At
            text: "@"
        }
        Key {
            key: Qt.Key_NumberSign
            text: "#"
        }
        Key {
            key: Qt.Key_Percent
            text: "%"
        }
        Key {
            key: Qt.Key_Ampersand
            text: "&"
        }
        Key {
            key: Qt.Key_Plus
            text: "+"
        }
        Key {
            key: Qt.Key_Equal
            text: "="
        }
        Key {
            key: Qt.Key_Asterisk
            text: "*"
        }
        Key {
            key: Qt.Key_Exclam
            text: "!"
        }
        Key {
            key: Qt.Key_Question
            text: "?"
        }
        Key {
            key: Qt.Key_Apostrophe
            text: "'"
        }
        Key {
            key: Qt.Key_BracketLeft
            text: "["
        }
        Key {
            key: Qt.Key_BracketRight
            text: "]"
        }
    }
    KeyboardRow {
        SymbolModeKey {
            weight: 400
            // Back to the letters of the current language.
            displayText: InputContext.locale.startsWith("ru") ? "АБВ" : "ABC"
        }
        Key {
            key: Qt.Key_Less
            text: "<"
        }
        SpaceKey {
            weight: 1120
        }
        Key {
            key: Qt.Key_Greater
            text: ">"
        }
        HideKeyboardKey {
            weight: 320
        }
    }
}
