import QtQuick
import QtWebEngine

// Steps the real plot page through the windows of a large file as the
// operator's taps do, and loads the same windows as whole pages beside it.
// Prints one "plotstep-step" line per window drawn in place, one
// "plotstep-load" line per whole page, then the summary, and exits.
QtObject {
    id: driver
    property var window
    property var session
    property string file: Qt.application.arguments[Qt.application.arguments.length - 2]
    property int steps: Number(Qt.application.arguments[Qt.application.arguments.length - 1])
    property int done: 0
    property int waited: 0
    property real tapped: 0
    property var stepMs: []
    property var pageMs: []
    property var loadMs: []
    property real loadStarted: 0
    property int phase: 0  // 0 opening, 1 stepping, 2 loading whole pages

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = find(children[i], name)
            if (found)
                return found
        }
        return null
    }
    function object(name) { return find(window.contentItem.parent, name) }

    function median(values) {
        const sorted = values.slice().sort((a, b) => a - b)
        return sorted.length > 0 ? sorted[Math.floor(sorted.length / 2)] : NaN
    }

    function shows(index) {
        const plot = object("plotPage")
        return plot.windowIndex === index && plot.figureWindow === index && !plot.loading
            && object("plotGridView").shownRevision === plot.revision
    }

    function finish(code, text) {
        console.info(text)
        ticker.stop()
        Qt.exit(code)
    }

    // A second view of the same size that loads each window as a whole page.
    property WebEngineView fullPage: WebEngineView {
        width: 1000
        height: 600
        z: -1
        onLoadingChanged: loadRequest => {
            if (loadRequest.status === WebEngineView.LoadSucceededStatus && driver.phase === 2) {
                driver.loadMs.push(Date.now() - driver.loadStarted)
                console.info("plotstep-load " + driver.loadMs.length + " " + driver.loadMs[driver.loadMs.length - 1])
                driver.nextLoad()
            }
        }
    }

    function nextLoad() {
        if (loadMs.length >= Math.min(10, steps)) {
            const step = median(stepMs)
            const load = median(loadMs)
            finish(0, "plotstep: step median " + step.toFixed(0) + " ms, full load median "
                   + load.toFixed(0) + " ms, ratio " + (load / step).toFixed(1)
                   + " (in the page: " + median(pageMs).toFixed(0) + " ms; "
                   + object("plotGridView").movedCount + " of " + stepMs.length + " steps moved the drawn lines)")
            return
        }
        const plot = object("plotPage")
        fullPage.parent = window.contentItem
        loadStarted = Date.now()
        fullPage.loadHtml(plot.gridHtml, plot.pageBase)
    }

    property Timer ticker: Timer {
        interval: 10
        repeat: true
        onTriggered: {
            driver.waited += 1
            if (driver.waited > 60000 / interval)
                return driver.finish(1, "plotstep FAILED: no progress in a minute (phase " + driver.phase + ")")
            if (driver.phase === 0) {
                if (!driver.shows(0))
                    return
                driver.phase = 1
                driver.waited = 0
                driver.tapped = Date.now()
                driver.object("plotNext").clicked()
                return
            }
            if (driver.phase !== 1 || !driver.shows(driver.done + 1))
                return
            const view = driver.object("plotGridView")
            driver.stepMs.push(view.lastStepMs)
            driver.pageMs.push(view.lastDrawMs)
            console.info("plotstep-step " + (driver.done + 1) + " " + view.lastStepMs + " "
                         + view.lastDrawMs + " " + (Date.now() - driver.tapped))
            driver.done += 1
            driver.waited = 0
            if (driver.done >= driver.steps) {
                driver.phase = 2
                driver.nextLoad()
                return
            }
            driver.tapped = Date.now()
            driver.object("plotNext").clicked()
        }
    }

    Component.onCompleted: {
        window = Qt.createComponent("RealMain.qml").createObject(null)
        if (!window)
            return finish(1, "plotstep FAILED: the main window could not be created")
        session = window.uiSession
        session.showPlot(file)
        ticker.start()
    }
}
