import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import "../../components"
import "../../logic/overview.js" as Overview

// The whole file at a glance under the window navigator: for each side the
// least and greatest sample of every window (all channels, or the one
// picked), the window on screen marked. A tap asks for the window under it.
Item {
    id: strip
    // One entry per side, A first: {min: [...], max: [...]} with one value
    // per window; empty lists for a side without samples.
    property var sides: []
    property int windowCount: 0
    property int windowIndex: 0
    signal requested(int index)

    implicitHeight: Math.max(Theme.touch, 2 * 34)

    readonly property int rowCount: Math.max(1, sides.length)
    readonly property int labelWidth: 28

    // The side names beside the strip, not over it.
    Repeater {
        model: strip.sides
        delegate: Label {
            required property int index
            x: 0
            y: index * strip.height / strip.rowCount
            width: strip.labelWidth
            height: strip.height / strip.rowCount
            text: ["A", "B"][index]
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.smallSize
            color: "#37474f"
        }
    }

    Item {
        id: area
        x: strip.labelWidth
        width: strip.width - strip.labelWidth
        height: strip.height

        Repeater {
            model: strip.sides
            delegate: Item {
                id: row
                required property var modelData
                required property int index
                x: 0
                y: index * area.height / strip.rowCount
                width: area.width
                height: area.height / strip.rowCount

                readonly property var columns: Overview.columnsOf(modelData.min, modelData.max, width)
                readonly property bool empty: columns.length === 0

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 1
                    color: "white"
                    border.color: "#cfd8dc"
                }

                Shape {
                    anchors.fill: parent
                    anchors.margins: 2
                    visible: !row.empty
                    ShapePath {
                        strokeColor: "#1565c0"
                        strokeWidth: 1
                        fillColor: "#901e88e5"
                        PathPolyline {
                            path: Overview.outline(row.columns, row.width - 4, row.height - 4)
                        }
                    }
                }

                Label {
                    visible: row.empty
                    text: "нет данных"
                    anchors.centerIn: parent
                    font.pixelSize: Theme.smallSize
                    color: "#78909c"
                }
            }
        }

        // The window on screen.
        Rectangle {
            objectName: "overviewMarker"
            visible: strip.windowCount > 0
            width: Math.max(3, area.width / Math.max(1, strip.windowCount))
            x: Math.min(area.width - width, strip.windowIndex / Math.max(1, strip.windowCount) * area.width)
            height: area.height
            color: "#55c62828"
            border.color: Theme.failed
        }

        TapHandler {
            onTapped: eventPoint => {
                if (strip.windowCount > 0)
                    strip.requested(Overview.windowAt(eventPoint.position.x, area.width, strip.windowCount))
            }
        }
    }
}
