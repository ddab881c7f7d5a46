import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// Board A or B as two large buttons; the chosen one is highlighted.
RowLayout {
    id: selector
    // Side index: 0 = A, 1 = B.
    property int side: 0
    property string namePrefix: ""

    spacing: 4

    Repeater {
        model: sideNames
        delegate: Button {
            required property string modelData
            required property int index
            objectName: selector.namePrefix === "" ? "" : selector.namePrefix + index
            implicitHeight: Theme.touch
            implicitWidth: Theme.touch + 16
            text: modelData
            font.pixelSize: Theme.fontSize
            highlighted: selector.side === index
            onClicked: selector.side = index
        }
    }
}
