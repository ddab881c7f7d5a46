import QtQuick
import QtTest
import "../../../qml/logic/plotwindows.js" as Windows

TestCase {
    name: "PlotWindows"

    function test_count_data() {
        return [
            { tag: "one window", samples: 1024, count: 1 },
            { tag: "power of two", samples: 65536, count: 64 },
            { tag: "largest collection", samples: 2097152, count: 2048 },
            { tag: "partial last window", samples: 1025, count: 2 },
            { tag: "fewer than a window", samples: 10, count: 1 },
            { tag: "none", samples: 0, count: 0 },
            { tag: "negative", samples: -5, count: 0 },
            { tag: "absent", samples: undefined, count: 0 },
        ]
    }

    function test_count(data) {
        compare(Windows.windowCount(data.samples), data.count)
    }

    function test_clamp_data() {
        return [
            { tag: "inside", index: 3, count: 8, result: 3 },
            { tag: "before first", index: -1, count: 8, result: 0 },
            { tag: "past last", index: 8, count: 8, result: 7 },
            { tag: "slider value rounds", index: 2.6, count: 8, result: 3 },
            { tag: "no windows", index: 5, count: 0, result: 0 },
        ]
    }

    function test_clamp(data) {
        compare(Windows.clampWindow(data.index, data.count), data.result)
    }

    function test_window_texts() {
        compare(Windows.windowTitle(0, 64), "Окно 1 из 64")
        compare(Windows.windowTitle(63, 64), "Окно 64 из 64")
        compare(Windows.windowTimeText(0, 65536), "0.000 – 0.039 с")
        // 3 · 1024 / 26367 = 0.11651, 4 · 1024 / 26367 = 0.15534
        compare(Windows.windowTimeText(3, 65536), "0.117 – 0.155 с")
        // A partial last window ends with the data, not a full window later.
        compare(Windows.windowTimeText(1, 1536), "0.039 – 0.058 с")
    }

    function test_base_url_data() {
        return [
            { tag: "plain", root: "/opt/vorna/bin/", url: "file:///opt/vorna/bin/" },
            { tag: "no trailing slash", root: "/opt/vorna/bin", url: "file:///opt/vorna/bin/" },
            { tag: "cyrillic kept", root: "/home/оператор/Ворна/", url: "file:///home/оператор/Ворна/" },
            { tag: "characters that end a path", root: "/tmp/a#b?c%d/", url: "file:///tmp/a%23b%3Fc%25d/" },
            { tag: "already a url", root: "file:///opt/vorna", url: "file:///opt/vorna/" },
        ]
    }

    function test_base_url(data) {
        compare(Windows.baseUrl(data.root), data.url)
    }

    function test_info_rows() {
        const rows = Windows.infoRows({ name: "f.h5", date: "05.03.2024", mileage: "123456.0" })
        compare(rows.length, 10)
        compare(rows[0].label, "Файл")
        compare(rows[0].value, "f.h5")
        compare(rows[6].label, "Пробег (км)")
        compare(rows[6].value, "123456.0")
        // A key the map lacks still gives its row.
        compare(rows[9].label, "Техническое состояние")
        compare(rows[9].value, "—")
        compare(Windows.infoRows(undefined).length, 10)
    }
}
