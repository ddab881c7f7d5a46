pragma Singleton
import QtQuick

// Sizes and colours shared by every page. Touch targets are at least 56 px
// high so that they can be hit with gloves.
QtObject {
    readonly property int touch: 56
    readonly property int spacing: 12
    readonly property int margin: 20
    readonly property int fontSize: 18
    readonly property int titleSize: 22
    readonly property int smallSize: 15
    readonly property int navWidth: 190

    readonly property color ok: "#2e7d32"
    readonly property color refused: "#ef6c00"
    readonly property color failed: "#c62828"
    readonly property color idle: "#9e9e9e"
    readonly property color busy: "#1565c0"
    readonly property color pageBackground: "#f4f6f8"
    readonly property color navBackground: "#263238"
    readonly property color navText: "#eceff1"
}
