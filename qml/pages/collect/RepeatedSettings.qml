import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// The repeated-collection settings; every accepted change is saved at once.
ColumnLayout {
    id: form
    property bool locked: false
    readonly property bool acceptable: period.acceptable && count.acceptable
    readonly property bool repeated: repeatSwitch.checked
    readonly property bool infinite: infiniteSwitch.checked
    readonly property int periodMinutes: parseInt(period.text, 10)
    readonly property int number: parseInt(count.text, 10)
    property bool loading: false

    function load() {
        loading = true
        const settings = settingsManager.repeatedSettings()
        repeatSwitch.checked = settings.repeated
        infiniteSwitch.checked = settings.infinite
        period.text = String(settings.time)
        count.text = String(settings.number)
        loading = false
    }

    // Called once the bindings on the fields' texts have settled (through
    // Qt.callLater), so that it stores what was typed, not the text before.
    function save() {
        if (loading || !acceptable)
            return
        settingsManager.changeRepeatedSettings({
            repeated: repeatSwitch.checked,
            time: periodMinutes,
            number: number,
            infinite: infiniteSwitch.checked
        })
    }

    spacing: Theme.spacing
    enabled: !locked

    Switch {
        id: repeatSwitch
        objectName: "repeatSwitch"
        text: "Повторять сбор по таймеру"
        implicitHeight: Theme.touch
        onToggled: Qt.callLater(form.save)
    }
    RowLayout {
        spacing: Theme.spacing
        enabled: repeatSwitch.checked
        Layout.fillWidth: true

        NumberField {
            id: period
            label: "Период, мин"
            integer: true
            minimum: 1
            maximum: 1440
            Layout.fillWidth: true
            input.onTextChanged: Qt.callLater(form.save)
        }
        NumberField {
            id: count
            objectName: "repeatCount"
            label: "Количество сборов"
            integer: true
            minimum: 1
            maximum: 100000
            enabled: !infiniteSwitch.checked
            Layout.fillWidth: true
            input.onTextChanged: Qt.callLater(form.save)
        }
    }
    Switch {
        id: infiniteSwitch
        text: "Без ограничения количества"
        enabled: repeatSwitch.checked
        implicitHeight: Theme.touch
        onToggled: Qt.callLater(form.save)
    }
}
