.pragma library

// What a chart view does with each window it is asked to show. The first
// window of a file loads the whole page (and with it the charting library);
// every later window of the same file is drawn into the loaded page. While
// the page loads, only the latest window waits for it: a request replaces
// the one waiting, so a quick series of taps ends on the last one asked for.

function newState() {
    return { file: "", pageReady: false, loading: false, loadRevision: -1, waiting: null, shownRevision: -1 }
}

// `request`: { file, revision, figure (text, may be empty), label }.
// Returns "load" (load the page of this request), "draw" (draw `request`
// into the page now) or "wait" (drawn once the page has loaded).
function ask(state, request) {
    const samePage = state.file === request.file && request.figure !== ""
    if (samePage && state.pageReady)
        return "draw"
    if (samePage && state.loading) {
        state.waiting = request
        return "wait"
    }
    state.file = request.file
    state.pageReady = false
    state.loading = true
    state.loadRevision = request.revision
    state.waiting = null
    return "load"
}

// The page's load has ended. Returns the request to draw into it now, or null.
function loaded(state, succeeded) {
    state.loading = false
    state.pageReady = succeeded
    // A failed page stays as it is; asking again would fail again.
    state.shownRevision = Math.max(state.shownRevision, state.loadRevision)
    const next = state.waiting
    state.waiting = null
    return succeeded && next !== null && next.revision > state.shownRevision ? next : null
}

// The page reports a drawn (or failed) revision.
function drawn(state, revision) {
    state.shownRevision = Math.max(state.shownRevision, revision)
}

// The page's report on the console: { drawn: bool, revision, ms, how }, or
// null for any other message. `how` is "moved" for a window whose lines and
// axes were moved in the drawn chart, "redrawn" for one drawn anew.
function parseReport(message) {
    const parts = String(message).split(" ")
    if ((parts[0] !== "vorna-drawn" && parts[0] !== "vorna-failed") || parts.length < 2)
        return null
    const revision = parseInt(parts[1], 10)
    if (!isFinite(revision))
        return null
    return { drawn: parts[0] === "vorna-drawn", revision: revision, ms: parts.length > 2 ? Number(parts[2]) : NaN,
             how: parts.length > 3 ? parts[3] : "" }
}
