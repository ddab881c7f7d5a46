import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The 16 board channels and the catalogued tachometers of one locomotive,
// each coloured by its worst latest state; a tap picks its trend.
GridLayout {
    id: grid
    // [{name, state, stateText, points}] from the manager.
    property var channels: []
    property var tachometers: []
    property string chosen: ""
    signal picked(string name, bool tachometer)

    readonly property var channelNames: {
        const names = []
        for (let n = 1; n <= 16; ++n)
            names.push((n <= 8 ? "A " : "B ") + n)
        return names
    }

    function stateOf(list, name) {
        for (const entry of list) {
            if (entry.name === name)
                return entry.state
        }
        return -1
    }

    columns: 4
    rowSpacing: 6
    columnSpacing: 6

    Repeater {
        model: grid.channelNames
        delegate: StateButton {
            required property string modelData
            objectName: "trendChannel_" + modelData.replace(" ", "")
            text: modelData
            trendState: grid.stateOf(grid.channels, modelData)
            chosen: grid.chosen === modelData
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            onClicked: grid.picked(modelData, false)
        }
    }
    Repeater {
        model: grid.tachometers
        delegate: StateButton {
            required property var modelData
            required property int index
            objectName: "trendTachometer_" + index
            text: modelData.name
            trendState: modelData.state
            chosen: grid.chosen === modelData.name
            font.pixelSize: Theme.smallSize
            Layout.columnSpan: 2
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            onClicked: grid.picked(modelData.name, true)
        }
    }
}
