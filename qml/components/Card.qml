import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A white panel with a title over its content.
Pane {
    id: card
    property string title: ""
    default property alias content: body.data

    Material.elevation: 2
    Material.background: "white"
    padding: Theme.margin

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.spacing

        Label {
            visible: card.title !== ""
            text: card.title
            font.pixelSize: Theme.titleSize
            font.bold: true
            Layout.fillWidth: true
        }

        ColumnLayout {
            id: body
            spacing: Theme.spacing
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
