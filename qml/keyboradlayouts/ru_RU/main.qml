import QtQuick
import QtQuick.VirtualKeyboard

// Russian ЙЦУКЕН layout. Every letter, ё and ъ included, has a key of its own:
// operators in gloves cannot use long-press alternatives. The plain input
// method commits each key at once; word prediction would only get in the way
// of train numbers and sensor names.
KeyboardLayout {
    inputMethod: PlainInputMethod {}
    inputMode: InputEngine.InputMode.Cyrillic
    keyWeight: 160

    KeyboardRow {
        Key {
            key: 0x0419
            text: "й"
        }
        Key {
            key: 0x0426
            text: "ц"
        }
        Key {
            key: 0x0423
            text: "у"
        }
        Key {
            key: 0x041A
            text: "к"
        }
        Key {
            key: 0x0415
            text: "е"
        }
        Key {
            key: 0x041D
            text: "н"
        }
        Key {
            key: 0x0413
            text: "г"
        }
        Key {
            key: 0x0428
            text: "ш"
        }
        Key {
            key: 0x0429
            text: "щ"
        }
        Key {
            key: 0x0417
            text: "з"
        }
        Key {
            key: 0x0425
            text: "х"
        }
        Key {
            key: 0x042A
            text: "ъ"
        }
        BackspaceKey {
            weight: 240
        }
    }
    KeyboardRow {
        Key {
            key: 0x0424
            text: "ф"
        }
        Key {
            key: 0x042B
            text: "ы"
        }
        Key {
            key: 0x0412
            text: "в"
        }
        Key {
            key: 0x0410
            text: "а"
        }
        Key {
            key: 0x041F
            text: "п"
        }
        Key {
            key: 0x0420
            text: "р"
        }
        Key {
            key: 0x041E
            text: "о"
        }
        Key {
            key: 0x041B
            text: "л"
        }
        Key {
            key: 0x0414
            text: "д"
        }
        Key {
            key: 0x0416
            text: "ж"
        }
        Key {
            key: 0x042D
            text: "э"
        }
        EnterKey {
            weight: 400
        }
    }
    KeyboardRow {
        ShiftKey {
            weight: 280
        }
        Key {
            key: 0x042F
            text: "я"
        }
        Key {
            key: 0x0427
            text: "ч"
        }
        Key {
            key: 0x0421
            text: "с"
        }
        Key {
            key: 0x041C
            text: "м"
        }
        Key {
            key: 0x0418
            text: "и"
        }
        Key {
            key: 0x0422
            text: "т"
        }
        Key {
            key: 0x042C
            text: "ь"
        }
        Key {
            key: 0x0411
            text: "б"
        }
        Key {
            key: 0x042E
            text: "ю"
        }
        Key {
            key: 0x0401
            text: "ё"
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
