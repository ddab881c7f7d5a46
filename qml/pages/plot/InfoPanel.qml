import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"
import "../../logic/plotwindows.js" as Windows

// The opened file's information, one labelled value under the other.
Card {
    id: panel
    property var info: ({})

    title: "Файл"

    ScrollView {
        id: scroll
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 10

            Repeater {
                model: Windows.infoRows(panel.info)
                delegate: ColumnLayout {
                    required property var modelData
                    spacing: 0
                    Layout.fillWidth: true

                    Label {
                        text: modelData.label
                        font.pixelSize: Theme.smallSize
                        color: "#607d8b"
                        Layout.fillWidth: true
                    }
                    Label {
                        text: modelData.value
                        font.pixelSize: Theme.fontSize
                        wrapMode: Text.WrapAnywhere
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
