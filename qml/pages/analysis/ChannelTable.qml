import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "../../components"

// The levels of every channel, one row a channel; a tap picks the channel
// whose spectra are shown.
Item {
    id: table
    // The "channels" of the levels: {name, aRmsText, aPeakText, vRmsText,
    // crestText, kurtosisText, zone}.
    property var channels: []
    // The unit of the samples, as the column heads show it.
    property string unit: ""
    property int selected: -1
    signal picked(int index)

    // Shares of the width, one per column.
    readonly property var shares: [0.13, 0.14, 0.14, 0.18, 0.14, 0.14, 0.13]
    readonly property var heads: ["Канал", "СКЗ,\n" + unit, "Пик,\n" + unit, "СКЗ скор.,\nмм/с",
                                  "Пик-\nфактор", "Куртозис", "Зона"]
    readonly property var keys: ["name", "aRmsText", "aPeakText", "vRmsText", "crestText", "kurtosisText"]

    // The rows leave room for the scroll bar at the right.
    function cellWidth(column) {
        return Math.floor((width - 14) * shares[column])
    }

    // Zone A green, B yellow-green, C orange, D red.
    function zoneColor(zone) {
        return zone === "A" ? Theme.ok : zone === "B" ? "#9ccc65" : zone === "C" ? Theme.refused
             : zone === "D" ? Theme.failed : "transparent"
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
                // Lines break where the heads say; a narrow table shrinks them.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 11
                horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                leftPadding: index === 0 ? 12 : 0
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
        objectName: "analysisChannels"
        y: header.height + 1
        width: parent.width
        height: parent.height - y
        clip: true
        model: table.channels
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "analysisChannel_" + index
            width: list.width
            height: Theme.touch
            padding: 0
            highlighted: index === table.selected
            onClicked: table.picked(index)

            background: Rectangle {
                color: row.highlighted ? "#bbdefb" : row.down ? "#e3f2fd" : row.index % 2 ? "#fafafa" : "white"
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: "#eceff1"
                }
            }

            contentItem: Row {
                Repeater {
                    model: table.keys
                    delegate: Label {
                        required property string modelData
                        required property int index
                        width: table.cellWidth(index)
                        height: Theme.touch
                        text: row.modelData[modelData]
                        font.pixelSize: Theme.fontSize
                        font.bold: index === 0
                        horizontalAlignment: index === 0 ? Text.AlignLeft : Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        leftPadding: index === 0 ? 12 : 0
                    }
                }
                Item {
                    width: table.cellWidth(6)
                    height: Theme.touch
                    Rectangle {
                        objectName: "analysisZone_" + row.index
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 12, 56)
                        height: 36
                        radius: 6
                        color: table.zoneColor(row.modelData.zone)
                        Label {
                            anchors.centerIn: parent
                            text: row.modelData.zone === "" ? "—" : row.modelData.zone
                            font.pixelSize: Theme.fontSize
                            font.bold: row.modelData.zone !== ""
                            color: row.modelData.zone === "" ? "#78909c"
                                 : row.modelData.zone === "B" ? "#1b5e20" : "white"
                        }
                    }
                }
            }
        }
    }
}
