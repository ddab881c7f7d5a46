import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"

// Live shaft speeds of the four tachometers of the active preset.
Page {
    id: page
    objectName: "tachometersPage"
    required property Session session

    property var values: [0, 0, 0, 0]
    property var enabledTachometers: [false, false, false, false]
    property string presetName: ""
    // "", "connecting", "running", "stopping", "error", "connectionError"
    property string state: ""
    readonly property bool running: session.activity === "tachometers"

    background: Rectangle {
        color: Theme.pageBackground
    }

    function refresh() {
        enabledTachometers = settingsManager.enabledTachometers()
        presetName = settingsManager.getPreset(settingsManager.tachometerPreset).name
    }

    function start() {
        if (!session.canStart)
            return
        refresh()
        session.begin("tachometers")
        state = "connecting"
        session.afterPaint(function () {
            if (!session.checks.ready) {
                session.checkBoards()
                if (!session.checks.ready) {
                    state = "connectionError"
                    session.end("tachometers")
                    return
                }
            }
            connectionManager.getTachometers()
            // A failed connection reports collectionError during the call and
            // no end of monitoring follows.
            if (state === "connectionError")
                session.end("tachometers")
            else
                state = "running"
        })
    }

    function stop() {
        if (state !== "running")
            return
        state = "stopping"
        connectionManager.stopTachometers()
    }

    function setValue(index, value) {
        const copy = values.slice()
        copy[index] = value
        values = copy
    }

    onVisibleChanged: {
        if (visible && !running)
            refresh()
    }
    Component.onCompleted: refresh()

    Connections {
        target: connectionManager
        function onTachometerUpdate(index, value) {
            page.setValue(index, value)
        }
        function onTachometersEnded() {
            page.state = ""
            page.session.end("tachometers")
        }
        function onTachometersError() {
            page.state = "error"
            page.session.end("tachometers")
        }
        function onCollectionError() {
            if (page.session.activity === "tachometers")
                page.state = "connectionError"
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        RowLayout {
            spacing: Theme.spacing
            Layout.fillWidth: true

            TouchButton {
                objectName: "tachoStart"
                text: "Запустить"
                highlighted: true
                enabled: page.session.canStart
                onClicked: page.start()
            }
            TouchButton {
                objectName: "tachoStop"
                text: page.state === "stopping" ? "Остановка…" : "Остановить"
                enabled: page.state === "running"
                onClicked: page.stop()
            }
            BusyIndicator {
                running: page.state === "connecting" || page.state === "stopping"
                visible: running
                implicitWidth: Theme.touch
                implicitHeight: Theme.touch
            }
            Label {
                objectName: "tachoStatus"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.bold: page.state === "error" || page.state === "connectionError"
                color: page.state === "error" || page.state === "connectionError" ? Theme.failed : palette.text
                text: {
                    switch (page.state) {
                    case "connecting": return "Подключение к платам…"
                    case "running": return "Показания обновляются"
                    case "stopping": return "Остановка после текущего блока измерений…"
                    case "error": return "Ошибка тахометров: измерение остановлено"
                    case "connectionError": return "Не удалось подключиться к платам"
                    default: return "Пресет: " + page.presetName
                    }
                }
            }
        }

        GridLayout {
            columns: 2
            columnSpacing: Theme.spacing
            rowSpacing: Theme.spacing
            Layout.fillWidth: true
            Layout.fillHeight: true

            Repeater {
                model: 4
                Card {
                    id: tile
                    required property int index
                    readonly property bool used: page.enabledTachometers[index]
                    title: tachometerNames[index]
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 1
                    opacity: used ? 1 : 0.55

                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Label {
                            objectName: "tachoValue" + tile.index
                            anchors.centerIn: parent
                            text: tile.used ? Math.round(page.values[tile.index]) : "—"
                            font.pixelSize: Math.max(40, Math.min(parent.height * 0.55, 120))
                            font.bold: true
                            color: page.state === "error" ? Theme.failed : "#263238"
                        }
                    }
                    Label {
                        text: tile.used ? "об/мин" : "Не используется в пресете"
                        color: "#546e7a"
                        Layout.alignment: Qt.AlignHCenter
                    }
                }
            }
        }
    }
}
