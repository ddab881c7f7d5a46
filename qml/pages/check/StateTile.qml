import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// One sensor or component: its name over a coloured state word.
Rectangle {
    id: tile
    property string name
    // 0 not known, 1 no fault, negative a fault
    property int code: 0
    property string faultText: "Неисправность"

    implicitWidth: 112
    implicitHeight: 64
    radius: 6
    color: code === 1 ? "#e8f5e9" : code < 0 ? "#ffebee" : "#eceff1"
    border.color: code === 1 ? Theme.ok : code < 0 ? Theme.failed : "#cfd8dc"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 4
        spacing: 0
        Label {
            text: tile.name
            font.pixelSize: Theme.smallSize
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            text: tile.code === 1 ? "Норма" : tile.code < 0 ? tile.faultText : "—"
            color: tile.code === 1 ? Theme.ok : tile.code < 0 ? Theme.failed : Theme.idle
            font.bold: true
            font.pixelSize: Theme.smallSize
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
