import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A button large enough for a gloved finger.
Button {
    implicitHeight: Math.max(Theme.touch, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: Math.max(140, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: 24
    rightPadding: 24
    font.pixelSize: Theme.fontSize
    font.capitalization: Font.MixedCase
}
