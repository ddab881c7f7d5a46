import QtQuick
import QtQuick.Controls
import "../../components"

// A combo box whose field and list rows are big enough for a gloved finger.
ComboBox {
    id: box
    // Shown when no row is chosen (an index outside the model).
    property string noneText: ""

    implicitHeight: Theme.touch
    font.pixelSize: Theme.fontSize
    displayText: currentIndex < 0 ? noneText : currentText

    delegate: ItemDelegate {
        required property var modelData
        required property int index
        width: ListView.view.width
        height: Theme.touch
        text: box.textRole === "" ? String(modelData) : modelData[box.textRole]
        font.pixelSize: Theme.fontSize
        highlighted: box.highlightedIndex === index
    }
}
