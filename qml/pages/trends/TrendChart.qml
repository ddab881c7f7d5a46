import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import "../../components"
import "../analysis/chart.js" as Chart
import "trendchart.js" as Trend

// One channel's trend: the points of each condition shown joined by a line in
// the condition's colour, its baseline band (μ ± kσ) and warning level, the
// zone limits B/C and C/D, rings around points in warning (amber) and alarm
// (red). One Shape per condition, whatever the number of points. A tap near
// a point picks it.
Item {
    id: chart
    // See TrendsManager::series_map; empty for none.
    property var series: ({})
    // "date" or "mileage".
    property string xMode: "date"
    // The condition shown, -1 for all.
    property int filter: -1
    property int selected: -1
    property string emptyText: ""
    property string title: ""
    signal picked(int index)

    readonly property var palette: ["#1565c0", "#8e24aa", "#00897b", "#6d4c41", "#d81b60", "#7cb342"]
    readonly property color warningColor: "#ffa000"
    readonly property color alarmColor: Theme.failed

    readonly property int leftAxis: 64
    readonly property int bottomAxis: 30
    readonly property int topSpace: 30
    readonly property bool hasPoints: shape.shown.length > 0

    readonly property var shape: Trend.layout(series, xMode, filter, plot.width, plot.height)
    readonly property var labelTops: Trend.labelTops(shape.levels.map(l => yOf(l.value)), 18)

    function conditionColor(index) {
        return palette[index % palette.length]
    }
    function yOf(value) {
        return plot.height - (value - shape.yFrom) / (shape.yTop - shape.yFrom) * plot.height
    }
    function visibleLevel(value) {
        return isFinite(value) && value >= shape.yFrom && value <= shape.yTop
    }

    implicitHeight: 300

    Label {
        objectName: "trendTitle"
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
        objectName: "trendPlot"
        x: chart.leftAxis
        y: chart.topSpace
        width: Math.max(0, chart.width - chart.leftAxis - 12)
        height: Math.max(0, chart.height - y - chart.bottomAxis)
        color: "white"
        border.color: "#cfd8dc"
        clip: false

        // Value grid and labels.
        Repeater {
            model: chart.hasPoints ? Chart.ticks(chart.shape.yFrom, chart.shape.yTop, 4) : []
            delegate: Item {
                required property var modelData
                readonly property real py: chart.yOf(modelData.value)
                Rectangle {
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

        // Date or mileage grid and labels.
        Repeater {
            model: !chart.hasPoints ? []
                 : chart.xMode === "mileage" ? Trend.mileageTicks(chart.shape.xFrom, chart.shape.xTo, Math.max(2, Math.floor(plot.width / 110)))
                 : Trend.dateTicks(chart.shape.xFrom, chart.shape.xTo, Math.max(2, Math.floor(plot.width / 90)))
            delegate: Item {
                required property var modelData
                readonly property real px: (modelData.value - chart.shape.xFrom) / (chart.shape.xTo - chart.shape.xFrom) * plot.width
                Rectangle {
                    x: parent.px
                    width: 1
                    height: plot.height
                    color: "#eceff1"
                }
                Label {
                    // The axis unit stands at the right end.
                    visible: parent.px < plot.width - 60
                    x: parent.px - width / 2
                    y: plot.height + 4
                    text: parent.modelData.text
                    font.pixelSize: Theme.smallSize - 2
                    color: "#546e7a"
                }
            }
        }

        // Baseline bands and means of the conditions shown.
        Repeater {
            model: chart.hasPoints && chart.series.conditions ? chart.series.conditions : []
            delegate: Item {
                required property var modelData
                required property int index
                readonly property bool drawn: (chart.filter < 0 || chart.filter === index) && modelData.hasBaseline
                readonly property real bandTop: chart.yOf(Math.min(chart.shape.yTop, modelData.bandHigh))
                readonly property real bandBottom: chart.yOf(Math.max(chart.shape.yFrom, modelData.bandLow))
                visible: drawn && chart.visibleLevel(modelData.mean)
                Rectangle {
                    y: parent.bandTop
                    width: plot.width
                    height: Math.max(1, parent.bandBottom - parent.bandTop)
                    color: chart.conditionColor(parent.index)
                    opacity: 0.12
                }
                Rectangle {
                    y: chart.yOf(parent.modelData.mean)
                    width: plot.width
                    height: 1
                    color: chart.conditionColor(parent.index)
                    opacity: 0.6
                }
            }
        }

        // Warning levels (in the condition's colour, dashed) and zone limits.
        Repeater {
            model: chart.hasPoints ? chart.shape.levels : []
            delegate: Item {
                id: level
                required property var modelData
                required property int index
                readonly property color tint: modelData.kind === "warning" ? chart.conditionColor(modelData.condition)
                                            : modelData.kind === "bc" ? Theme.refused : chart.alarmColor
                readonly property string label: modelData.kind === "warning" ? "предупр. " + Trend.valueText(modelData.value)
                                              : modelData.kind === "bc" ? "B/C " + Trend.valueText(modelData.value)
                                              : modelData.kind === "cd" ? "C/D, тревога " + Trend.valueText(modelData.value)
                                              : "тревога " + Trend.valueText(modelData.value)
                readonly property real py: chart.yOf(modelData.value)
                visible: chart.visibleLevel(modelData.value)
                Shape {
                    width: plot.width
                    height: 2
                    y: level.py
                    ShapePath {
                        strokeColor: level.tint
                        strokeWidth: level.modelData.kind === "cd" || level.modelData.kind === "alarm" ? 2 : 1.5
                        strokeStyle: level.modelData.kind === "warning" || level.modelData.kind === "bc" ? ShapePath.DashLine : ShapePath.SolidLine
                        dashPattern: [6, 4]
                        fillColor: "transparent"
                        startX: 0
                        startY: 0
                        PathLine {
                            x: plot.width
                            y: 0
                        }
                    }
                }
                Label {
                    x: plot.width - width - 6
                    // The tops follow the levels a moment later.
                    y: chart.labelTops[level.index] !== undefined ? chart.labelTops[level.index] : level.py - height - 1
                    text: level.label
                    color: level.tint
                    font.pixelSize: Theme.smallSize - 2
                    font.bold: true
                    background: Rectangle {
                        color: "#ccffffff"
                    }
                }
            }
        }

        // The curves and points, one Shape per condition.
        Repeater {
            model: chart.hasPoints ? chart.shape.lines.length : 0
            delegate: Shape {
                id: curve
                required property int index
                anchors.fill: parent
                visible: chart.shape.lines[index].length > 0
                ShapePath {
                    strokeColor: chart.conditionColor(curve.index)
                    strokeWidth: 2
                    fillColor: "transparent"
                    joinStyle: ShapePath.RoundJoin
                    PathPolyline {
                        path: chart.shape.lines[curve.index]
                    }
                }
                ShapePath {
                    strokeColor: "transparent"
                    strokeWidth: 0
                    fillColor: chart.conditionColor(curve.index)
                    PathSvg {
                        path: chart.shape.dots[curve.index]
                    }
                }
            }
        }

        Shape {
            objectName: "trendMarks"
            anchors.fill: parent
            visible: chart.hasPoints
            ShapePath {
                strokeColor: chart.warningColor
                strokeWidth: 3
                fillColor: "transparent"
                PathSvg {
                    path: chart.shape.warning
                }
            }
            ShapePath {
                strokeColor: chart.alarmColor
                strokeWidth: 3
                fillColor: "#55c62828"
                PathSvg {
                    path: chart.shape.alarm
                }
            }
        }

        Rectangle {
            objectName: "trendSelected"
            readonly property bool shown: chart.selected >= 0 && isFinite(chart.shape.px[chart.selected])
            visible: shown
            width: 22
            height: 22
            radius: 11
            x: shown ? chart.shape.px[chart.selected] - 11 : 0
            y: shown ? chart.shape.py[chart.selected] - 11 : 0
            color: "transparent"
            border.color: "#263238"
            border.width: 3
        }

        MouseArea {
            anchors.fill: parent
            enabled: chart.hasPoints
            // A gloved finger is wide: the nearest point within that reach.
            onClicked: mouse => {
                const index = Trend.nearest(chart.shape, mouse.x, mouse.y, 36)
                if (index >= 0)
                    chart.picked(index)
            }
        }

        Label {
            anchors.right: parent.right
            anchors.top: parent.bottom
            anchors.topMargin: 4
            text: chart.xMode === "mileage" ? "км" : "дата"
            font.pixelSize: Theme.smallSize - 2
            font.bold: true
            color: "#546e7a"
            visible: chart.hasPoints
        }

        Label {
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.margin
            visible: !chart.hasPoints
            text: chart.emptyText !== "" ? chart.emptyText : "нет данных"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.fontSize
            color: "#78909c"
        }
    }
}
