import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "../components"
import "analysis"
import "analysis/chart.js" as Chart

// The vibration analysis of one stored file (sent from Данные, or the one
// opened in the plot view last): the levels and
// zone of every channel, the shaft speeds, and the amplitude and order
// spectra of the channel tapped. Everything is computed off the UI thread;
// the page only asks and shows.
Page {
    id: page
    objectName: "analysisPage"
    required property Session session
    // The file analysed; empty before one is chosen.
    property string filePath: ""

    background: Rectangle {
        color: Theme.pageBackground
    }

    // The latest levels of `filePath` (see AnalysisManager::levels_map).
    property var levels: null
    property string levelsError: ""
    // The row tapped, and its spectra as they arrived.
    property int selected: -1
    property var channel: null
    property string channelError: ""
    // Grows with every channel that arrives, so the charts ask for its curves.
    property int channelRevision: 0
    property bool fullRange: false
    // The file whose levels were asked for last.
    property string requestedPath: ""

    readonly property bool hasFile: filePath !== ""
    readonly property bool levelsBusy: analysisManager.levelsBusy
    readonly property bool channelBusy: analysisManager.channelBusy
    readonly property var channels: levels ? levels.channels : []
    readonly property real frequencyTo: channel ? (fullRange ? channel.maxFrequency : Math.min(1000, channel.maxFrequency)) : 1000
    readonly property real orderTo: channel && channel.hasOrders ? (fullRange ? channel.maxOrder : Math.min(20, channel.maxOrder)) : 20

    function fileName(path) {
        return path.substring(path.lastIndexOf("/") + 1)
    }

    // Asks for the levels unless those shown are still right for the file
    // and the settings; only while the page is on screen.
    function refresh() {
        if (!visible || !hasFile)
            return
        if (levels && levels.path === filePath && analysisManager.isCurrent(filePath))
            return
        // Coming back to the page does not start the file's levels afresh.
        if (levelsBusy && requestedPath === filePath)
            return
        levelsError = ""
        requestedPath = filePath
        analysisManager.analyzeFile(filePath)
    }

    function clear() {
        levels = null
        levelsError = ""
        selected = -1
        channel = null
        channelError = ""
    }

    function pick(index) {
        if (!levels || index < 0 || index >= channels.length)
            return
        selected = index
        channelError = ""
        const c = channels[index]
        analysisManager.analyzeChannel(filePath, c.side, c.channel)
    }

    onVisibleChanged: refresh()
    onFilePathChanged: {
        analysisManager.cancel()
        clear()
        refresh()
    }

    Connections {
        target: analysisManager
        function onLevelsReady(result) {
            if (result.path !== page.filePath)
                return
            page.levels = result
            page.levelsError = ""
            // New settings may change the spectra of the channel shown.
            if (page.selected >= 0)
                page.pick(Math.min(page.selected, page.channels.length - 1))
        }
        function onLevelsFailed(text) {
            page.clear()
            page.levelsError = text
        }
        function onChannelReady(result) {
            if (result.path !== page.filePath)
                return
            page.channel = result
            page.channelError = ""
            page.channelRevision += 1
        }
        function onChannelFailed(text) {
            page.channel = null
            page.channelError = text
        }
    }

    // Without a file: where one is opened.
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.margin, 680)
        visible: !page.hasFile
        spacing: Theme.spacing * 2

        Label {
            objectName: "analysisHint"
            text: "Файл не выбран. Выберите его в таблице на странице «Данные» и нажмите «Анализ» (или откройте его на странице «График»)."
            font.pixelSize: Theme.titleSize
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        TouchButton {
            objectName: "analysisOpenData"
            text: "Перейти к данным"
            highlighted: true
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.session.openPage("Данные")
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing
        visible: page.hasFile

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.touch
            spacing: Theme.spacing

            Label {
                objectName: "analysisFile"
                text: page.fileName(page.filePath)
                font.pixelSize: Theme.titleSize
                font.bold: true
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            Label {
                objectName: "analysisProgressText"
                visible: page.levelsBusy
                text: analysisManager.progressTotal > 0
                      ? "Расчет уровней: канал " + analysisManager.progressDone + " из " + analysisManager.progressTotal
                      : "Чтение файла…"
                font.pixelSize: Theme.fontSize
                color: Theme.busy
            }
            ProgressBar {
                objectName: "analysisProgress"
                visible: page.levelsBusy
                indeterminate: analysisManager.progressTotal <= 0
                from: 0
                to: Math.max(1, analysisManager.progressTotal)
                value: analysisManager.progressDone
                Layout.preferredWidth: 220
            }
        }

        Label {
            objectName: "analysisError"
            visible: page.levelsError !== ""
            text: page.levelsError
            color: Theme.failed
            font.pixelSize: Theme.titleSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Theme.spacing
            visible: page.levelsError === ""

            Card {
                padding: 0
                Layout.preferredWidth: Math.round(Math.max(540, Math.min(780, page.width * 0.47)))
                Layout.fillHeight: true

                ChannelTable {
                    objectName: "analysisTable"
                    channels: page.channels
                    unit: page.levels ? page.levels.unit : ""
                    selected: page.selected
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    onPicked: index => page.pick(index)
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: Theme.spacing

                Card {
                    title: "Частота вращения, об/мин"
                    Layout.fillWidth: true
                    TachometerList {
                        objectName: "analysisTachometers"
                        tachometers: page.levels ? page.levels.tachometers : []
                        visible: page.levels !== null
                        Layout.maximumWidth: parent.width
                    }
                }

                Card {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spacing

                        Label {
                            objectName: "analysisChannelTitle"
                            text: page.selected < 0 ? "Коснитесь канала в таблице, чтобы увидеть его спектры"
                                : "Канал " + page.channels[page.selected].name
                            font.pixelSize: page.selected < 0 ? Theme.fontSize : Theme.titleSize
                            font.bold: page.selected >= 0
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        BusyIndicator {
                            objectName: "analysisChannelBusy"
                            running: page.channelBusy
                            visible: running
                            Layout.preferredHeight: Theme.touch
                            Layout.preferredWidth: Theme.touch
                        }
                        TouchButton {
                            objectName: "analysisRangeDefault"
                            text: "0–1000 Гц"
                            highlighted: !page.fullRange
                            implicitWidth: 130
                            leftPadding: 12
                            rightPadding: 12
                            onClicked: page.fullRange = false
                        }
                        TouchButton {
                            objectName: "analysisRangeFull"
                            text: "Весь диапазон"
                            highlighted: page.fullRange
                            implicitWidth: 170
                            leftPadding: 12
                            rightPadding: 12
                            onClicked: page.fullRange = true
                        }
                    }

                    Label {
                        visible: page.channelError !== ""
                        text: page.channelError
                        color: Theme.failed
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }

                    CurveChart {
                        objectName: "analysisSpectrum"
                        title: "Амплитудный спектр, " + (page.levels ? page.levels.unit : "")
                        xUnit: "Гц"
                        xFrom: 0
                        xTo: page.frequencyTo
                        fetch: page.channel ? analysisManager.spectrumColumns : null
                        revision: page.channelRevision
                        marks: page.channel ? Chart.orderMarks(page.channel.shaftHz, page.frequencyTo, 21) : []
                        emptyText: page.channel ? "" : page.channelBusy ? "Расчет спектра…" : "Канал не выбран"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                    }

                    CurveChart {
                        objectName: "analysisOrders"
                        title: "Порядковый спектр, " + (page.levels ? page.levels.unit : "")
                               + (page.channel && page.channel.shaftName !== "" ? " (" + page.channel.shaftName + ")" : "")
                        xUnit: "порядок"
                        xFrom: 0
                        xTo: page.orderTo
                        lineColor: "#2e7d32"
                        fetch: page.channel && page.channel.hasOrders ? analysisManager.orderColumns : null
                        revision: page.channelRevision
                        emptyText: !page.channel ? (page.channelBusy ? "Расчет спектра…" : "Канал не выбран")
                                 : page.channel.hasOrders ? "" : page.channel.ordersText
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                    }
                }
            }
        }
    }
}
