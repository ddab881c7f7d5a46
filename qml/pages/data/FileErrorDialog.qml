import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// Names the measurement files that could not be read and lets the operator
// delete them.
Dialog {
    id: dialog
    property var names: []
    signal deleteRequested()

    objectName: "fileErrorDialog"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(640, Overlay.overlay ? Overlay.overlay.width - 40 : 640)
    title: "Не удалось прочитать файлы"

    ColumnLayout {
        width: parent.width
        spacing: Theme.spacing

        Label {
            text: "Эти файлы повреждены или не являются файлами измерений; в таблице их нет:"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ListView {
            id: list
            model: dialog.names
            clip: true
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 240)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Label {
                required property var modelData
                width: list.width
                text: "• " + modelData
                font.family: "monospace"
                elide: Text.ElideMiddle
                topPadding: 4
                bottomPadding: 4
            }
        }
    }

    footer: DialogButtonBox {
        TouchButton {
            objectName: "fileErrorClose"
            text: "Закрыть"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        TouchButton {
            objectName: "fileErrorDelete"
            text: "Удалить"
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: deleteRequested()
}
