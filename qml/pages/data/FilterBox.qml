import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// A caption over a drop-down list of filter values; index 0 is "Нет".
ColumnLayout {
    id: box
    property alias title: caption.text
    property alias model: combo.model
    property alias currentIndex: combo.currentIndex
    property alias comboObjectName: combo.objectName
    signal activated(int index)

    spacing: 2

    Label {
        id: caption
        font.pixelSize: Theme.smallSize
        color: "#546e7a"
    }
    ComboBox {
        id: combo
        Layout.preferredWidth: 240
        Layout.fillWidth: true
        implicitHeight: Theme.touch
        font.pixelSize: Theme.fontSize
        onActivated: index => box.activated(index)
    }
}
