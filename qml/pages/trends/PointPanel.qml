import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "../../components"
import "states.js" as States
import "trendchart.js" as Trend

// The point tapped on the chart, in one strip under it: its file, date,
// condition, value and state, and the way to its file on График or Анализ.
Rectangle {
    id: panel
    property var series: ({})
    property int index: -1
    property color conditionColor: "#1565c0"
    signal plot(string path)
    signal analyse(string path)
    signal dismissed()

    readonly property bool valid: index >= 0 && series.count !== undefined && index < series.count
    readonly property string path: valid ? series.path[index] : ""
    readonly property int pointState: valid ? series.state[index] : 0

    implicitHeight: Theme.touch + 12
    radius: 6
    color: "#eef4fb"
    border.color: "#90caf9"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacing
        anchors.rightMargin: 6
        spacing: Theme.spacing

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Label {
                objectName: "trendPointFile"
                text: panel.path.substring(panel.path.lastIndexOf("/") + 1)
                font.pixelSize: Theme.smallSize
                font.bold: true
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Rectangle {
                    width: 12
                    height: 12
                    radius: 6
                    color: panel.conditionColor
                }
                Label {
                    text: !panel.valid ? ""
                        : panel.series.date[panel.index]
                          + (isFinite(panel.series.mileage[panel.index]) ? " · " + Trend.kilometres(panel.series.mileage[panel.index]) + " км" : "")
                          + " · " + panel.series.conditions[panel.series.condition[panel.index]].text
                    font.pixelSize: Theme.smallSize - 1
                    color: "#37474f"
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
        Label {
            objectName: "trendPointValue"
            text: panel.valid ? Trend.valueText(panel.series.value[panel.index]) + (panel.series.unit !== "" ? " " + panel.series.unit : "") : ""
            font.pixelSize: Theme.titleSize
            font.bold: true
        }
        Rectangle {
            implicitWidth: stateLabel.implicitWidth + 16
            implicitHeight: 32
            radius: 6
            color: States.fill(panel.pointState)
            Label {
                id: stateLabel
                anchors.centerIn: parent
                text: States.name(panel.pointState)
                font.pixelSize: Theme.smallSize
                font.bold: true
                color: States.text(panel.pointState)
            }
        }
        TouchButton {
            objectName: "trendPointPlot"
            text: "График"
            implicitWidth: 112
            leftPadding: 8
            rightPadding: 8
            onClicked: panel.plot(panel.path)
        }
        TouchButton {
            objectName: "trendPointAnalysis"
            text: "Анализ"
            highlighted: true
            implicitWidth: 112
            leftPadding: 8
            rightPadding: 8
            onClicked: panel.analyse(panel.path)
        }
        ToolButton {
            text: "✕"
            font.pixelSize: Theme.titleSize
            implicitWidth: Theme.touch
            implicitHeight: Theme.touch
            onClicked: panel.dismissed()
        }
    }
}
