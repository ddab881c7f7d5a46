.pragma library

// The plot page shows a file one window of samples at a time; these helpers
// number the windows and describe them.

var WINDOW_SIZE = 1024
var SAMPLE_RATE = 26367

// Number of windows needed to cover `samples` samples; a partial last window
// counts as one.
function windowCount(samples) {
    const n = Number(samples)
    if (!isFinite(n) || n <= 0)
        return 0
    return Math.ceil(n / WINDOW_SIZE)
}

// A window index kept inside 0 .. count - 1 (0 when there is none).
function clampWindow(index, count) {
    if (count <= 0)
        return 0
    const k = Math.round(Number(index))
    if (!isFinite(k) || k < 0)
        return 0
    return Math.min(k, count - 1)
}

// Operators count from one.
function windowTitle(index, count) {
    if (count <= 0)
        return "Нет окон"
    return "Окно " + (index + 1) + " из " + count
}

// Seconds from the start of the collection covered by window `index`; the
// last window ends with the data.
function windowTimeText(index, samples, rate) {
    const r = rate > 0 ? rate : SAMPLE_RATE
    const first = index * WINDOW_SIZE
    let last = first + WINDOW_SIZE
    const n = Number(samples)
    if (isFinite(n) && n > first)
        last = Math.min(last, n)
    return (first / r).toFixed(3) + " – " + (last / r).toFixed(3) + " с"
}

// The pages reference the charting library relative to the application
// root, so the base must be a file URL of that folder ending in "/". The
// characters that would end the path part of a URL are escaped.
function baseUrl(root) {
    let text = String(root === undefined || root === null ? "" : root)
    if (text.startsWith("file:"))
        return text.endsWith("/") ? text : text + "/"
    text = text.replace(/%/g, "%25").replace(/#/g, "%23").replace(/\?/g, "%3F")
    if (!text.startsWith("/"))
        text = "/" + text
    if (!text.endsWith("/"))
        text += "/"
    return "file://" + text
}

// The file information as labelled rows, in the order the operator reads it.
var INFO_FIELDS = [
    { key: "name", label: "Файл" },
    { key: "date", label: "Дата" },
    { key: "time", label: "Время" },
    { key: "sampleSize", label: "Длительность" },
    { key: "trainType", label: "Локомотив" },
    { key: "trainSerial", label: "Серийный номер" },
    { key: "mileage", label: "Пробег (км)" },
    { key: "workMode", label: "Нагрузка" },
    { key: "loadLevel", label: "Обороты" },
    { key: "technicalCondition", label: "Техническое состояние" }
]

function infoRows(info) {
    const rows = []
    for (let i = 0; i < INFO_FIELDS.length; ++i) {
        const field = INFO_FIELDS[i]
        const value = info ? info[field.key] : undefined
        rows.push({ label: field.label, value: value === undefined || value === null ? "—" : String(value) })
    }
    return rows
}
