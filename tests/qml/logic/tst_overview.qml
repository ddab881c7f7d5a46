import QtQuick
import QtTest
import "../../../qml/logic/overview.js" as Overview

TestCase {
    name: "Overview"

    function test_columns_keep_every_extreme() {
        const least = [0, -5, 1, 2, -1, 3]
        const greatest = [1, 2, 9, 3, 4, 5]
        // Six windows into four columns: 0 | 1-2 | 3 | 4-5.
        const columns = Overview.columnsOf(least, greatest, 4)
        compare(columns.length, 4)
        compare(columns.map(c => c.low), [0, -5, 2, -1])
        compare(columns.map(c => c.high), [1, 9, 3, 5])
        // No wider than the windows.
        compare(Overview.columnsOf(least, greatest, 100).length, 6)
        compare(Overview.columnsOf([], [], 100).length, 0)
    }

    function test_outline_closes_over_the_strip() {
        const columns = [{ low: -1, high: 1 }, { low: 0, high: 3 }]
        const points = Overview.outline(columns, 100, 40)
        compare(points.length, 5)
        compare(points[0], points[4])
        compare(points[1].y, 0, "the highest value at the top")
        compare(points[3].y, 40, "the lowest at the bottom")
        compare(points[0].x, 25)
        compare(points[1].x, 75)
    }

    function test_a_tap_names_its_window_data() {
        return [
            { tag: "left edge", x: 0, window: 0 },
            { tag: "middle", x: 500, window: 1024 },
            { tag: "right edge", x: 1000, window: 2047 },
            { tag: "past the edge", x: 1200, window: 2047 },
            { tag: "before the edge", x: -3, window: 0 },
        ]
    }

    function test_a_tap_names_its_window(data) {
        compare(Overview.windowAt(data.x, 1000, 2048), data.window)
    }
}
