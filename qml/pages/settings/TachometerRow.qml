import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// One tachometer in the preset editor: fitted or not, board and channel.
RowLayout {
    id: row
    required property int index
    required property string name
    // Channel from 1, as the operator counts.
    property int channel: 1
    property alias tachometerEnabled: enabledSwitch.checked
    property alias side: sideSelector.side

    function load(entry) {
        enabledSwitch.checked = entry.enabled
        sideSelector.side = entry.side
        channel = entry.channel
    }

    function value() {
        return { enabled: enabledSwitch.checked, side: sideSelector.side, channel: channel }
    }

    spacing: Theme.spacing

    Switch {
        id: enabledSwitch
        objectName: "presetTachometerEnabled" + row.index
        implicitHeight: Theme.touch
        text: row.name
        font.pixelSize: Theme.fontSize
        Layout.preferredWidth: 200
    }
    Label {
        text: "Плата"
        opacity: enabledSwitch.checked ? 1 : 0.5
    }
    SideSelector {
        id: sideSelector
        namePrefix: "presetTachometerSide" + row.index + "_"
        opacity: enabledSwitch.checked ? 1 : 0.5
    }
    Label {
        text: "Канал"
        opacity: enabledSwitch.checked ? 1 : 0.5
        Layout.leftMargin: Theme.spacing
    }
    TouchComboBox {
        objectName: "presetTachometerChannel" + row.index
        model: tachometerValidSensors
        currentIndex: tachometerValidSensors.indexOf(row.channel)
        noneText: "—"
        opacity: enabledSwitch.checked ? 1 : 0.5
        Layout.preferredWidth: 110
        onActivated: index => row.channel = tachometerValidSensors[index]
    }
    Item {
        Layout.fillWidth: true
    }
}
