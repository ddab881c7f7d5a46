import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"
import "../../logic/drives.js" as Drives

// Where data is stored, the external drive, the collection length, the master
// board and the active tachometer preset.
Card {
    id: card
    // The drive list the rows were made from.
    property var drives: []
    property var presetNames: []
    // Stored values, for the badges: they describe what is saved, not what
    // is typed.
    property string storedSavePath: ""
    property string storedDrive: ""
    property bool savePathValid: false
    property bool driveValid: true
    // Set by the page from its own width: a binding on the card's width
    // would feed back into the layout that sizes the card.
    property int columns: 1

    title: "Общие"

    function load(all, driveList, names, activePreset) {
        drives = driveList
        presetNames = names
        savePathField.text = all.savePath
        savePathField.showError = false
        const row = Drives.rowForIndex(all.driveIndex, driveList)
        driveBox.currentIndex = row
        storedSavePath = all.savePath
        storedDrive = Drives.pathForRow(row, driveList)
        samplesBox.currentIndex = all.sampleSize - 10
        master.side = all.masterId
        presetBox.currentIndex = activePreset >= 0 && activePreset < names.length ? activePreset : -1
    }

    // A new preset list: the chosen preset stays chosen by its name.
    function setPresetNames(names) {
        const chosen = presetBox.currentIndex >= 0 ? presetNames[presetBox.currentIndex] : undefined
        presetNames = names
        presetBox.currentIndex = chosen === undefined ? -1 : names.indexOf(chosen)
    }

    function snapshot() {
        return [savePathField.text, driveBox.currentIndex, samplesBox.currentIndex, master.side, presetBox.currentIndex]
    }

    function validate() {
        savePathField.showError = true
        if (savePathField.error !== "")
            return { item: savePathField, text: "Папка для данных: " + savePathField.error }
        if (samplesBox.currentIndex < 0)
            return { item: samplesBox, text: "Выберите количество отсчетов" }
        return null
    }

    function savePathValue() {
        return savePathField.text.trim()
    }

    function drivePath() {
        return Drives.pathForRow(driveBox.currentIndex, drives)
    }

    function sampleSizeValue() {
        return samplesBox.currentIndex + 10
    }

    function masterValue() {
        return master.side
    }

    // An index that names no preset is kept as it is ("Нет").
    function presetValue(storedPreset) {
        return presetBox.currentIndex >= 0 ? presetBox.currentIndex : storedPreset
    }

    // A Flow rather than a GridLayout: a GridLayout nested in the card's
    // layout does not rearrange its cells when its column count changes.
    Flow {
        id: fields
        readonly property real fieldWidth: card.columns > 1 ? (width - spacing) / 2 : width
        spacing: Theme.margin
        Layout.fillWidth: true

        ColumnLayout {
            id: savePathField
            property alias text: savePathInput.text
            property bool showError: false
            readonly property string error: savePathInput.text.trim() === "" ? "Укажите папку" : ""
            width: fields.fieldWidth
            spacing: 2

            Label {
                text: "Папка для данных и отчетов"
                font.pixelSize: Theme.smallSize
                color: "#546e7a"
            }
            TextField {
                id: savePathInput
                objectName: "settingsSavePath"
                Layout.fillWidth: true
                implicitHeight: Theme.touch
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onTextEdited: savePathField.showError = true
            }
            Label {
                text: savePathField.error
                visible: savePathField.showError && text !== ""
                color: Theme.failed
                font.pixelSize: Theme.smallSize
            }
            StatusBadge {
                code: savePathInput.text.trim() !== card.storedSavePath ? 0 : card.savePathValid ? 1 : -10
                texts: ({ "0": "Не сохранено", "1": "Доступен", "-10": "Недоступен" })
                label: "Папка «Данные»"
                Layout.fillWidth: true
            }
            Label {
                visible: savePathInput.text.trim() === card.storedSavePath && !card.savePathValid
                text: "Нет папки «Данные» или нет права записи в нее"
                color: Theme.failed
                font.pixelSize: Theme.smallSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            width: fields.fieldWidth
            spacing: 2

            Label {
                text: "Внешний диск для копий"
                font.pixelSize: Theme.smallSize
                color: "#546e7a"
            }
            TouchComboBox {
                id: driveBox
                objectName: "settingsDrive"
                model: Drives.rows(card.drives)
                Layout.fillWidth: true
            }
            StatusBadge {
                visible: driveBox.currentIndex > 0 || card.storedDrive !== ""
                code: driveBox.currentIndex < 0 || Drives.pathForRow(driveBox.currentIndex, card.drives) !== card.storedDrive
                      ? 0 : card.driveValid ? 1 : -10
                texts: ({ "0": "Не сохранено", "1": "Доступен", "-10": "Недоступен" })
                label: "Диск"
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            width: fields.fieldWidth
            spacing: 2

            Label {
                text: "Количество отсчетов на канал"
                font.pixelSize: Theme.smallSize
                color: "#546e7a"
            }
            TouchComboBox {
                id: samplesBox
                objectName: "settingsSamples"
                model: sampleSizeList.map((size, i) => size + " (" + sampleTimesList[i] + " с)")
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            width: fields.fieldWidth
            spacing: 2

            Label {
                text: "Ведущая плата"
                font.pixelSize: Theme.smallSize
                color: "#546e7a"
            }
            SideSelector {
                id: master
                namePrefix: "settingsMaster"
            }
        }

        ColumnLayout {
            width: fields.fieldWidth
            spacing: 2

            Label {
                text: "Активный пресет тахометров"
                font.pixelSize: Theme.smallSize
                color: "#546e7a"
            }
            TouchComboBox {
                id: presetBox
                objectName: "settingsPreset"
                model: card.presetNames
                noneText: "Нет"
                Layout.fillWidth: true
            }
        }
    }

    // Cards in one row share its height; the fields stay at the top.
    Item {
        Layout.fillHeight: true
    }
}
