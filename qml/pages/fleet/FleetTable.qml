import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"
import "../trends/states.js" as States

// The locomotives of the fleet, worst first: one row a locomotive with its
// collections, its latest collection, its worst state and how many channels
// are in warning and in alarm; a tap (or a click) opens its trends.
Item {
    id: table
    // See FleetManager::rows.
    property var model
    signal picked(int row)

    readonly property var shares: [0.2, 0.09, 0.17, 0.13, 0.19, 0.11, 0.11]
    readonly property var heads: ["Локомотив", "Сборов", "Последний сбор", "Пробег, км", "Состояние",
                                  "Предупр.", "Тревог"]
    // Room for the scroll bar at the right.
    readonly property int gutter: 14

    function cellWidth(column) {
        return Math.floor((width - gutter) * shares[column])
    }

    Row {
        id: header
        width: parent.width
        height: 48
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
                horizontalAlignment: index === 0 || index === 4 ? Text.AlignLeft : Text.AlignHCenter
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
        objectName: "fleetRows"
        y: header.height + 1
        width: parent.width
        height: parent.height - y
        clip: true
        model: table.model
        boundsBehavior: Flickable.StopAtBounds
        // Keeps up with a mouse wheel over a long fleet.
        flickDeceleration: 4000
        maximumFlickVelocity: 6000
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        // A list read while the catalogue grows keeps its place when its
        // rows are made anew.
        property real keptY: 0
        Connections {
            target: table.model
            function onModelAboutToBeReset() {
                list.keptY = list.contentY
            }
            function onModelReset() {
                Qt.callLater(function () {
                    const highest = Math.max(0, list.contentHeight - list.height)
                    list.contentY = Math.min(list.keptY, highest)
                })
            }
        }

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string train
            required property int collections
            required property string lastDate
            required property string mileage
            required property int state
            required property string stateText
            required property int warnings
            required property int alarms
            objectName: "fleet_" + index
            width: list.width - table.gutter
            height: Theme.touch
            padding: 0
            hoverEnabled: true
            onClicked: table.picked(index)

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }

            background: Rectangle {
                color: row.down ? "#bbdefb" : row.hovered ? "#e3f2fd" : row.index % 2 ? "#fafafa" : "white"
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: "#eceff1"
                }
            }

            contentItem: Row {
                Label {
                    width: table.cellWidth(0)
                    height: Theme.touch
                    text: row.train
                    font.pixelSize: Theme.fontSize
                    font.bold: true
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    leftPadding: 12
                }
                Repeater {
                    model: [String(row.collections), row.lastDate !== "" ? row.lastDate : "—",
                            row.mileage !== "" ? row.mileage : "—"]
                    delegate: Label {
                        required property string modelData
                        required property int index
                        width: table.cellWidth(index + 1)
                        height: Theme.touch
                        text: modelData
                        font.pixelSize: Theme.fontSize
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
                Item {
                    width: table.cellWidth(4)
                    height: Theme.touch
                    Rectangle {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(parent.width - 12, badge.implicitWidth + 20)
                        height: 36
                        radius: 6
                        color: States.fill(row.state)
                        Label {
                            id: badge
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 8)
                            text: row.stateText
                            font.pixelSize: Theme.smallSize
                            font.bold: true
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 10
                            color: States.text(row.state)
                        }
                    }
                }
                Repeater {
                    model: [[row.warnings, 2], [row.alarms, 3]]
                    delegate: Label {
                        required property var modelData
                        required property int index
                        width: table.cellWidth(index + 5)
                        height: Theme.touch
                        text: String(modelData[0])
                        font.pixelSize: Theme.fontSize
                        font.bold: modelData[0] > 0
                        // Amber text is hard to read on white: the darker shade.
                        color: modelData[0] === 0 ? "#b0bec5" : modelData[1] === 3 ? States.fill(3) : "#e65100"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }
}
