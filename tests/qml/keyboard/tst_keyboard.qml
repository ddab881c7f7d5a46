import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.VirtualKeyboard
import QtQuick.VirtualKeyboard.Settings
import QtTest

// The virtual keyboard with the application's own layouts, driven by taps on
// its keys as an operator would.
Item {
    id: root
    width: 1280
    height: 800

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16

        TextField {
            id: textField
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhNoPredictiveText
        }
        TextField {
            id: numberField
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhFormattedNumbersOnly | Qt.ImhNoPredictiveText
        }
        TextField {
            id: digitsField
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhDigitsOnly
        }
    }

    InputPanel {
        id: inputPanel
        width: root.width
        y: root.height - height
    }

    TestCase {
        name: "Keyboard"
        when: windowShown

        function initTestCase() {
            VirtualKeyboardSettings.activeLocales = ["ru_RU", "en_US"]
            VirtualKeyboardSettings.locale = "ru_RU"
        }

        function find(item, accept) {
            if (accept(item))
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = find(item.children[i], accept)
                if (found)
                    return found
            }
            return null
        }

        function findKey(text) {
            return find(inputPanel, item => item.keyType !== undefined && item.visible && (item.text === text || item.displayText === text))
        }

        function layoutHasKey(text) {
            return findKey(text) !== null
        }

        function tapItem(locate, what) {
            let item = null
            tryVerify(() => (item = locate()) !== null, 5000, "not found: " + what)
            mouseClick(item)
        }

        function tap(text) {
            tapItem(() => findKey(text), text)
        }

        function tapBackspace() {
            tapItem(() => find(inputPanel, item => item.keyType === QtVirtualKeyboard.BackspaceKey && item.visible), "backspace")
        }

        function open(field) {
            mouseClick(field)
            tryVerify(() => inputPanel.active, 5000, "panel did not open")
            verify(field.activeFocus)
        }

        function init() {
            textField.clear()
            numberField.clear()
            digitsField.clear()
            VirtualKeyboardSettings.locale = "ru_RU"
        }

        function cleanup() {
            Qt.inputMethod.hide()
            tryVerify(() => !inputPanel.active)
        }

        function test_text_layouts() {
            verify(!inputPanel.active)
            open(textField)
            verify(inputPanel.visible)
            tryVerify(() => layoutHasKey("ж"))
            // Every letter of the alphabet has a key of its own.
            const letters = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
            compare(letters.length, 33)
            for (const letter of letters)
                verify(layoutHasKey(letter), letter)

            tap("ж")
            tap("ё")
            // The keyboard capitalises the first letter of a field.
            compare(textField.text, "Жё")

            // One tap on the language key gives Latin letters.
            tap("ru")
            tryCompare(inputPanel.keyboard, "locale", "en_US")
            tryVerify(() => layoutHasKey("q"))
            verify(!layoutHasKey("ж"))
            tap("q")
            compare(textField.text, "Жёq")

            // Symbols for text fields, and back to letters.
            tap("&123")
            tryVerify(() => layoutHasKey("№"))
            for (const symbol of ["-", "_", "/", ".", ",", ":", ";", "(", ")", "\"", "1", "0"])
                verify(layoutHasKey(symbol), symbol)
            tap("№")
            tap("ABC")
            tryVerify(() => layoutHasKey("q"))
            compare(textField.text, "Жёq№")

            // Backspace deletes the last character.
            tapBackspace()
            tapBackspace()
            compare(textField.text, "Жё")

            // And back to Russian.
            tap("en")
            tryVerify(() => layoutHasKey("ж"))
            tap("ж")
            compare(textField.text, "Жёж")
        }

        function test_number_layouts_data() {
            return [
                { tag: "decimal", locale: "ru_RU", field: numberField, layout: "fallback/numbers.qml", keys: ["-", "1", ".", "5"], text: "-1.5", absent: "," },
                { tag: "digits", locale: "en_US", field: digitsField, layout: "fallback/digits.qml", keys: ["4", "2"], text: "42", absent: "-" },
            ]
        }

        function test_number_layouts(data) {
            VirtualKeyboardSettings.locale = data.locale
            open(data.field)
            tryVerify(() => String(inputPanel.keyboard.layout).endsWith(data.layout), 5000, String(inputPanel.keyboard.layout))
            tryVerify(() => layoutHasKey("0"))
            verify(!layoutHasKey(data.absent))
            verify(!layoutHasKey("ж"))
            for (const key of data.keys)
                tap(key)
            compare(data.field.text, data.text)
            tapBackspace()
            compare(data.field.text, data.text.slice(0, -1))
        }
    }
}
