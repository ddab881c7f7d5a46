import QtQuick

// What runs now and which page is shown. Only one piece of board work runs
// at a time (a check, a collection or the tachometer display): a page starts
// one only through begin() and ends it with end().
QtObject {
    id: session

    // "", "check", "collect", "tachometers"
    property string activity: ""
    readonly property bool idle: activity === ""
    // A repeated series is waiting for its next collection: the boards are
    // not in use, but nothing else may start either.
    property bool seriesActive: false
    readonly property bool canStart: idle && !seriesActive

    // The page shown, by its index in the navigation.
    property int currentPage: 0
    readonly property var pageNames: ["Проверка", "Сбор данных", "Тахометры", "Данные", "График", "Анализ", "Тренды", "Парк", "Настройки", "Журнал"]

    // The pages that work the boards. Without a board enabled in
    // config.toml they cannot do anything and are not offered; the ones in
    // use stay while a check, a collection or a series runs (its stop button
    // is there).
    readonly property var boardPages: ["Проверка", "Сбор данных", "Тахометры"]
    property bool boardsConfigured: true
    readonly property bool boardPagesAvailable: boardsConfigured || !canStart
    readonly property string boardsMissingText: "Платы не заданы в config.toml: страницы плат недоступны"

    // Read again whenever the page changes: the settings page may have
    // enabled or disabled the boards, and config.toml has no change signal.
    function refreshBoards() {
        boardsConfigured = connectionManager.enabledSidesNumber > 0
    }

    function pageAvailable(index) {
        return boardPagesAvailable || boardPages.indexOf(pageNames[index]) < 0
    }

    onCurrentPageChanged: refreshBoards()
    Component.onCompleted: refreshBoards()
    // A machine without boards (the depot's office) starts on the fleet, and
    // goes there when the board page it shows is no longer offered.
    onBoardPagesAvailableChanged: {
        if (!pageAvailable(currentPage))
            openPage("Парк")
    }

    // The outcome of the latest board check.
    readonly property CheckResults checks: CheckResults {}

    // A file the plot page is asked to open.
    signal plotRequested(string path)

    function begin(kind) {
        if (activity !== "")
            return false
        activity = kind
        return true
    }

    function end(kind) {
        if (activity === kind)
            activity = ""
    }

    // Runs `work` once the state set before it has been drawn: the board
    // check blocks the UI thread, so what it is doing must be on screen first.
    function afterPaint(work) {
        paintDelay.work = work
        paintDelay.restart()
    }

    property Timer paintDelay: Timer {
        property var work
        interval: 60
        onTriggered: {
            const run = work
            work = undefined
            if (run)
                run()
        }
    }

    // Checks the boards: resets the shown results and runs the connection
    // sequence. The caller owns `kind` of activity while it runs.
    function checkBoards() {
        checks.reset()
        connectionManager.connect_tavro()
    }

    function openPage(name) {
        const index = pageNames.indexOf(name)
        if (index >= 0 && pageAvailable(index))
            currentPage = index
    }

    // The stored file Анализ works on.
    property string analysisPath: ""

    function showAnalysis(path) {
        analysisPath = path
        openPage("Анализ")
    }

    function showPlot(path) {
        openPage("График")
        plotRequested(path)
    }

    // A locomotive the trends page is asked to open ("ТЭ10 1234").
    signal trendsRequested(string locomotive)

    function showTrends(locomotive) {
        openPage("Тренды")
        trendsRequested(locomotive)
    }
}
