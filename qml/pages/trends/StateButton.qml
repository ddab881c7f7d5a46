import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import "../../components"
import "states.js" as States

// A channel or tachometer, coloured by the worst latest state of its trend;
// a thick frame marks the one chosen.
Button {
    id: button
    // -1: nothing catalogued for it.
    property int trendState: -1
    property bool chosen: false

    implicitHeight: Theme.touch
    implicitWidth: 72
    padding: 4
    enabled: trendState >= 0
    font.pixelSize: Theme.fontSize
    font.bold: true
    font.capitalization: Font.MixedCase
    Material.elevation: 0

    contentItem: Label {
        text: button.text
        color: button.trendState >= 0 ? States.text(button.trendState) : "#90a4ae"
        font: button.font
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 11
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 6
        color: button.trendState >= 0 ? States.fill(button.trendState) : "#eceff1"
        opacity: button.down ? 0.75 : 1
        border.color: button.chosen ? "#0d47a1" : "transparent"
        border.width: button.chosen ? 4 : 0
    }
}
