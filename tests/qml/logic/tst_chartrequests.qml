import QtQuick
import QtTest
import "../../../qml/logic/chartrequests.js" as Requests

// A chart view loads a page once per opened file and draws later windows in
// place; while the page loads only the latest window waits.
TestCase {
    name: "ChartRequests"

    function request(file, revision, figure) {
        return { file: file, revision: revision, figure: figure === undefined ? "{}" : figure, label: "" }
    }

    function test_first_window_loads_later_ones_draw() {
        const state = Requests.newState()
        compare(Requests.ask(state, request("a#1", 1)), "load")
        compare(Requests.loaded(state, true), null)
        compare(state.shownRevision, 1)
        compare(Requests.ask(state, request("a#1", 2)), "draw")
        Requests.drawn(state, 2)
        compare(state.shownRevision, 2)
    }

    function test_taps_during_a_load_end_on_the_last() {
        const state = Requests.newState()
        Requests.ask(state, request("a#1", 1))
        compare(Requests.ask(state, request("a#1", 2)), "wait")
        compare(Requests.ask(state, request("a#1", 3)), "wait")
        compare(Requests.ask(state, request("a#1", 4)), "wait")
        const next = Requests.loaded(state, true)
        compare(next.revision, 4)
        compare(Requests.loaded(state, true), null, "nothing else waits")
    }

    function test_another_file_or_no_figure_loads_the_page() {
        const state = Requests.newState()
        Requests.ask(state, request("a#1", 1))
        Requests.loaded(state, true)
        compare(Requests.ask(state, request("a#2", 2)), "load", "the same path opened again")
        compare(Requests.ask(state, request("b#3", 3)), "load", "a file asked while loading")
        compare(Requests.loaded(state, true), null)
        compare(Requests.ask(state, request("b#3", 4, "")), "load", "no figure: a whole page")
    }

    function test_a_failed_page_draws_nothing_into_it() {
        const state = Requests.newState()
        Requests.ask(state, request("a#1", 1))
        Requests.ask(state, request("a#1", 2))
        compare(Requests.loaded(state, false), null)
        compare(state.shownRevision, 1, "the failed rendering counts as shown")
        compare(Requests.ask(state, request("a#1", 3)), "load")
    }

    function test_reports_data() {
        return [
            { tag: "drawn", message: "vorna-drawn 12 118", report: { drawn: true, revision: 12, ms: 118, how: "" } },
            { tag: "moved", message: "vorna-drawn 13 96 moved", report: { drawn: true, revision: 13, ms: 96, how: "moved" } },
            { tag: "failed", message: "vorna-failed 3", report: { drawn: false, revision: 3 } },
            { tag: "other console text", message: "Plotly warning", report: null },
            { tag: "no number", message: "vorna-drawn x", report: null },
        ]
    }

    function test_reports(data) {
        const report = Requests.parseReport(data.message)
        if (data.report === null) {
            compare(report, null)
            return
        }
        compare(report.drawn, data.report.drawn)
        compare(report.revision, data.report.revision)
        if (data.report.ms !== undefined)
            compare(report.ms, data.report.ms)
        if (data.report.how !== undefined)
            compare(report.how, data.report.how)
    }
}
