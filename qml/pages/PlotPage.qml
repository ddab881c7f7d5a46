import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "../components"
import "plot"
import "../logic/plotwindows.js" as Windows

Page {
    id: page
    objectName: "plotPage"
    required property Session session
    background: Rectangle {
        color: Theme.pageBackground
    }

    // Only the file's information and sample count are kept: the samples
    // that come with them can be hundreds of megabytes.
    property var info: ({})
    property string fileName: ""
    property int samples: 0
    property int windowCount: 0
    property int windowIndex: 0
    // A file or window asked for and not rendered yet.
    property bool requestActive: false
    property string status: ""
    property bool statusIsError: false
    property string pendingPath: ""
    property bool fileOpened: false
    property bool plotEmitted: false
    // The latest rendering; the view on screen loads it, the other one when
    // its tab is opened. The number only grows, so no view mistakes an old
    // rendering for the latest.
    property int revision: 0
    property bool rendered: false
    property string gridHtml: ""
    property string pairHtml: ""
    property url pageBase

    readonly property bool hasFile: fileName !== ""
    readonly property var currentView: viewTabs.currentIndex === 0 ? gridView : pairView
    // From a request until the chart page on screen has loaded (or failed).
    readonly property bool loading: requestActive || (rendered && currentView.shownRevision !== revision)

    function setStatus(text, isError) {
        status = text
        statusIsError = isError
    }

    function requestFile(path) {
        pendingPath = path
        requestActive = true
        setStatus("Открытие файла…", false)
        // Opening reads every sample on the UI thread: draw the status first.
        openTimer.start()
    }

    function plotWindow(index) {
        if (windowCount <= 0)
            return
        windowIndex = Windows.clampWindow(index, windowCount)
        requestActive = true
        setStatus("Построение графиков…", false)
        plotTimer.start()
    }

    function showCurrentView() {
        // Not currentView: a tab change reaches here before that binding.
        const view = viewTabs.currentIndex === 0 ? gridView : pairView
        if (rendered && view.requestedRevision !== revision) {
            setStatus("Построение графиков…", false)
            view.show(view === gridView ? gridHtml : pairHtml, pageBase, revision)
        }
    }

    onLoadingChanged: {
        if (!loading && !statusIsError)
            setStatus("", false)
    }

    Timer {
        id: openTimer
        interval: 50
        onTriggered: {
            page.fileOpened = false
            plotManager.openFile(page.pendingPath)
            if (!page.fileOpened) {
                // The manager closed the previous file before trying this one.
                const name = page.pendingPath.substring(page.pendingPath.lastIndexOf("/") + 1)
                page.info = ({})
                page.fileName = ""
                page.samples = 0
                page.windowCount = 0
                page.windowIndex = 0
                page.rendered = false
                page.gridHtml = ""
                page.pairHtml = ""
                page.requestActive = false
                page.setStatus("Не удалось открыть файл " + name, true)
                return
            }
            if (page.windowCount > 0) {
                page.plotWindow(0)
            } else {
                page.rendered = false
                page.requestActive = false
                page.setStatus("В файле нет отсчетов", true)
            }
        }
    }

    Timer {
        id: plotTimer
        interval: 50
        onTriggered: {
            page.plotEmitted = false
            plotManager.plotData(page.windowIndex)
            page.requestActive = false
            if (!page.plotEmitted)
                page.setStatus("Не удалось построить графики", true)
        }
    }

    Connections {
        target: page.session
        function onPlotRequested(path) {
            page.requestFile(path)
        }
    }

    Connections {
        target: plotManager
        // `samples` and `pulses` are deliberately left unused so that they
        // are freed as soon as the handler returns.
        function onFileOpenedInfo(info, samples, pulses, n) {
            page.fileOpened = true
            page.info = info
            page.fileName = info.name === undefined ? "" : info.name
            page.samples = n
            page.windowCount = Windows.windowCount(n)
            page.windowIndex = 0
        }
        function onSetWebSource(grid, pair, root) {
            page.plotEmitted = true
            page.gridHtml = grid
            page.pairHtml = pair
            page.pageBase = Windows.baseUrl(root)
            page.revision += 1
            page.rendered = true
            page.showCurrentView()
        }
    }

    // Without a file: point the operator to where files are chosen.
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.margin, 640)
        visible: !page.hasFile && !page.loading
        spacing: Theme.spacing * 2

        Label {
            visible: page.statusIsError && page.status !== ""
            text: page.status
            color: Theme.failed
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Label {
            objectName: "plotHint"
            text: "Выберите файл на странице «Данные»"
            font.pixelSize: Theme.titleSize
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        TouchButton {
            objectName: "plotOpenData"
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
        visible: page.hasFile || page.loading

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Theme.spacing

            InfoPanel {
                info: page.info
                Layout.preferredWidth: Math.max(240, Math.min(360, page.width * 0.22))
                Layout.fillHeight: true
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                TabBar {
                    id: viewTabs
                    objectName: "plotTabs"
                    Layout.fillWidth: true
                    onCurrentIndexChanged: page.showCurrentView()
                    TabButton {
                        objectName: "plotGridTab"
                        text: "Все каналы"
                        implicitHeight: Theme.touch
                        font.pixelSize: Theme.fontSize
                        font.capitalization: Font.MixedCase
                    }
                    TabButton {
                        objectName: "plotPairTab"
                        text: "Две платы"
                        implicitHeight: Theme.touch
                        font.pixelSize: Theme.fontSize
                        font.capitalization: Font.MixedCase
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    color: "white"
                    border.color: "#cfd8dc"

                    StackLayout {
                        anchors.fill: parent
                        anchors.margins: 1
                        currentIndex: viewTabs.currentIndex

                        ChartView {
                            id: gridView
                            objectName: "plotGridView"
                        }
                        ChartView {
                            id: pairView
                            objectName: "plotPairView"
                        }
                    }

                    // Covers the charts while they are replaced.
                    Rectangle {
                        anchors.fill: parent
                        visible: page.loading
                        color: "#b0ffffff"

                        ColumnLayout {
                            anchors.centerIn: parent
                            spacing: Theme.spacing
                            BusyIndicator {
                                running: page.loading
                                Layout.alignment: Qt.AlignHCenter
                            }
                            Label {
                                objectName: "plotStatus"
                                text: page.status
                                font.pixelSize: Theme.titleSize
                                Layout.alignment: Qt.AlignHCenter
                            }
                        }
                    }

                    Label {
                        anchors.centerIn: parent
                        visible: !page.loading && page.statusIsError && page.status !== ""
                        text: page.status
                        color: Theme.failed
                        font.pixelSize: Theme.titleSize
                    }
                }
            }
        }

        WindowNavigator {
            Layout.fillWidth: true
            windowIndex: page.windowIndex
            windowCount: page.windowCount
            samples: page.samples
            busy: page.loading
            onRequested: index => page.plotWindow(index)
        }
    }
}
