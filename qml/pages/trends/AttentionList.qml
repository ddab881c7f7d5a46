import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"
import "states.js" as States

// The series whose latest point is in warning or alarm, worst first: one row
// a series; a tap opens its trend.
Item {
    id: table
    // See TrendsManager::attention.
    property var entries: []
    signal picked(var entry)

    readonly property var shares: [0.15, 0.07, 0.25, 0.16, 0.09, 0.09, 0.08, 0.11]
    readonly property var heads: ["Тепловоз", "Канал", "Режим", "Состояние", "Значение,\nмм/с",
                                  "Уровень,\nмм/с", "Превы-\nшение", "Дата"]

    function cellWidth(column) {
        return Math.floor((width - 14) * shares[column])
    }

    Row {
        id: header
        width: parent.width
        height: 52
        Repeater {
            model: table.heads
            delegate: Label {
                required property string modelData
                required property int index
                width: table.cellWidth(index)
                height: header.height
                text: modelData
                font.pixelSize: Theme.smallSize
                font.bold: true
                color: "#37474f"
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 11
                horizontalAlignment: index < 4 ? Text.AlignLeft : Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                leftPadding: 12
            }
        }
    }

    Rectangle {
        y: header.height
        width: parent.width
        height: 1
        color: "#b0bec5"
    }

    ListView {
        id: list
        objectName: "attentionRows"
        y: header.height + 1
        width: parent.width
        height: parent.height - y
        clip: true
        model: table.entries
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "attention_" + index
            width: list.width
            height: Theme.touch
            padding: 0
            onClicked: table.picked(modelData)

            background: Rectangle {
                color: row.down ? "#e3f2fd" : row.index % 2 ? "#fafafa" : "white"
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: "#eceff1"
                }
            }

            contentItem: Row {
                Repeater {
                    model: [row.modelData.locomotive, row.modelData.channel, row.modelData.condition]
                    delegate: Label {
                        required property string modelData
                        required property int index
                        width: table.cellWidth(index)
                        height: Theme.touch
                        text: modelData
                        font.pixelSize: index < 2 ? Theme.fontSize : Theme.smallSize
                        font.bold: index < 2
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        leftPadding: 12
                    }
                }
                Item {
                    width: table.cellWidth(3)
                    height: Theme.touch
                    Rectangle {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(parent.width - 12, badge.implicitWidth + 20)
                        height: 36
                        radius: 6
                        color: States.fill(row.modelData.state)
                        Label {
                            id: badge
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 8)
                            text: row.modelData.stateText
                            font.pixelSize: Theme.smallSize
                            font.bold: true
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 10
                            color: States.text(row.modelData.state)
                        }
                    }
                }
                Repeater {
                    model: [row.modelData.valueText, row.modelData.levelText, row.modelData.ratioText, row.modelData.date]
                    delegate: Label {
                        required property string modelData
                        required property int index
                        width: table.cellWidth(index + 4)
                        height: Theme.touch
                        text: modelData
                        font.pixelSize: Theme.fontSize
                        font.bold: index === 2
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }

    Label {
        anchors.centerIn: list
        visible: table.entries.length === 0
        text: "Все ряды в норме"
        font.pixelSize: Theme.titleSize
        color: "#78909c"
    }
}
