import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import "../../components"
import "chart.js" as Chart

// One spectrum on linear axes from 0: the greatest value of each pixel column
// as a line over the spread of the column, optional labelled marks on the
// x axis. The curve is asked for through `fetch` whenever the range, the
// width or `revision` changes.
Item {
    id: chart
    property string title: ""
    property real xFrom: 0
    property real xTo: 1
    property string xUnit: ""
    // function (from, to, columns) -> {x, min, max, top}
    property var fetch: null
    property int revision: 0
    // [{x, order, label}] in x-axis units, ascending.
    property var marks: []
    // Shown instead of the curve when set.
    property string emptyText: ""
    property color lineColor: "#1565c0"

    readonly property int leftAxis: 64
    readonly property int bottomAxis: 30
    readonly property int topSpace: 28

    readonly property var curve: {
        revision
        if (!fetch || emptyText !== "" || !(xTo > xFrom) || plot.width < 2)
            return null
        return fetch(xFrom, xTo, Math.round(plot.width))
    }
    readonly property int pointCount: curve && curve.x ? curve.x.length : 0
    readonly property real yTop: Chart.axisTop(curve ? curve.top : 0, 4)
    readonly property var shape: Chart.outline(curve, xFrom, xTo, yTop, plot.width, plot.height)

    implicitHeight: 200

    Label {
        id: titleLabel
        x: 0
        y: 0
        width: parent.width
        height: chart.topSpace
        text: chart.title
        font.pixelSize: Theme.fontSize
        font.bold: true
        elide: Text.ElideRight
        verticalAlignment: Text.AlignTop
    }

    Rectangle {
        id: plot
        x: chart.leftAxis
        y: chart.topSpace + 18
        width: Math.max(0, chart.width - chart.leftAxis - 12)
        height: Math.max(0, chart.height - y - chart.bottomAxis)
        color: "white"
        border.color: "#cfd8dc"

        // Amplitude grid and labels.
        Repeater {
            model: chart.pointCount > 0 ? Chart.ticks(0, chart.yTop, 4) : []
            delegate: Item {
                required property var modelData
                readonly property real py: plot.height - modelData.value / chart.yTop * plot.height
                Rectangle {
                    x: 0
                    y: parent.py
                    width: plot.width
                    height: 1
                    color: "#eceff1"
                }
                Label {
                    x: -chart.leftAxis
                    y: parent.py - height / 2
                    width: chart.leftAxis - 6
                    horizontalAlignment: Text.AlignRight
                    text: parent.modelData.text
                    font.pixelSize: Theme.smallSize - 2
                    color: "#546e7a"
                }
            }
        }

        // x grid and labels.
        Repeater {
            model: chart.xTo > chart.xFrom ? Chart.ticks(chart.xFrom, chart.xTo, Math.max(2, Math.floor(plot.width / 90))) : []
            delegate: Item {
                required property var modelData
                readonly property real px: (modelData.value - chart.xFrom) / (chart.xTo - chart.xFrom) * plot.width
                Rectangle {
                    x: parent.px
                    y: 0
                    width: 1
                    height: plot.height
                    color: "#eceff1"
                }
                Label {
                    // The axis unit stands at the right end.
                    visible: parent.px < plot.width - 48
                    x: parent.px - width / 2
                    y: plot.height + 4
                    text: parent.modelData.text
                    font.pixelSize: Theme.smallSize - 2
                    color: "#546e7a"
                }
            }
        }

        // Shaft-order marks, labelled where there is room.
        Repeater {
            id: markRepeater
            readonly property var inRange: chart.marks.filter(m => m.x >= chart.xFrom && m.x <= chart.xTo)
            readonly property real pixelsPerOrder: inRange.length >= 2
                ? (inRange[1].x - inRange[0].x) / (inRange[1].order - inRange[0].order) / (chart.xTo - chart.xFrom) * plot.width : 0
            readonly property var showLabel: Chart.labelled(inRange.map(m => m.order), pixelsPerOrder, 34)
            // Marks closer than a few pixels would only tint the chart.
            readonly property bool dense: inRange.length >= 2 && pixelsPerOrder < 5
            model: chart.pointCount > 0 && !dense ? inRange : []
            delegate: Item {
                required property var modelData
                required property int index
                readonly property real px: (modelData.x - chart.xFrom) / (chart.xTo - chart.xFrom) * plot.width
                Rectangle {
                    x: parent.px
                    y: 0
                    width: 1
                    height: plot.height
                    color: "#807b1fa2"
                }
                Label {
                    visible: markRepeater.showLabel[parent.index] === true
                    x: Math.min(plot.width - width, Math.max(0, parent.px - width / 2))
                    y: -height - 1
                    text: parent.modelData.label
                    font.pixelSize: Theme.smallSize - 2
                    font.bold: true
                    color: "#7b1fa2"
                }
            }
        }

        Shape {
            anchors.fill: parent
            visible: chart.pointCount > 0
            ShapePath {
                strokeColor: "transparent"
                strokeWidth: 0
                fillColor: "#5590caf9"
                PathPolyline {
                    path: chart.shape.band
                }
            }
            ShapePath {
                strokeColor: chart.lineColor
                strokeWidth: 1.5
                fillColor: "transparent"
                PathPolyline {
                    path: chart.shape.upper
                }
            }
        }

        Label {
            anchors.right: parent.right
            anchors.top: parent.bottom
            anchors.topMargin: 4
            text: chart.xUnit
            font.pixelSize: Theme.smallSize - 2
            font.bold: true
            color: "#546e7a"
            visible: chart.pointCount > 0
        }

        Label {
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.margin
            visible: chart.pointCount === 0
            text: chart.emptyText !== "" ? chart.emptyText : "нет данных"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.fontSize
            color: "#78909c"
        }
    }
}
