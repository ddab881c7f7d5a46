import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"
import "../../logic/presets.js" as Presets

// The tachometer presets: the list, an editor for one preset, and the file
// operations. Changes live in memory until "Сохранить пресеты".
Card {
    id: card
    // Changes are refused while the boards are in use.
    property bool locked: false
    property var names: []
    property int selectedIndex: -1
    // The active preset as stored in the settings.
    property int activeIndex: -1
    property bool unsaved: false
    property string message: ""
    // List beside the editor, or above it; set by the page from its width.
    property bool sideBySide: true
    property bool messageIsError: false

    // The preset list changed from oldNames; the active preset index may have
    // to follow it.
    signal listChanged(var oldNames)

    title: "Пресеты тахометров"

    function reload() {
        names = settingsManager.presetNames()
        activeIndex = settingsManager.tachometerPreset
        if (selectedIndex >= names.length)
            selectedIndex = -1
    }

    // The editor starts with the active preset, or the first one.
    function selectDefault() {
        if (names.length > 0)
            select(activeIndex >= 0 && activeIndex < names.length ? activeIndex : 0)
    }

    function select(index) {
        selectedIndex = index
        const preset = settingsManager.getPreset(index)
        nameInput.text = preset.name
        const rows = Presets.editorRows(preset, tachometerNames.length)
        for (let i = 0; i < rowRepeater.count; ++i)
            rowRepeater.itemAt(i).load(rows[i])
        say("", false)
    }

    function say(text, isError) {
        message = text
        messageIsError = isError
    }

    function editorRows() {
        const rows = []
        for (let i = 0; i < rowRepeater.count; ++i)
            rows.push(rowRepeater.itemAt(i).value())
        return rows
    }

    function editorError(ownIndex) {
        return Presets.presetError(nameInput.text, editorRows(), names, ownIndex, tachometerValidSensors,
                                   sideNames, tachometerNames)
    }

    function create() {
        const error = editorError(-1)
        if (error !== "") {
            say(error, true)
            return
        }
        const old = names
        settingsManager.createPreset(Presets.presetFromEditor(nameInput.text, editorRows()))
        reload()
        if (names.length !== old.length + 1) {
            say("Не удалось создать пресет, подробности в журнале", true)
            return
        }
        unsaved = true
        select(names.length - 1)
        say("Пресет «" + names[selectedIndex] + "» создан", false)
        listChanged(old)
    }

    function edit() {
        if (selectedIndex < 0)
            return
        const error = editorError(selectedIndex)
        if (error !== "") {
            say(error, true)
            return
        }
        const old = names
        const index = selectedIndex
        settingsManager.editPreset(index, Presets.presetFromEditor(nameInput.text, editorRows()))
        reload()
        unsaved = true
        select(index)
        say("Пресет «" + names[index] + "» изменен", false)
        listChanged(old)
    }

    function askDelete() {
        if (selectedIndex < 0)
            return
        // The collection would silently take the next preset's channels.
        if (selectedIndex === activeIndex) {
            say("Активный пресет нельзя удалить: сначала выберите другой активный пресет в разделе «Общие» и сохраните настройки", true)
            return
        }
        deleteDialog.open()
    }

    function remove() {
        const old = names
        const name = names[selectedIndex]
        settingsManager.deletePreset(selectedIndex)
        reload()
        selectedIndex = -1
        unsaved = true
        say("Пресет «" + name + "» удален", false)
        listChanged(old)
    }

    function save() {
        settingsManager.savePresets()
        unsaved = false
        say("Пресеты сохранены в файл", false)
    }

    function askLoad() {
        if (unsaved)
            loadDialog.open()
        else
            load()
    }

    function load() {
        const old = names
        settingsManager.loadPresets()
        reload()
        unsaved = false
        if (selectedIndex >= 0)
            select(selectedIndex)
        say("Пресеты загружены из файла", false)
        listChanged(old)
    }

    // Always laid out, empty or not, so that nothing jumps under a finger.
    Label {
        text: card.unsaved ? "Есть несохраненные изменения: они действуют, но будут потеряны при перезапуске, пока не нажата кнопка «Сохранить пресеты»" : ""
        color: Theme.refused
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    // A Flow rather than a GridLayout: a nested GridLayout does not
    // rearrange its cells when its column count changes.
    Flow {
        id: parts
        readonly property real listWidth: card.sideBySide ? Math.min(420, Math.max(300, width * 0.3)) : width
        spacing: Theme.margin
        Layout.fillWidth: true

        // The list and the file operations.
        ColumnLayout {
            width: parts.listWidth
            spacing: Theme.spacing

            Label {
                text: card.names.length === 0 ? "Пресетов нет" : "Выберите пресет, чтобы изменить его"
                font.pixelSize: Theme.smallSize
                color: "#546e7a"
            }
            Repeater {
                model: card.names
                delegate: ItemDelegate {
                    id: presetRow
                    required property string modelData
                    required property int index
                    objectName: "presetRow" + index
                    Layout.fillWidth: true
                    implicitHeight: Theme.touch
                    highlighted: card.selectedIndex === index
                    onClicked: card.select(index)
                    background: Rectangle {
                        color: presetRow.highlighted ? "#bbdefb" : presetRow.down ? "#e3f2fd" : "#f5f5f5"
                        radius: 4
                    }
                    contentItem: RowLayout {
                        spacing: Theme.spacing
                        Label {
                            text: presetRow.modelData
                            font.bold: presetRow.highlighted
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            visible: presetRow.index === card.activeIndex
                            text: "активный"
                            color: Theme.ok
                            font.pixelSize: Theme.smallSize
                        }
                    }
                }
            }
            TouchButton {
                objectName: "presetSave"
                text: "Сохранить пресеты"
                highlighted: card.unsaved
                enabled: !card.locked
                Layout.fillWidth: true
                Layout.topMargin: Theme.spacing
                onClicked: card.save()
            }
            TouchButton {
                objectName: "presetLoad"
                text: "Загрузить из файла"
                enabled: !card.locked
                Layout.fillWidth: true
                onClicked: card.askLoad()
            }
        }

        // The editor.
        ColumnLayout {
            width: card.sideBySide ? parts.width - parts.listWidth - parts.spacing : parts.width
            spacing: Theme.spacing

            Label {
                text: "Название пресета"
                font.pixelSize: Theme.smallSize
                color: "#546e7a"
            }
            TextField {
                id: nameInput
                objectName: "presetName"
                implicitHeight: Theme.touch
                inputMethodHints: Qt.ImhNoPredictiveText
                Layout.fillWidth: true
                Layout.maximumWidth: 600
            }
            Repeater {
                id: rowRepeater
                model: tachometerNames
                delegate: TachometerRow {
                    required property string modelData
                    name: modelData
                    Layout.fillWidth: true
                }
            }
            Flow {
                spacing: Theme.spacing
                Layout.fillWidth: true

                TouchButton {
                    objectName: "presetCreate"
                    text: "Создать"
                    enabled: !card.locked
                    onClicked: card.create()
                }
                TouchButton {
                    objectName: "presetEdit"
                    text: "Изменить"
                    enabled: !card.locked && card.selectedIndex >= 0
                    onClicked: card.edit()
                }
                TouchButton {
                    objectName: "presetDelete"
                    text: "Удалить"
                    enabled: !card.locked && card.selectedIndex >= 0
                    onClicked: card.askDelete()
                }
            }
            Label {
                objectName: "presetMessage"
                text: card.message
                color: card.messageIsError ? Theme.failed : Theme.ok
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }


    ConfirmDialog {
        id: deleteDialog
        text: card.selectedIndex >= 0 ? "Удалить пресет «" + card.names[card.selectedIndex] + "»?" : ""
        acceptText: "Удалить"
        onAccepted: card.remove()
    }

    ConfirmDialog {
        id: loadDialog
        text: "Несохраненные изменения пресетов будут потеряны. Загрузить пресеты из файла?"
        acceptText: "Загрузить"
        onAccepted: card.load()
    }
}
