import QtQuick
import QtQuick.VirtualKeyboard

// QWERTY layout with the same row widths and function keys as the Russian
// one, so switching languages does not move the keys under the operator's
// fingers.
KeyboardLayout {
    inputMethod: PlainInputMethod {}
    inputMode: InputEngine.InputMode.Latin
    keyWeight: 160

    KeyboardRow {
        Key {
            key: Qt.Key_Q
            text: "q"
        }
        Key {
            key: Qt.Key_W
            text: "w"
        }
        Key {
            key: Qt.Key_E
            text: "e"
        }
        Key {
            key: Qt.Key_R
            text: "r"
        }
        Key {
            key: Qt.Key_T
            text: "t"
        }
        Key {
            key: Qt.Key_Y
            text: "y"
        }
        Key {
            key: Qt.Key_U
            text: "u"
        }
        Key {
            key: Qt.Key_I
            text: "i"
        }
        Key {
            key: Qt.Key_O
            text: "o"
        }
        Key {
            key: Qt.Key_P
            text: "p"
        }
        BackspaceKey {
            weight: 560
        }
    }
    KeyboardRow {
        FillerKey {
            weight: 80
        }
        Key {
            key: Qt.Key_A
            text: "a"
        }
        Key {
            key: Qt.Key_S
            text: "s"
        }
        Key {
            key: Qt.Key_D
            text: "d"
        }
        Key {
            key: Qt.Key_F
            text: "f"
        }
        Key {
            key: Qt.Key_G
            text: "g"
        }
        Key {
            key: Qt.Key_H
            text: "h"
        }
        Key {
            key: Qt.Key_J
            text: "j"
        }
        Key {
            key: Qt.Key_K
            text: "k"
        }
        Key {
            key: Qt.Key_L
            text: "l"
        }
        EnterKey {
            weight: 640
        }
    }
    KeyboardRow {
        ShiftKey {
            weight: 280
        }
        Key {
            key: Qt.Key_Z
            text: "z"
        }
        Key {
            key: Qt.Key_X
            text: "x"
        }
        Key {
            key: Qt.Key_C
            text: "c"
        }
        Key {
            key: Qt.Key_V
            text: "v"
        }
        Key {
            key: Qt.Key_B
            text: "b"
        }
        Key {
            key: Qt.Key_N
            text: "n"
        }
        Key {
            key: Qt.Key_M
            text: "m"
        }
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
        ShiftKey {
            weight: 280
        }
    }
    KeyboardRow {
        SymbolModeKey {
            weight: 240
        }
        // With two languages one tap switches between them; the stock
        // language key opens a list whose rows are too small for gloves.
        BaseKey {
            keyType: QtVirtualKeyboard.ChangeLanguageKey
            objectName: "changeLanguageKey"
            weight: 240
            functionKey: true
            highlighted: true
            displayText: keyboard.locale.split("_")[0]
            keyPanelDelegate: keyboard.style ? keyboard.style.languageKeyPanel : undefined
            onClicked: keyboard.changeInputLanguage(false)
        }
        Key {
            key: Qt.Key_Comma
            text: ","
        }
        SpaceKey {
            weight: 1040
        }
        Key {
            key: Qt.Key_Period
            text: "."
        }
        HideKeyboardKey {
            weight: 320
        }
    }
}
