import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The catalogued locomotives with their number of collections and the date
// of the latest; a tap picks one.
ListView {
    id: list
    // [{text, collections, lastDate}] from the manager.
    property string chosen: ""
    signal picked(string text)

    clip: true
    spacing: 4

    // The chosen locomotive in sight, also when it was chosen elsewhere (Парк)
    // far down a long fleet.
    function showChosen() {
        const rows = model || []
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].text === chosen) {
                positionViewAtIndex(i, ListView.Contain)
                return
            }
        }
    }
    onChosenChanged: Qt.callLater(showChosen)
    onModelChanged: Qt.callLater(showChosen)
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
    }

    delegate: ItemDelegate {
        id: row
        required property var modelData
        required property int index
        objectName: "trendLocomotive_" + index
        width: list.width - (list.contentHeight > list.height ? 14 : 0)
        height: Theme.touch
        padding: 0
        highlighted: modelData.text === list.chosen
        onClicked: list.picked(modelData.text)

        background: Rectangle {
            radius: 6
            color: row.highlighted ? "#bbdefb" : row.down ? "#e3f2fd" : "#f5f7f8"
            border.color: row.highlighted ? "#1565c0" : "transparent"
            border.width: 2
        }
        contentItem: ColumnLayout {
            spacing: 0
            Label {
                text: row.modelData.text
                font.pixelSize: Theme.fontSize
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.leftMargin: 12
            }
            Label {
                text: "сборов: " + row.modelData.collections
                      + (row.modelData.lastDate !== "" ? ", последний " + row.modelData.lastDate : "")
                font.pixelSize: Theme.smallSize - 1
                color: "#546e7a"
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.leftMargin: 12
            }
        }
    }
}
