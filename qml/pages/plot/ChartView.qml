import QtQuick
import QtWebEngine
import "../../logic/chartrequests.js" as Requests

// One chart page. The first window of a file loads the page; later windows of
// that file are drawn into it in place, which spares parsing the charting
// library on every step. The view knows which rendering it shows, so that a
// page is only touched when it is looked at.
WebEngineView {
    id: view
    // The rendering on screen and the latest one asked for; -1 for none.
    property int shownRevision: -1
    property int requestedRevision: -1
    // Whether the whole page is being loaded (not just a window drawn).
    property bool pageLoading: false
    // The last window drawn in place: milliseconds from the request to the
    // end of its drawing, seen from here and inside the page.
    property real lastStepMs: NaN
    property real lastDrawMs: NaN
    // Windows drawn by moving the lines of the chart on the page (the rest
    // were drawn anew).
    property int movedCount: 0
    property var askedAt: ({})

    property var state: Requests.newState()
    // A new load aborts the previous one, whose end is reported after the
    // new request: only an end that follows our own start counts.
    property bool awaitingStart: false
    property bool inFlight: false

    function draw(request) {
        askedAt[request.revision] = Date.now()
        runJavaScript("vornaShow(" + request.figure + ", " + JSON.stringify(request.label) + ", "
                      + request.revision + ")")
    }

    // `file` names the opened file (a new opening, even of the same path, is
    // a new name); `figure` is the window's figure as JSON text.
    function show(html, base, revision, file, figure, label) {
        requestedRevision = revision
        const request = { file: file, revision: revision, figure: figure || "", label: label || "" }
        const action = Requests.ask(state, request)
        if (action === "draw") {
            draw(request)
        } else if (action === "load") {
            awaitingStart = true
            inFlight = false
            pageLoading = true
            loadHtml(html, base)
        }
    }

    onLoadingChanged: loadRequest => {
        if (loadRequest.status === WebEngineView.LoadStartedStatus) {
            if (awaitingStart) {
                awaitingStart = false
                inFlight = true
            }
        } else if (inFlight) {
            inFlight = false
            pageLoading = false
            const next = Requests.loaded(state, loadRequest.status === WebEngineView.LoadSucceededStatus)
            shownRevision = state.shownRevision
            if (next !== null)
                draw(next)
        }
    }

    onJavaScriptConsoleMessage: (level, message, lineNumber, sourceId) => {
        const report = Requests.parseReport(message)
        if (report === null)
            return
        Requests.drawn(state, report.revision)
        if (report.drawn && askedAt[report.revision] !== undefined) {
            lastStepMs = Date.now() - askedAt[report.revision]
            lastDrawMs = report.ms
            if (report.how === "moved")
                movedCount += 1
        }
        askedAt = ({})
        shownRevision = state.shownRevision
    }
}
