import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The state of one step or one component as a coloured dot and a word.
// code: 0 not known yet, 1 success, -1 refused by the board, -10 failed,
// -11 CRC error. `texts` may replace the words of a kind of state.
RowLayout {
    id: badge
    property int code: 0
    property bool busy: false
    property string label: ""
    property var texts: ({})

    readonly property color stateColor: busy ? Theme.busy
                                             : code === 1 ? Theme.ok
                                             : code === -1 ? Theme.refused
                                             : code < 0 ? Theme.failed : Theme.idle
    readonly property string stateText: {
        if (busy)
            return "Занята"
        const own = texts[code]
        if (own !== undefined)
            return own
        switch (code) {
        case 1: return "Успешно"
        case -1: return "Отказ"
        case -10: return "Ошибка"
        case -11: return "Ошибка CRC"
        default: return "—"
        }
    }

    spacing: 10

    Rectangle {
        width: 20
        height: 20
        radius: 10
        color: badge.stateColor
    }
    Label {
        visible: badge.label !== ""
        text: badge.label
        Layout.fillWidth: true
        elide: Text.ElideRight
    }
    Label {
        text: badge.stateText
        color: badge.stateColor
        font.bold: true
    }
}
