import QtQuick
import QtTest
import "../../../qml/logic"

// Each case drives the series with a script of events and compares what the
// series asked of the boards, the timer and the notifications.
TestCase {
    name: "RepeatedCollection"

    QtObject {
        id: backend
        property var calls: []
        property bool boardsReady: true
        function ready() { return boardsReady }
        function check() { calls.push("check") }
        function collect() { calls.push("collect") }
        function startTimer(ms) { calls.push("timer " + ms) }
        function stopTimer() { calls.push("stop timer") }
        function notify(kind) { calls.push("notify " + kind) }
    }

    RepeatedCollection {
        id: series
        backend: backend
        periodMs: 600
        retryDelayMs: 30
        maxRetries: 2
    }

    function init() {
        backend.calls = []
        backend.boardsReady = true
    }

    function run(events) {
        for (const event of events) {
            switch (event) {
            case "ok": series.collectionFinished(false); break
            case "fail": series.collectionFinished(true); break
            case "check ok": series.checkFinished(true); break
            case "check fail": series.checkFinished(false); break
            case "timer": series.timerEnded(); break
            case "stop": series.stop(); break
            default: fail("unknown event " + event)
            }
        }
    }

    function test_series_data() {
        return [
            { tag: "single collection", settings: { repeated: false, number: 5 },
              events: ["ok"], calls: ["collect"], done: 1, idle: true },
            { tag: "single failure is neither retried nor notified", settings: { repeated: false },
              events: ["fail"], calls: ["collect"], done: 1, idle: true },
            { tag: "counted series ends with its notification", settings: { repeated: true, number: 3 },
              events: ["ok", "timer", "ok", "timer", "ok"],
              calls: ["collect", "timer 600", "collect", "timer 600", "collect", "notify complete"], done: 3, idle: true },
            { tag: "infinite series ignores the number", settings: { repeated: true, number: 1, infinite: true },
              events: ["ok", "timer", "ok", "timer", "ok"],
              calls: ["collect", "timer 600", "collect", "timer 600", "collect", "timer 600"], done: 3, idle: false },
            { tag: "failure, reconnection, restored collection", settings: { repeated: true, number: 2 },
              events: ["fail", "timer", "check ok", "ok", "timer", "ok"],
              calls: ["collect", "notify error", "timer 30", "check", "notify reconnected", "collect",
                      "notify restored", "timer 600", "collect", "notify complete"], done: 2, idle: true },
            { tag: "retries run out, the series goes on and reconnects first",
              settings: { repeated: true, number: 3 },
              events: ["fail", "timer", "check fail", "timer", "check ok", "fail", "timer", "check ok", "ok"],
              calls: ["collect", "notify error", "timer 30", "check", "timer 30", "check", "notify reconnected",
                      "collect", "timer 600", "check", "collect", "notify restored", "timer 600"],
              done: 2, idle: false },
            { tag: "repeated failures are reported once, the end still is", settings: { repeated: true, number: 1 },
              events: ["fail", "timer", "check ok", "fail", "timer", "check ok", "fail"],
              calls: ["collect", "notify error", "timer 30", "check", "notify reconnected", "collect",
                      "timer 30", "check", "collect", "notify complete"], done: 1, idle: true },
            { tag: "stop while waiting stops the timer, no end notification",
              settings: { repeated: true, number: 5 },
              events: ["ok", "stop"], calls: ["collect", "timer 600", "stop timer"], done: 1, idle: true },
            { tag: "stop during a collection takes effect at its end",
              settings: { repeated: true, number: 5 },
              events: ["stop", "ok"], calls: ["collect"], done: 1, idle: true },
        ]
    }

    function test_series(data) {
        verify(series.start(data.settings))
        run(data.events)
        compare(backend.calls, data.calls)
        compare(series.done, data.done)
        compare(series.running, !data.idle)
        series.stop()
    }

    function test_unchecked_boards_are_checked_first() {
        backend.boardsReady = false
        series.start({ repeated: false })
        run(["check ok", "ok"])
        compare(backend.calls, ["check", "collect"])
        compare(series.succeeded, 1)
    }

    function test_failed_first_check_of_a_single_collection() {
        backend.boardsReady = false
        series.start({ repeated: false })
        run(["check fail"])
        compare(backend.calls, ["check"])
        compare(series.failed, 1)
        verify(!series.running)
    }

    function test_start_refused_while_running() {
        verify(series.start({ repeated: true, number: 2 }))
        verify(!series.start({ repeated: false }))
        series.stop()
        run(["ok"])
        verify(!series.running)
    }
}
