import QtQuick
import QtTest
import "../../../qml/pages/analysis/chart.js" as Chart

TestCase {
    name: "AnalysisChart"

    function test_nice_steps_and_axis_tops() {
        const cases = [
            // span, parts, step
            [1000, 10, 100], [1000, 4, 250], [13183, 5, 5000], [0.37, 4, 0.1], [20, 5, 5], [7, 4, 2]
        ]
        for (const [span, parts, step] of cases)
            fuzzyCompare(Chart.niceStep(span, parts), step, 1e-12, span + " in " + parts)
        fuzzyCompare(Chart.axisTop(0.3, 4), 0.3, 1e-12)
        fuzzyCompare(Chart.axisTop(0.31, 4), 0.4, 1e-12)
        compare(Chart.axisTop(0, 4), 1, "a silent channel still has an axis")
    }

    function test_ticks_carry_as_many_decimals_as_the_step() {
        compare(Chart.ticks(0, 1000, 4).map(t => t.text), ["0", "250", "500", "750", "1000"])
        compare(Chart.ticks(0, 0.5, 2).map(t => t.text), ["0.00", "0.25", "0.50"])
        compare(Chart.ticks(0, 0.3, 3).map(t => t.text), ["0.0", "0.1", "0.2", "0.3"])
        // A range not starting on a step starts at the next one.
        compare(Chart.ticks(3, 20, 4).map(t => t.value), [5, 10, 15, 20])
    }

    function test_outline_spans_the_chart() {
        const curve = { x: [0, 50, 100], min: [0, 1, 0], max: [1, 2, 0.5], top: 2 }
        const shape = Chart.outline(curve, 0, 100, 2, 200, 100)
        compare(shape.upper.length, 3)
        compare(shape.upper[0], Qt.point(0, 50))
        compare(shape.upper[1], Qt.point(100, 0), "the top of the axis at the top")
        compare(shape.upper[2], Qt.point(200, 75))
        compare(shape.band.length, 7, "there, back along the least values, closed")
        compare(shape.band[3], Qt.point(200, 100))
        compare(shape.band[6], shape.band[0])
        compare(Chart.outline(null, 0, 100, 2, 200, 100).upper.length, 0)
    }

    function test_order_marks_up_to_the_range() {
        const marks = Chart.orderMarks(15, 50, 100)
        compare(marks.map(m => m.label), ["0.5×", "1×", "2×", "3×"])
        compare(marks.map(m => m.x), [7.5, 15, 30, 45])
        compare(Chart.orderMarks(15, 1000, 10).length, 10, "never more than asked")
        compare(Chart.orderMarks(0, 1000, 10).length, 0, "no shaft, no marks")
    }

    function test_order_labels_keep_their_distance() {
        // 10 px per order: every fifth order and the first; 0.5 would crowd 1.
        compare(Chart.labelled([0.5, 1, 2, 3, 4, 5, 6, 10], 10, 34),
                [false, true, false, false, false, true, false, true])
        // Room for all.
        compare(Chart.labelled([0.5, 1, 2, 3], 100, 34), [true, true, true, true])
        compare(Chart.labelled([0.5, 1], 0, 34), [false, false])
    }
}
