import QtQuick

// Runs one collection, or a series of them on the period timer, and decides
// when to check the boards again, when to retry and which notification to
// send. It talks to the boards only through `backend`:
//   ready() -> bool      the boards passed their latest check
//   check()              runs a board check; the caller answers checkFinished(ok)
//   collect()            starts a collection; answered by collectionFinished(withError)
//   startTimer(ms), stopTimer()   the period timer; answered by timerEnded()
//   notify(kind)         "error", "reconnected", "restored" or "complete"
//
// A failed collection of a series is retried up to `maxRetries` times, each
// after `retryDelayMs` and a fresh board check; then it counts as failed and
// the series goes on at the next period. Notifications mark the moments an
// operator away from the screen needs: the first failure, the first
// successful reconnection after it, the first successful collection after it
// and the end of the series. A single collection sends none: the operator is
// at the screen.
QtObject {
    id: machine

    property var backend

    property bool repeated: false
    property bool infinite: false
    property int number: 1
    property int periodMs: 60000
    property int retryDelayMs: 30000
    property int maxRetries: 2

    // "idle", "checking", "collecting", "waiting" (period), "retryWaiting"
    property string state: "idle"
    readonly property bool running: state !== "idle"
    // Collections of the series that have ended, successful or not (the
    // retries of one count once).
    property int done: 0
    property int succeeded: 0
    property int failed: 0
    // Retries used for the collection in progress.
    property int retries: 0
    // The series is in a run of failures that has been reported.
    property bool failing: false
    property bool reconnectedNotified: false
    property bool needsCheck: false
    property bool stopRequested: false

    signal finished

    function start(settings) {
        if (running)
            return false
        repeated = !!settings.repeated
        infinite = repeated && !!settings.infinite
        number = repeated ? Math.max(1, settings.number) : 1
        if (settings.periodMs !== undefined)
            periodMs = settings.periodMs
        done = 0
        succeeded = 0
        failed = 0
        failing = false
        reconnectedNotified = false
        needsCheck = false
        stopRequested = false
        beginCollection()
        return true
    }

    // Stops the series: at once while it waits, otherwise when the check or
    // collection in progress ends.
    function stop() {
        if (!running)
            return
        if (state === "waiting" || state === "retryWaiting") {
            backend.stopTimer()
            finish()
        } else {
            stopRequested = true
        }
    }

    function checkFinished(ok) {
        if (state !== "checking")
            return
        if (stopRequested)
            return finish()
        if (!ok)
            return attemptFailed()
        needsCheck = false
        if (failing && !reconnectedNotified) {
            reconnectedNotified = true
            notify("reconnected")
        }
        state = "collecting"
        backend.collect()
    }

    function collectionFinished(withError) {
        if (state !== "collecting")
            return
        if (withError)
            return attemptFailed()
        succeeded += 1
        if (failing) {
            failing = false
            reconnectedNotified = false
            notify("restored")
        }
        collectionDone()
    }

    function timerEnded() {
        if (state === "waiting") {
            beginCollection()
        } else if (state === "retryWaiting") {
            state = "checking"
            backend.check()
        }
    }

    function beginCollection() {
        retries = 0
        if (needsCheck || !backend.ready()) {
            state = "checking"
            backend.check()
        } else {
            state = "collecting"
            backend.collect()
        }
    }

    function attemptFailed() {
        needsCheck = true
        if (!failing) {
            failing = true
            notify("error")
        }
        if (stopRequested)
            return finish()
        if (repeated && retries < maxRetries) {
            retries += 1
            state = "retryWaiting"
            backend.startTimer(retryDelayMs)
            return
        }
        failed += 1
        collectionDone()
    }

    function collectionDone() {
        done += 1
        if (stopRequested || !repeated)
            return finish()
        if (!infinite && done >= number) {
            notify("complete")
            return finish()
        }
        state = "waiting"
        backend.startTimer(periodMs)
    }

    function notify(kind) {
        if (repeated)
            backend.notify(kind)
    }

    function finish() {
        state = "idle"
        stopRequested = false
        finished()
    }
}
