import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"
import "../../logic/settingsform.js" as SettingsForm

// One channel's coefficient: a decimal number above zero.
ColumnLayout {
    id: field
    property alias label: number.label
    property alias text: number.text
    property alias showError: number.showError
    readonly property string error: SettingsForm.coefficientError(number.text)
    readonly property bool acceptable: error === ""

    spacing: 0

    NumberField {
        id: number
        Layout.fillWidth: true
    }
    // NumberField explains only malformed numbers; this adds the sign rule.
    Label {
        text: number.showError && number.acceptable ? field.error : ""
        visible: text !== ""
        color: Theme.failed
        font.pixelSize: Theme.smallSize
    }
}
