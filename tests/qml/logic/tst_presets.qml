import QtQuick
import QtTest
import "../../../qml/logic/presets.js" as Presets

TestCase {
    name: "TachometerPresets"

    readonly property var tachometers: ["Коленвал 1", "Коленвал 2", "Распредвал 1", "Распредвал 2"]
    readonly property var names: ["Базовый пресет", "Тепловоз 2"]

    function row(enabled, side, channel) {
        return { enabled: enabled, side: side, channel: channel }
    }

    function validRows() {
        return [row(true, 0, 1), row(false, 0, 1), row(true, 1, 3), row(false, 1, 4)]
    }

    function test_error_data() {
        const rows = validRows()
        const sameChannel = validRows()
        sameChannel[2] = row(true, 0, 1)
        const disabledSameChannel = validRows()
        disabledSameChannel[1] = row(false, 0, 1)
        const otherSide = validRows()
        otherSide[2] = row(true, 1, 1)
        const badChannel = validRows()
        badChannel[3] = row(false, 1, 6)
        const badSide = validRows()
        badSide[1] = row(true, 2, 2)
        return [
            { tag: "new preset", name: "Новый", rows: rows, own: -1, error: "" },
            { tag: "empty name", name: "   ", rows: rows, own: -1, error: "Введите название пресета" },
            { tag: "duplicate ignoring case and spaces", name: " базовый ПРЕСЕТ ", rows: rows, own: -1,
              error: "Пресет «Базовый пресет» уже есть" },
            { tag: "editing keeps its own name", name: "Базовый пресет", rows: rows, own: 0, error: "" },
            { tag: "editing to another's name", name: "тепловоз 2", rows: rows, own: 0,
              error: "Пресет «Тепловоз 2» уже есть" },
            { tag: "two enabled on one channel", name: "Новый", rows: sameChannel, own: -1,
              error: "«Коленвал 1» и «Распредвал 1» подключены к одному каналу: плата A, канал 1" },
            { tag: "disabled may share a channel", name: "Новый", rows: disabledSameChannel, own: -1, error: "" },
            { tag: "same channel on the other side", name: "Новый", rows: otherSide, own: -1, error: "" },
            { tag: "channel outside the list", name: "Новый", rows: badChannel, own: -1,
              error: "Выберите канал для «Распредвал 2» (1, 2, 3, 4)" },
            { tag: "side outside A/B", name: "Новый", rows: badSide, own: -1, error: "Выберите плату для «Коленвал 2»" },
        ]
    }

    function test_error(data) {
        compare(Presets.presetError(data.name, data.rows, names, data.own, [1, 2, 3, 4], ["A", "B"], tachometers),
                data.error)
    }

    // The file counts channels from 0, the editor from 1.
    function test_editor_round_trip() {
        const stored = {
            name: "Базовый пресет",
            tachometers: [
                { enabled: true, side: 0, sensor: 0 }, { enabled: false, side: 0, sensor: 1 },
                { enabled: true, side: 1, sensor: 2 }, { enabled: false, side: 1, sensor: 3 },
            ],
        }
        const rows = Presets.editorRows(stored, 4)
        compare(rows[2], { enabled: true, side: 1, channel: 3 })
        compare(Presets.presetFromEditor(" Базовый пресет ", rows), stored)
    }

    function test_short_preset_gets_disabled_rows() {
        const rows = Presets.editorRows({ name: "x", tachometers: [{ enabled: true, side: 1, sensor: 1 }] }, 4)
        compare(rows.length, 4)
        compare(rows[0], { enabled: true, side: 1, channel: 2 })
        compare(rows[3], { enabled: false, side: 0, channel: 1 })
    }

    function test_active_index_after_data() {
        const abc = ["A", "B", "C"]
        return [
            { tag: "earlier deleted", old: abc, active: 2, now: ["B", "C"], index: 1 },
            { tag: "later deleted", old: abc, active: 0, now: ["A", "C"], index: 0 },
            { tag: "reloaded after delete", old: ["B", "C"], active: 1, now: abc, index: 2 },
            { tag: "appended", old: abc, active: 1, now: ["A", "B", "C", "D"], index: 1 },
            { tag: "active gone", old: abc, active: 1, now: ["A", "C"], index: 1 },
            { tag: "none active", old: abc, active: 5, now: ["B", "C"], index: 5 },
        ]
    }

    function test_active_index_after(data) {
        compare(Presets.activeIndexAfter(data.old, data.active, data.now), data.index)
    }
}
