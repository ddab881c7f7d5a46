import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "../../components"

// The stored files as a table: tapping a heading asks for sorting by that
// column, tapping a row selects it.
ColumnLayout {
    id: root
    property alias model: table.model
    property alias tableObjectName: table.objectName
    property int selectedRow: -1
    property int sortColumn: 0
    property string sortOrder: "descending"
    // Relative column widths: date and load texts are the longest.
    readonly property var weights: [1.25, 1.2, 1.05, 1.1, 1.5, 0.95]

    signal headerTapped(int column)
    signal rowTapped(int row)

    spacing: 0

    function columnWidth(column) {
        let sum = 0
        for (let i = 0; i < weights.length; ++i)
            sum += weights[i]
        return Math.max(90, Math.floor(table.width * weights[column] / sum))
    }

    HorizontalHeaderView {
        id: header
        syncView: table
        clip: true
        Layout.fillWidth: true
        Layout.preferredHeight: 64
        delegate: Rectangle {
            id: headerCell
            required property var display
            required property int column
            readonly property bool sorted: headerCell.column === root.sortColumn
            implicitWidth: 100
            implicitHeight: 64
            color: headerTap.pressed ? "#cfd8dc" : "#eceff1"
            border.color: "#cfd8dc"
            border.width: 0.5

            Label {
                anchors.fill: parent
                anchors.margins: 6
                text: headerCell.display + (headerCell.sorted ? (root.sortOrder === "ascending" ? " ▲" : " ▼") : "")
                font.pixelSize: Theme.smallSize + 1
                font.bold: headerCell.sorted
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            TapHandler {
                id: headerTap
                onTapped: root.headerTapped(headerCell.column)
            }
        }
    }

    // The empty-table text sits beside the view: children of a TableView
    // go into its content, which is empty then.
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        TableView {
            id: table
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            columnWidthProvider: column => root.columnWidth(column)
            // Two text lines (date over time) and room for a gloved tap.
            rowHeightProvider: () => 60
            onWidthChanged: forceLayout()

            ScrollBar.vertical: ScrollBar {
                policy: table.contentHeight > table.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            delegate: Rectangle {
                id: cell
                required property var display
                required property int row
                required property int column
                implicitHeight: 60
                color: cell.row === root.selectedRow ? Material.color(Material.Blue, Material.Shade100)
                                                     : (cell.row % 2 ? "#f7f9fa" : "white")

                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 1
                    color: "#e0e0e0"
                }
                Label {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    text: cell.display === undefined || cell.display === null ? "" : cell.display
                    font.bold: cell.row === root.selectedRow
                    horizontalAlignment: cell.column === 0 ? Text.AlignHCenter : Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                TapHandler {
                    onTapped: root.rowTapped(cell.row)
                }
            }
        }

        Label {
            anchors.centerIn: parent
            visible: table.rows === 0
            text: "Нет файлов данных"
            color: Theme.idle
            font.pixelSize: Theme.titleSize
        }
    }
}
