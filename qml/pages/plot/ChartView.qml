import QtQuick
import QtWebEngine

// One chart page. It knows which rendering it shows so that the page only
// loads a rendering when it is looked at: each load parses the charting
// library anew, which takes seconds on slow machines.
WebEngineView {
    id: view
    // The rendering on screen and the one being loaded; -1 for none.
    property int shownRevision: -1
    property int requestedRevision: -1
    // A new load aborts the previous one, whose end is reported after the
    // new request: only an end that follows our own start counts.
    property bool awaitingStart: false
    property bool inFlight: false

    function show(html, base, revision) {
        requestedRevision = revision
        awaitingStart = true
        inFlight = false
        loadHtml(html, base)
    }

    onLoadingChanged: loadRequest => {
        if (loadRequest.status === WebEngineView.LoadStartedStatus) {
            if (awaitingStart) {
                awaitingStart = false
                inFlight = true
            }
        } else if (inFlight) {
            // A failed page stays as it is; asking again would fail again.
            inFlight = false
            shownRevision = requestedRevision
        }
    }
}
