import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "settings"
import "../logic/drives.js" as Drives
import "../logic/presets.js" as Presets
import "../logic/settingsform.js" as SettingsForm

// Settings of the acquisition and the tachometer presets. The settings are
// changed only while no board work runs: a run reads them as it goes.
Page {
    id: page
    required property Session session

    // The form's texts as last loaded, to tell whether anything was changed.
    property string loadedSnapshot: ""
    readonly property bool dirty: loadedSnapshot !== "" && snapshot() !== loadedSnapshot
    property string message: ""
    property bool messageIsError: false

    background: Rectangle {
        color: Theme.pageBackground
    }

    function snapshot() {
        return JSON.stringify([general.snapshot(), boardA.snapshot(), boardB.snapshot()])
    }

    function say(text, isError) {
        message = text
        messageIsError = isError
    }

    // Fills the form from the stored settings. The drive list is read first:
    // the drive index of allSettings refers to it.
    function loadForm() {
        const drives = settingsManager.driveList
        const all = settingsManager.allSettings()
        const names = settingsManager.presetNames()
        general.storedSavePath = all.savePath
        general.savePathValid = settingsManager.savePathValid()
        general.driveValid = settingsManager.driveValid()
        general.load(all, drives, names, settingsManager.tachometerPreset)
        boardA.load(all.enabledSides[0], all.ips[0], all.ports[0], all.coefficients[0])
        boardB.load(all.enabledSides[1], all.ips[1], all.ports[1], all.coefficients[1])
        loadedSnapshot = snapshot()
    }

    // On return to the page: changes the operator has not saved stay.
    function refresh() {
        presets.reload()
        if (!dirty) {
            loadForm()
        } else {
            general.savePathValid = settingsManager.savePathValid()
            general.driveValid = settingsManager.driveValid()
            general.setPresetNames(presets.names)
        }
    }

    function showItem(item) {
        const flick = scroll.contentItem
        const y = item.mapToItem(flick.contentItem, 0, 0).y
        const highest = Math.max(0, flick.contentHeight - flick.height)
        flick.contentY = Math.max(0, Math.min(y - Theme.margin, highest))
    }

    function save() {
        if (!session.idle)
            return
        const wrong = [general.validate(), boardA.validate(), boardB.validate()].filter(e => e !== null)
        if (wrong.length > 0) {
            say("Исправьте: " + wrong[0].text, true)
            showItem(wrong[0].item)
            return
        }
        // Drives may have come or gone since the form was filled.
        const drivePath = general.drivePath()
        const drives = settingsManager.driveList
        const driveIndex = Drives.indexForPath(drivePath, drives)
        if (driveIndex < 0) {
            say("Диск «" + drivePath + "» больше не подключен: выберите другой", true)
            return
        }
        const stored = settingsManager.tachometerPreset
        const map = {
            "savePath": general.savePathValue(),
            "driveIndex": driveIndex,
            "sampleSize": general.sampleSizeValue(),
            "masterID": general.masterValue(),
            "tachometerPreset": general.presetValue(stored),
            "enabledList": [boardA.enabledValue(), boardB.enabledValue()],
            "ipList": [boardA.ipValue(), boardB.ipValue()],
            "portList": [boardA.portValue(), boardB.portValue()],
            "coefficientsList": [boardA.coefficientValues(), boardB.coefficientValues()],
        }
        settingsManager.changeSettings(map)
        loadForm()
        presets.reload()
        // Boards enabled or disabled: the board pages follow at once.
        session.refreshBoards()
        // The manager reports a refused or failed save only in the log.
        const now = SettingsForm.changeMapFromStored(settingsManager.allSettings(), settingsManager.tachometerPreset,
                                                     general.drives)
        if (JSON.stringify(now) !== JSON.stringify(map))
            say("Настройки не сохранены, подробности в журнале", true)
        else if (!general.savePathValid)
            say("Настройки сохранены, но папка для данных недоступна", true)
        else
            say("Настройки сохранены", false)
    }

    function reset() {
        if (!session.idle)
            return
        settingsManager.resetSettings()
        loadForm()
        presets.reload()
        session.refreshBoards()
        say("Настройки сброшены к значениям по умолчанию", false)
    }

    // Keeps the same preset active when presets move in the list.
    function followPresetList(oldNames) {
        const stored = settingsManager.tachometerPreset
        const active = Presets.activeIndexAfter(oldNames, stored, presets.names)
        if (active !== stored) {
            const wasDirty = dirty
            const drives = settingsManager.driveList
            settingsManager.changeSettings(SettingsForm.changeMapFromStored(settingsManager.allSettings(), active, drives))
            presets.reload()
            if (!wasDirty) {
                loadForm()
                return
            }
        }
        general.setPresetNames(presets.names)
    }

    Component.onCompleted: {
        presets.reload()
        presets.selectDefault()
        loadForm()
    }
    onVisibleChanged: {
        if (visible)
            refresh()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The actions stay in reach however far the page is scrolled.
        Pane {
            Layout.fillWidth: true
            padding: Theme.spacing
            leftPadding: Theme.margin
            rightPadding: Theme.margin
            background: Rectangle {
                color: "white"
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 4

                RowLayout {
                    spacing: Theme.spacing
                    Layout.fillWidth: true

                    Label {
                        text: "Настройки"
                        font.pixelSize: Theme.titleSize
                        font.bold: true
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    TouchButton {
                        objectName: "settingsRevert"
                        text: "Отменить изменения"
                        flat: true
                        enabled: page.dirty
                        onClicked: {
                            page.loadForm()
                            page.say("", false)
                        }
                    }
                    TouchButton {
                        objectName: "settingsReset"
                        text: "Сбросить настройки"
                        enabled: page.session.idle
                        onClicked: resetDialog.open()
                    }
                    TouchButton {
                        objectName: "settingsSave"
                        text: "Сохранить"
                        highlighted: true
                        enabled: page.session.idle
                        onClicked: page.save()
                    }
                }
                // One line, always laid out so that the page does not jump
                // when a message comes or goes. Nothing can be changed while
                // the boards are in use, so that notice takes the line.
                RowLayout {
                    spacing: Theme.spacing
                    Layout.fillWidth: true

                    Label {
                        objectName: "settingsMessage"
                        text: !page.session.idle ? "Идет работа с платами: настройки можно изменить после ее окончания"
                                                 : page.message
                        color: !page.session.idle ? Theme.refused : page.messageIsError ? Theme.failed : Theme.ok
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        visible: page.dirty
                        text: "Есть несохраненные изменения"
                        color: Theme.refused
                    }
                }
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            contentHeight: grid.implicitHeight + 2 * Theme.margin
            clip: true

            GridLayout {
                id: grid
                // Three cards side by side on a wide screen, two otherwise.
                readonly property bool wide: width >= 1500
                x: Theme.margin
                y: Theme.margin
                width: scroll.availableWidth - 2 * Theme.margin
                columns: wide ? 3 : 2
                columnSpacing: Theme.margin
                rowSpacing: Theme.margin

                GeneralCard {
                    id: general
                    columns: grid.wide ? 1 : 2
                    Layout.columnSpan: grid.wide ? 1 : 2
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                }
                BoardCard {
                    id: boardA
                    side: 0
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                }
                BoardCard {
                    id: boardB
                    side: 1
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                }
                PresetsCard {
                    id: presets
                    locked: !page.session.idle
                    sideBySide: grid.width > 1000
                    Layout.columnSpan: grid.columns
                    Layout.fillWidth: true
                    onListChanged: oldNames => page.followPresetList(oldNames)
                }
            }
        }
    }

    ConfirmDialog {
        id: resetDialog
        text: "Сбросить все настройки к значениям по умолчанию?"
        acceptText: "Сбросить"
        onAccepted: page.reset()
    }
}
