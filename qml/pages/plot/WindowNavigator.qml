import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"
import "../../logic/plotwindows.js" as Windows

// Steps through the windows of the file: previous, next, or a slider that
// asks for a window when it is let go. Taps are taken while a window is
// drawn; the page plots the one asked for last.
RowLayout {
    id: nav
    property int windowIndex: 0
    property int windowCount: 0
    property int samples: 0
    signal requested(int index)

    // The window a drag would pick, shown while the finger is down.
    readonly property int shownIndex: slider.pressed ? Math.round(slider.value) : windowIndex

    spacing: Theme.spacing

    // Buttons and drags change the slider; keep it on the drawn window.
    onWindowIndexChanged: slider.value = windowIndex

    TouchButton {
        objectName: "plotPrevious"
        text: "◀"
        implicitWidth: 96
        enabled: nav.windowIndex > 0
        onClicked: nav.requested(nav.windowIndex - 1)
    }

    ColumnLayout {
        spacing: 0
        Layout.preferredWidth: 220
        Label {
            objectName: "plotWindowTitle"
            text: Windows.windowTitle(nav.shownIndex, nav.windowCount)
            font.pixelSize: Theme.fontSize
            font.bold: true
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "plotWindowTime"
            visible: nav.windowCount > 0
            text: Windows.windowTimeText(nav.shownIndex, nav.samples)
            font.pixelSize: Theme.smallSize
            color: "#546e7a"
            Layout.alignment: Qt.AlignHCenter
        }
    }

    Slider {
        id: slider
        objectName: "plotSlider"
        from: 0
        to: Math.max(1, nav.windowCount - 1)
        stepSize: 1
        snapMode: Slider.SnapAlways
        enabled: nav.windowCount > 1
        implicitHeight: Theme.touch
        Layout.fillWidth: true
        onPressedChanged: {
            if (!pressed && Math.round(value) !== nav.windowIndex)
                nav.requested(Math.round(value))
        }
    }

    TouchButton {
        objectName: "plotNext"
        text: "▶"
        implicitWidth: 96
        enabled: nav.windowIndex < nav.windowCount - 1
        onClicked: nav.requested(nav.windowIndex + 1)
    }
}
