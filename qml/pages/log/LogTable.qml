import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The log as rows of (time, type, message); the message takes what the
// first two columns leave.
ColumnLayout {
    id: root
    property alias model: table.model
    property alias tableObjectName: table.objectName
    readonly property int rowHeight: 36

    spacing: 0

    function columnWidth(column) {
        const fixed = [140, 90]
        if (column < 2)
            return fixed[column]
        return Math.max(300, table.width - fixed[0] - fixed[1])
    }

    function scrollToEnd() {
        if (table.rows > 0)
            table.positionViewAtRow(table.rows - 1, TableView.AlignBottom)
    }

    HorizontalHeaderView {
        syncView: table
        clip: true
        Layout.fillWidth: true
        Layout.preferredHeight: 44
        delegate: Rectangle {
            id: headerCell
            required property var display
            implicitWidth: 100
            implicitHeight: 44
            color: "#eceff1"
            border.color: "#cfd8dc"
            border.width: 0.5
            Label {
                anchors.fill: parent
                anchors.leftMargin: 8
                text: headerCell.display
                font.pixelSize: Theme.smallSize + 1
                font.bold: true
                verticalAlignment: Text.AlignVCenter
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
            rowHeightProvider: () => root.rowHeight
            onWidthChanged: forceLayout()

            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
                minimumSize: 0.05
            }

            delegate: Rectangle {
                id: cell
                required property var display
                required property int row
                implicitHeight: root.rowHeight
                color: cell.row % 2 ? "#f7f9fa" : "white"
                Label {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    // Each message keeps its line end; one line per row is enough.
                    text: cell.display === undefined || cell.display === null ? "" : String(cell.display).replace(/\n$/, "")
                    font.family: "monospace"
                    font.pixelSize: Theme.smallSize
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }

        Label {
            anchors.centerIn: parent
            visible: table.rows === 0
            text: "Журнал пуст"
            color: Theme.idle
            font.pixelSize: Theme.titleSize
        }
    }
}
