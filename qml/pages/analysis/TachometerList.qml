import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The shaft speed of each tachometer of the file over the whole record, in rpm.
GridLayout {
    id: list
    // The "tachometers" of the levels: {name, hasSpeed, rpmMeanText,
    // rpmMinText, rpmMaxText, revolutions}.
    property var tachometers: []
    columns: 5
    columnSpacing: Theme.spacing
    rowSpacing: 2

    readonly property var heads: ["Тахометр", "Среднее", "Мин.", "Макс.", "Оборотов"]

    Label {
        visible: list.tachometers.length === 0
        text: "В файле нет тахометров"
        color: "#78909c"
        font.pixelSize: Theme.fontSize
        Layout.columnSpan: 5
    }

    Repeater {
        model: list.tachometers.length > 0 ? list.heads : []
        delegate: Label {
            required property string modelData
            required property int index
            text: modelData
            font.pixelSize: Theme.smallSize - 1
            color: "#546e7a"
            Layout.row: 1
            Layout.column: index
        }
    }

    // One row of five cells per tachometer; without a speed, the reason
    // spans the numbers.
    Repeater {
        model: list.tachometers
        delegate: Label {
            required property var modelData
            required property int index
            objectName: "analysisTachometer_" + index
            text: modelData.name
            font.pixelSize: Theme.fontSize
            font.bold: true
            elide: Text.ElideRight
            Layout.maximumWidth: 220
            Layout.row: index + 2
            Layout.column: 0
        }
    }
    Repeater {
        model: list.tachometers
        delegate: Label {
            required property var modelData
            required property int index
            text: modelData.hasSpeed ? modelData.rpmMeanText : "меньше двух импульсов"
            font.pixelSize: modelData.hasSpeed ? Theme.fontSize : Theme.smallSize
            font.bold: modelData.hasSpeed
            color: modelData.hasSpeed ? Theme.busy : "#78909c"
            Layout.row: index + 2
            Layout.column: 1
            Layout.columnSpan: modelData.hasSpeed ? 1 : 4
        }
    }
    Repeater {
        model: list.tachometers
        delegate: Label {
            required property var modelData
            required property int index
            visible: modelData.hasSpeed
            text: modelData.hasSpeed ? modelData.rpmMinText : ""
            font.pixelSize: Theme.fontSize
            Layout.row: index + 2
            Layout.column: 2
        }
    }
    Repeater {
        model: list.tachometers
        delegate: Label {
            required property var modelData
            required property int index
            visible: modelData.hasSpeed
            text: modelData.hasSpeed ? modelData.rpmMaxText : ""
            font.pixelSize: Theme.fontSize
            Layout.row: index + 2
            Layout.column: 3
        }
    }
    Repeater {
        model: list.tachometers
        delegate: Label {
            required property var modelData
            required property int index
            visible: modelData.hasSpeed
            text: modelData.hasSpeed ? modelData.revolutions : ""
            font.pixelSize: Theme.fontSize
            Layout.row: index + 2
            Layout.column: 4
        }
    }
}
