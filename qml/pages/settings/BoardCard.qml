import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"
import "../../logic/numbers.js" as Numbers
import "../../logic/settingsform.js" as SettingsForm

// One board's settings: taking part, address, port and channel coefficients.
Card {
    id: card
    required property int side
    readonly property string sideName: sideNames[side]

    title: "Плата " + sideName

    // Fills the fields from the stored settings.
    function load(enabled, ip, port, coefficients) {
        enabledSwitch.checked = enabled
        ipField.text = ip
        portField.text = String(port)
        for (let i = 0; i < coefficientRepeater.count; ++i)
            coefficientRepeater.itemAt(i).text = String(coefficients[i])
        ipField.showError = false
        portField.showError = false
        for (let i = 0; i < coefficientRepeater.count; ++i)
            coefficientRepeater.itemAt(i).showError = false
    }

    // The fields' texts, to tell whether the operator changed anything.
    function snapshot() {
        const texts = [enabledSwitch.checked, ipField.text, portField.text]
        for (let i = 0; i < coefficientRepeater.count; ++i)
            texts.push(coefficientRepeater.itemAt(i).text)
        return texts
    }

    // Shows every field's error; returns the first wrong field as
    // { item, text } or null.
    function validate() {
        ipField.showError = true
        portField.showError = true
        let first = null
        if (ipError.text !== "")
            first = { item: ipField, text: "Плата " + sideName + ": " + ipError.text }
        else if (!portField.acceptable)
            first = { item: portField, text: "Плата " + sideName + ", порт: " + portField.error }
        for (let i = 0; i < coefficientRepeater.count; ++i) {
            const field = coefficientRepeater.itemAt(i)
            field.showError = true
            if (!first && !field.acceptable)
                first = { item: field, text: "Плата " + sideName + ", коэффициент " + field.label + ": " + field.error }
        }
        return first
    }

    function enabledValue() {
        return enabledSwitch.checked
    }

    function ipValue() {
        return ipField.text.trim()
    }

    function portValue() {
        return parseInt(portField.text.trim(), 10)
    }

    function coefficientValues() {
        const values = []
        for (let i = 0; i < coefficientRepeater.count; ++i)
            values.push(parseFloat(coefficientRepeater.itemAt(i).text.trim()))
        return values
    }

    Switch {
        id: enabledSwitch
        objectName: "boardEnabled" + card.side
        implicitHeight: Theme.touch
        text: checked ? "Используется" : "Не используется"
        font.pixelSize: Theme.fontSize
    }

    RowLayout {
        spacing: Theme.spacing
        Layout.fillWidth: true

        ColumnLayout {
            id: ipField
            property alias text: ipInput.text
            property bool showError: false
            spacing: 2
            Layout.fillWidth: true
            Layout.preferredWidth: 3
            Layout.alignment: Qt.AlignTop

            Label {
                text: "IP-адрес"
                font.pixelSize: Theme.smallSize
                color: "#546e7a"
            }
            TextField {
                id: ipInput
                objectName: "boardIp" + card.side
                Layout.fillWidth: true
                implicitHeight: Theme.touch
                inputMethodHints: Qt.ImhFormattedNumbersOnly | Qt.ImhNoPredictiveText
                color: ipField.showError && ipError.text !== "" ? Theme.failed : palette.text
                onTextEdited: ipField.showError = true
            }
            Label {
                id: ipError
                text: SettingsForm.ipError(ipInput.text)
                visible: ipField.showError && text !== ""
                color: Theme.failed
                font.pixelSize: Theme.smallSize
            }
        }

        NumberField {
            id: portField
            input.objectName: "boardPort" + card.side
            label: "Порт"
            integer: true
            minimum: 1
            maximum: 65535
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            Layout.alignment: Qt.AlignTop
        }
    }

    Label {
        text: "Коэффициенты каналов"
        font.pixelSize: Theme.smallSize
        color: "#546e7a"
    }

    GridLayout {
        columns: 4
        columnSpacing: Theme.spacing
        rowSpacing: 4
        Layout.fillWidth: true

        Repeater {
            id: coefficientRepeater
            model: sensorNames
            delegate: CoefficientField {
                required property var modelData
                label: String(modelData)
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
            }
        }
    }

    // Cards in one row share its height; the fields stay at the top.
    Item {
        Layout.fillHeight: true
    }
}
