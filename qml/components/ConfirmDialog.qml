import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A question with two large answers; accepted() when the operator agrees.
Dialog {
    id: dialog
    property alias text: message.text
    property string acceptText: "Да"
    property string rejectText: "Отмена"

    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, Overlay.overlay ? Overlay.overlay.width - 40 : 560)

    Label {
        id: message
        width: parent.width
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        TouchButton {
            text: dialog.rejectText
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        TouchButton {
            objectName: "confirmAccept"
            text: dialog.acceptText
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
}
