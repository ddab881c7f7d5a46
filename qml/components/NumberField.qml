import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../logic/numbers.js" as Numbers

// A text field for a number, with the numeric keyboard and the reason a text
// is refused shown under it. `integer` accepts whole numbers from `minimum`
// to `maximum`; otherwise any decimal number with a point.
ColumnLayout {
    id: field
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias input: input
    property string label: ""
    property bool integer: false
    property int minimum: 0
    property int maximum: 2147483647
    readonly property string error: integer
                                    ? (Numbers.isInteger(input.text, minimum, maximum) ? "" : "Целое число от " + minimum + " до " + maximum)
                                    : Numbers.decimalError(input.text)
    readonly property bool acceptable: error === ""
    // Errors are shown once the operator has typed or asked to go on.
    property bool showError: false

    spacing: 2

    Label {
        visible: field.label !== ""
        text: field.label
        font.pixelSize: Theme.smallSize
        color: "#546e7a"
    }
    TextField {
        id: input
        Layout.fillWidth: true
        implicitHeight: Theme.touch
        inputMethodHints: field.integer ? Qt.ImhDigitsOnly : (Qt.ImhFormattedNumbersOnly | Qt.ImhNoPredictiveText)
        color: field.showError && !field.acceptable ? Theme.failed : palette.text
        onTextEdited: field.showError = true
    }
    Label {
        text: field.showError ? field.error : ""
        visible: text !== ""
        color: Theme.failed
        font.pixelSize: Theme.smallSize
    }
}
