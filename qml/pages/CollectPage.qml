import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "../logic"
import "collect"

// Collects data: the train information, the collection with its stage and
// progress, its outcome, and repeated collections on the period timer.
Page {
    id: page
    objectName: "collectPage"
    required property Session session

    // Outcome of the latest collection: "", "success", "error", "file".
    property string outcome: ""
    property bool driveFailed: false
    property string fileName: ""
    property string stage: ""
    property int progress: 0
    property string remaining: "00:00:00"
    property string sampleText: ""
    // Why the start button did nothing, shown under it.
    property string startError: ""
    readonly property var fields: [trainType, trainSerial, mileage, workMode, loadLevel, condition]

    background: Rectangle {
        color: Theme.pageBackground
    }

    function refreshSampleText() {
        sampleText = connectionManager.sampleTimeString() + " с (" + connectionManager.sampleSize + " отсчетов)"
    }

    function refresh() {
        refreshSampleText()
        if (!series.running)
            repeatedForm.load()
    }

    function fieldsAcceptable() {
        let ok = true
        for (const field of fields) {
            field.showError = true
            if (!field.acceptable)
                ok = false
        }
        return ok
    }

    // Validates the train information and starts a collection or a series.
    function start() {
        if (!session.canStart)
            return false
        if (!fieldsAcceptable()) {
            startError = "Проверьте данные локомотива"
            return false
        }
        if (repeatedForm.repeated && !repeatedForm.acceptable) {
            startError = "Проверьте настройки повторного сбора"
            return false
        }
        startError = ""
        for (const field of fields)
            field.record()
        outcome = ""
        fileName = ""
        driveFailed = false
        refreshSampleText()
        return series.start({
            repeated: repeatedForm.repeated,
            infinite: repeatedForm.infinite,
            number: repeatedForm.number,
            periodMs: repeatedForm.periodMinutes * 60000
        })
    }

    onVisibleChanged: {
        if (visible)
            refresh()
    }
    Component.onCompleted: refresh()

    Binding {
        target: page.session
        property: "seriesActive"
        value: series.running
    }

    RepeatedCollection {
        id: series
        backend: QtObject {
            function ready() {
                return page.session.checks.ready
            }
            function check() {
                page.stage = "Проверка плат"
                page.session.begin("check")
                page.session.afterPaint(function () {
                    page.session.checkBoards()
                    page.session.end("check")
                    series.checkFinished(page.session.checks.ready)
                })
            }
            function collect() {
                page.session.begin("collect")
                page.progress = 0
                page.stage = "Подключение"
                page.outcome = ""
                page.driveFailed = false
                page.session.afterPaint(function () {
                    connectionManager.collectData(trainType.text, trainSerial.text, mileage.text, workMode.text,
                                                  loadLevel.text, condition.text)
                })
            }
            function startTimer(ms) {
                connectionManager.startPeriodTimer(ms)
                page.remaining = connectionManager.periodTimerRemaining
            }
            function stopTimer() {
                connectionManager.stopPeriodTimer()
            }
            function notify(kind) {
                switch (kind) {
                case "error": connectionManager.collectionErrorNotification(); break
                case "reconnected": connectionManager.reconnectionSuccessfulNotification(); break
                case "restored": connectionManager.collectionRestoredNotification(); break
                case "complete": connectionManager.collectionCompleteNotification(); break
                }
            }
        }
        retryDelayMs: 30000
    }

    Connections {
        target: connectionManager
        enabled: page.session.activity === "collect"
        function onSetProgress(value) {
            page.progress = value
        }
        function onSetProgressLabel(text) {
            page.stage = text
        }
        function onCollectionError() {
            page.outcome = "error"
        }
        function onFileError() {
            page.outcome = "file"
        }
        function onDriveError() {
            page.driveFailed = true
        }
        function onCollectionComplete(withError) {
            if (!withError) {
                page.outcome = "success"
                const path = connectionManager.lastCollectionFile
                page.fileName = path.substring(path.lastIndexOf("/") + 1)
                page.progress = 100
            } else if (page.outcome === "") {
                page.outcome = "error"
            }
            page.stage = ""
            page.session.end("collect")
            series.collectionFinished(withError)
        }
    }
    Connections {
        target: connectionManager
        function onTimerEnded() {
            series.timerEnded()
        }
    }
    Timer {
        interval: 1000
        repeat: true
        running: series.state === "waiting" || series.state === "retryWaiting"
        triggeredOnStart: true
        onTriggered: page.remaining = connectionManager.periodTimerRemaining
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        GridLayout {
            width: scroll.availableWidth
            columns: 2
            columnSpacing: Theme.spacing
            rowSpacing: Theme.spacing

            Card {
                title: "Данные локомотива"
                Layout.margins: Theme.margin
                Layout.rightMargin: 0
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                Layout.rowSpan: 2

                HistoryField {
                    id: trainType
                    fieldName: "train_type"
                    label: "Серия локомотива"
                    Layout.fillWidth: true
                }
                HistoryField {
                    id: trainSerial
                    fieldName: "train_serial"
                    label: "Номер локомотива"
                    Layout.fillWidth: true
                }
                HistoryField {
                    id: mileage
                    fieldName: "mileage"
                    label: "Пробег (км)"
                    numeric: true
                    Layout.fillWidth: true
                }
                HistoryField {
                    id: workMode
                    fieldName: "work_mode"
                    label: "Нагрузка (режим работы)"
                    optional: true
                    Layout.fillWidth: true
                }
                HistoryField {
                    id: loadLevel
                    fieldName: "load_level"
                    label: "Обороты"
                    numeric: true
                    Layout.fillWidth: true
                }
                HistoryField {
                    id: condition
                    fieldName: "technical_condition"
                    label: "Техническое состояние"
                    optional: true
                    Layout.fillWidth: true
                }
            }

            Card {
                title: "Сбор данных"
                Layout.margins: Theme.margin
                Layout.leftMargin: 0
                Layout.bottomMargin: 0
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop

                Label {
                    text: "Длительность: " + page.sampleText
                }
                RowLayout {
                    spacing: Theme.spacing
                    TouchButton {
                        objectName: "collectStart"
                        text: series.repeated && series.running ? "Идет серия" : (repeatedForm.repeated ? "Начать серию" : "Начать сбор")
                        highlighted: true
                        enabled: page.session.canStart
                        onClicked: page.start()
                    }
                    TouchButton {
                        objectName: "collectStop"
                        visible: series.running && series.repeated
                        text: series.stopRequested ? "Остановка…" : "Остановить серию"
                        enabled: !series.stopRequested
                        onClicked: series.stop()
                    }
                }
                Label {
                    text: page.startError
                    visible: text !== ""
                    color: Theme.failed
                    font.bold: true
                }
                Label {
                    objectName: "collectStage"
                    text: page.session.activity === "collect" || page.session.activity === "check"
                          ? (page.stage === "" ? "Подготовка" : page.stage) : ""
                    font.bold: true
                    visible: text !== ""
                }
                ProgressBar {
                    objectName: "collectProgress"
                    from: 0
                    to: 100
                    value: page.progress
                    visible: page.session.activity === "collect" || page.outcome !== ""
                    Layout.fillWidth: true
                    implicitHeight: 12
                }
                Label {
                    objectName: "collectResult"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.bold: true
                    visible: text !== ""
                    color: page.outcome === "success" ? Theme.ok : Theme.failed
                    text: page.outcome === "success" ? "Данные сохранены: " + page.fileName
                        : page.outcome === "file" ? "Ошибка сохранения файла"
                        : page.outcome === "error" ? "Ошибка сбора данных. Проверьте платы."
                        : ""
                }
                Label {
                    visible: page.driveFailed
                    text: "Ошибка сохранения на внешний диск"
                    color: Theme.refused
                    font.bold: true
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    visible: !page.session.checks.ready && page.session.idle && !series.running
                    text: "Перед сбором платы будут проверены"
                    color: Theme.idle
                    font.pixelSize: Theme.smallSize
                }
            }

            Card {
                title: "Повторный сбор"
                Layout.margins: Theme.margin
                Layout.leftMargin: 0
                Layout.topMargin: 0
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop

                RepeatedSettings {
                    id: repeatedForm
                    locked: series.running
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "seriesStatus"
                    visible: series.repeated && (series.running || series.done > 0)
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: {
                        let text = "Выполнено сборов: " + series.done
                                 + (series.infinite ? "" : " из " + series.number)
                        if (series.failed > 0)
                            text += ", неудачных: " + series.failed
                        return text
                    }
                }
                Label {
                    objectName: "seriesCountdown"
                    visible: series.state === "waiting" || series.state === "retryWaiting"
                    font.bold: true
                    text: (series.state === "retryWaiting"
                           ? "Повторная попытка " + series.retries + " из " + series.maxRetries + " через "
                           : "Следующий сбор через ") + page.remaining
                }
                Label {
                    visible: series.failing && series.running
                    text: "Сбор не удался, платы будут проверены повторно"
                    color: Theme.failed
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }
}
