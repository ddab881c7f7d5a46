import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "../logic/numbers.js" as Numbers

// A train-information field with its input history: the last value typed is
// filled in, earlier values are offered in a list, and record() stores what
// the operator typed. `numeric` fields take decimal numbers only.
ColumnLayout {
    id: field
    property string fieldName
    property string label: ""
    property bool numeric: false
    // An optional text field may stay empty.
    property bool optional: false
    property alias text: input.text
    property alias input: input
    property var history: []
    readonly property string error: numeric ? Numbers.decimalError(input.text)
                                            : (!optional && input.text.trim() === "" ? "Заполните поле" : "")
    readonly property bool acceptable: error === ""
    property bool showError: false

    function reload() {
        input.text = historyManager.getValue(fieldName)
        history = historyManager.getList(fieldName)
    }

    // Stores the value typed into the field in the history.
    function record() {
        const value = input.text.trim()
        if (value === "")
            return
        historyManager.addValue(fieldName, value)
        history = historyManager.getList(fieldName)
    }

    spacing: 2
    Component.onCompleted: reload()

    Label {
        visible: field.label !== ""
        text: field.label
        font.pixelSize: Theme.smallSize
        color: "#546e7a"
    }
    RowLayout {
        spacing: 4
        Layout.fillWidth: true

        TextField {
            id: input
            objectName: "field_" + field.fieldName
            Layout.fillWidth: true
            implicitHeight: Theme.touch
            inputMethodHints: field.numeric ? (Qt.ImhFormattedNumbersOnly | Qt.ImhNoPredictiveText) : Qt.ImhNoPredictiveText
            color: field.showError && !field.acceptable ? Theme.failed : palette.text
            onTextEdited: field.showError = true
        }
        Button {
            objectName: "history_" + field.fieldName
            implicitWidth: Theme.touch
            implicitHeight: Theme.touch
            text: "▾"
            font.pixelSize: Theme.titleSize
            enabled: field.history.length > 0
            flat: true
            onClicked: historyPopup.open()
        }
    }
    Label {
        text: field.showError ? field.error : ""
        visible: text !== ""
        color: Theme.failed
        font.pixelSize: Theme.smallSize
    }

    Popup {
        id: historyPopup
        y: input.y + input.height
        width: input.width + Theme.touch
        height: Math.min(list.contentHeight + topPadding + bottomPadding, 5 * Theme.touch + 16)
        padding: 8
        modal: true

        ListView {
            id: list
            anchors.fill: parent
            clip: true
            model: field.history
            delegate: ItemDelegate {
                required property string modelData
                width: ListView.view.width
                height: Theme.touch
                text: modelData
                onClicked: {
                    input.text = modelData
                    field.showError = true
                    historyPopup.close()
                }
            }
        }
    }
}
