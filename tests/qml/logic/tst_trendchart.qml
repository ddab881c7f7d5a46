import QtQuick
import QtTest
import "../../../qml/pages/trends/trendchart.js" as Trend

TestCase {
    name: "TrendChart"

    // Two conditions; point 2 has no mileage; 3 is in warning, 4 in alarm.
    function series(values) {
        const v = values || [1, 2, 3, 4, 5]
        return {
            count: v.length,
            time: v.map((x, i) => 1e9 + i * 86400),
            mileage: v.map((x, i) => i === 2 ? NaN : 1000 + 100 * i),
            value: v,
            condition: v.map((x, i) => i % 2),
            state: v.map((x, i) => i === 3 ? 2 : i === 4 ? 3 : 1),
            conditions: [
                { text: "Холостой ход, 0 %", hasBaseline: true, mean: 1, bandLow: 0.5, bandHigh: 1.5, warning: 2.5, alarm: 11 },
                { text: "Номинальный режим, 100 %", hasBaseline: false, mean: NaN, bandLow: NaN, bandHigh: NaN, warning: NaN, alarm: 11 }
            ],
            limits: { bc: 7.1, cd: 11 }
        }
    }

    function test_points_shown_by_condition_and_axis() {
        const s = series()
        compare(Trend.shownPoints(s, "date", -1), [0, 1, 2, 3, 4])
        compare(Trend.shownPoints(s, "mileage", -1), [0, 1, 3, 4], "no odometer reading, no place by mileage")
        compare(Trend.shownPoints(s, "date", 1), [1, 3])
        compare(Trend.shownPoints({}, "date", -1), [])
    }

    function test_levels_near_the_data_set_the_range() {
        // The alarm is the C/D limit: drawn once.
        compare(Trend.levels(series(), -1).map(l => l.kind), ["warning", "bc", "cd"])
        compare(Trend.levels(series(), 1).map(l => l.kind), ["bc", "cd"], "the other condition's warning is left out")
        const shape = Trend.layout(series([1, 2, 3, 4, 4.5]), "date", -1, 500, 200)
        compare(shape.yFrom, 0)
        verify(shape.yTop >= 4.5 && shape.yTop < 7.1, "limits far above the points stay out: " + shape.yTop)
        const high = series([2, 4, 6, 9, 12])
        const highShape = Trend.layout(high, "date", -1, 500, 200)
        verify(highShape.yTop >= 12 && highShape.yTop <= 15, "C/D within reach is kept in: " + highShape.yTop)
        // Speeds far above zero get a range around them.
        const speeds = series([800, 805, 798, 802, 801])
        speeds.limits = undefined
        const r = Trend.layout(speeds, "date", -1, 500, 200)
        verify(r.yFrom > 700 && r.yFrom <= 798 && r.yTop >= 805, r.yFrom + ".." + r.yTop)
    }

    function test_layout_maps_points_and_marks_their_states() {
        const shape = Trend.layout(series(), "date", -1, 600, 300)
        compare(shape.lines.length, 2)
        compare(shape.lines[0].length, 3)
        compare(shape.lines[1].length, 2)
        for (let i = 0; i < 5; ++i) {
            verify(shape.px[i] > 0 && shape.px[i] < 600, "inside the frame, off its edge: " + shape.px[i])
            fuzzyCompare(shape.py[i], 300 - (i + 1) / shape.yTop * 300, 1e-9)
        }
        verify(shape.px[0] < shape.px[1] && shape.px[3] < shape.px[4], "by date")
        compare(shape.warning.split("M").length - 1, 1)
        compare(shape.alarm.split("M").length - 1, 1)
        // By mileage the point without one is not placed.
        const byMileage = Trend.layout(series(), "mileage", -1, 600, 300)
        verify(isNaN(byMileage.px[2]))
        compare(byMileage.lines[0].length, 2)
    }

    function test_many_points_keep_the_lines_and_drop_plain_markers() {
        const values = []
        for (let i = 0; i < 2000; ++i)
            values.push(3 + Math.sin(i / 50))
        const shape = Trend.layout(series(values), "date", -1, 800, 400)
        compare(shape.lines[0].length + shape.lines[1].length, 2000)
        compare(shape.dots[0], "", "no marker per ordinary point")
        compare(shape.alarm.split("M").length - 1, 1)
    }

    function test_nearest_point_within_reach() {
        const shape = Trend.layout(series(), "date", -1, 600, 300)
        compare(Trend.nearest(shape, shape.px[3] + 10, shape.py[3] - 10, 36), 3)
        compare(Trend.nearest(shape, shape.px[3] + 40, shape.py[3], 36), -1)
    }

    function test_date_ticks_fall_on_months() {
        const from = new Date(2025, 0, 10).getTime() / 1000
        const to = new Date(2026, 0, 20).getTime() / 1000
        const ticks = Trend.dateTicks(from, to, 5)
        compare(ticks.map(t => t.text), ["апр 25", "июл 25", "окт 25", "2026"])
        for (const t of ticks)
            compare(new Date(t.value * 1000).getDate(), 1)
        const monthly = Trend.dateTicks(from, to, 20)
        compare(monthly.length, 12)
        compare(monthly[0].text, "фев 25")
        // Under two months: days.
        compare(Trend.dateTicks(from, from + 10 * 86400, 5)[0].text.length, 5)
    }

    function test_level_labels_do_not_overlap() {
        compare(Trend.labelTops([100, 50], 18), [81, 31])
        compare(Trend.labelTops([100, 95, 200], 18), [81, 63, 181])
    }
}
