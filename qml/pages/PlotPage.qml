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
    // The same window as figures, drawn into pages already loaded.
    property string gridFigure: ""
    property string pairFigure: ""
    property int figureWindow: 0
    // Counts the files opened, so that a file opened again gets fresh pages.
    property int openSerial: 0
    // The min/max of every window per side, for the overview strip; the
    // channel the strip shows (-1: all channels of a side).
    property var overviewSides: []
    property int overviewChannel: -1

    readonly property bool hasFile: fileName !== ""
    readonly property var currentView: viewTabs.currentIndex === 0 ? gridView : pairView
    // From a request until the chart page on screen has loaded (or failed).
    readonly property bool loading: requestActive || (rendered && currentView.shownRevision !== revision)
    // The charts are covered only while a whole page loads; a window drawn in
    // place keeps the previous one visible until it is replaced.
    readonly property bool covering: currentView.pageLoading || (requestActive && !rendered)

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

    // Taps are never refused while a window is drawn: the window asked for
    // last is the one plotted, earlier ones that have not started are dropped.
    function plotWindow(index) {
        if (windowCount <= 0)
            return
        windowIndex = Windows.clampWindow(index, windowCount)
        requestActive = true
        setStatus("Построение графиков…", false)
        plotTimer.restart()
    }

    function showOverviewChannel(channel) {
        overviewChannel = channel
        overviewSides = [plotManager.overview(0, channel), plotManager.overview(1, channel)]
    }

    function showCurrentView() {
        // Not currentView: a tab change reaches here before that binding.
        const view = viewTabs.currentIndex === 0 ? gridView : pairView
        if (rendered && view.requestedRevision !== revision) {
            setStatus("Построение графиков…", false)
            view.show(view === gridView ? gridHtml : pairHtml, pageBase, revision,
                      (info.path === undefined ? "" : info.path) + "#" + openSerial,
                      view === gridView ? gridFigure : pairFigure,
                      Windows.windowTitle(figureWindow, windowCount))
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
                page.gridFigure = ""
                page.pairFigure = ""
                page.overviewSides = []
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
            page.openSerial += 1
            page.info = info
            page.fileName = info.name === undefined ? "" : info.name
            page.samples = n
            page.windowCount = Windows.windowCount(n)
            page.windowIndex = 0
        }
        function onOverviewReady(sides, count) {
            if (page.overviewChannel < 0)
                page.overviewSides = sides
            else
                page.showOverviewChannel(page.overviewChannel)
        }
        // The pages come first, then the same window as figures.
        function onSetWebSource(grid, pair, root) {
            page.gridHtml = grid
            page.pairHtml = pair
            page.pageBase = Windows.baseUrl(root)
        }
        function onSetWebData(grid, pair, index) {
            page.plotEmitted = true
            page.gridFigure = grid
            page.pairFigure = pair
            page.figureWindow = index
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

                    // A window being drawn in place.
                    BusyIndicator {
                        objectName: "plotDrawing"
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: Theme.spacing
                        running: page.loading && !page.covering
                        visible: running
                    }

                    // Covers the charts while a page is loaded.
                    Rectangle {
                        anchors.fill: parent
                        visible: page.covering
                        color: "#b0ffffff"

                        ColumnLayout {
                            anchors.centerIn: parent
                            spacing: Theme.spacing
                            BusyIndicator {
                                running: page.covering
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
            onRequested: index => page.plotWindow(index)
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            visible: page.windowCount > 0

            ComboBox {
                objectName: "overviewChannel"
                model: ["Все каналы", "Канал 1", "Канал 2", "Канал 3", "Канал 4", "Канал 5",
                        "Канал 6", "Канал 7", "Канал 8"]
                implicitHeight: Theme.touch
                font.pixelSize: Theme.fontSize
                Layout.preferredWidth: 220
                onActivated: index => page.showOverviewChannel(index - 1)
            }

            OverviewStrip {
                objectName: "overviewStrip"
                sides: page.overviewSides
                windowCount: page.windowCount
                windowIndex: page.windowIndex
                Layout.fillWidth: true
                Layout.preferredHeight: 72
                onRequested: index => page.plotWindow(index)
            }
        }
    }
}
