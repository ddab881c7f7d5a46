.pragma library
.import "../analysis/chart.js" as Chart

// Axes and shapes of the trend chart. A series arrives as columns (see
// TrendsManager::series_map); everything here is plain arithmetic over
// them, so that a few thousand points cost one pass each and no item apiece.

const DAY = 86400
const MONTHS = ["янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"]

// The x of point `i`: seconds since 1970 by date, km by mileage (NaN when
// the collection has no odometer reading).
function xOf(series, mode, i) {
    return mode === "mileage" ? series.mileage[i] : series.time[i]
}

// The points shown: of condition `filter` (-1: all) with a known x.
function shownPoints(series, mode, filter) {
    const out = []
    if (!series || !series.count)
        return out
    for (let i = 0; i < series.count; ++i) {
        if ((filter < 0 || series.condition[i] === filter) && isFinite(xOf(series, mode, i)))
            out.push(i)
    }
    return out
}

// A level is drawn, and kept inside the y range, when it is no further above
// the data than this share: a C/D limit far above a healthy channel would
// squeeze its points into a flat line at the bottom.
const LEVEL_REACH = 1.5

// The levels of the conditions shown and the zone limits: [{value, kind,
// condition}], kind "warning", "alarm", "bc", "cd". The alarm level of RMS
// velocity is the C/D limit and is drawn once, as that.
function levels(series, filter) {
    const out = []
    if (!series || !series.conditions)
        return out
    const limits = series.limits
    for (let c = 0; c < series.conditions.length; ++c) {
        if (filter >= 0 && c !== filter)
            continue
        const condition = series.conditions[c]
        if (isFinite(condition.warning))
            out.push({ value: condition.warning, kind: "warning", condition: c })
        if (isFinite(condition.alarm) && !(limits && condition.alarm === limits.cd)
                && !out.some(l => l.kind === "alarm" && l.value === condition.alarm))
            out.push({ value: condition.alarm, kind: "alarm", condition: c })
    }
    if (limits) {
        out.push({ value: limits.bc, kind: "bc", condition: -1 })
        out.push({ value: limits.cd, kind: "cd", condition: -1 })
    }
    return out
}

// The y range [from, top] for the points `shown` and the levels near them:
// from 0 unless the values stand far above it (speeds), then a nice step
// below the least.
function yRange(series, shown, levelList, filter) {
    let least = Infinity
    let most = -Infinity
    for (const i of shown) {
        least = Math.min(least, series.value[i])
        most = Math.max(most, series.value[i])
    }
    if (!isFinite(most))
        return { from: 0, top: 1 }
    let top = most
    for (let c = 0; series.conditions && c < series.conditions.length; ++c) {
        const band = series.conditions[c].bandHigh
        if ((filter < 0 || c === filter) && isFinite(band) && band <= most * LEVEL_REACH)
            top = Math.max(top, band)
    }
    for (const level of levelList) {
        if (level.value <= most * LEVEL_REACH)
            top = Math.max(top, level.value)
    }
    if (least > 0 && least > 0.5 * top) {
        const span = Math.max(top - least, Math.abs(top) * 0.01)
        const step = Chart.niceStep(span * 1.1, 4)
        const from = Math.floor((least - span * 0.05) / step) * step
        return { from: from, top: from + Math.ceil((top + span * 0.05 - from) / step) * step }
    }
    return { from: 0, top: Chart.axisTop(top * 1.05, 4) }
}

// The x range of the points `shown`, with a margin so that no point sits on
// the frame; one day (or 10 km) around a single point.
function xRange(series, mode, shown) {
    let least = Infinity
    let most = -Infinity
    for (const i of shown) {
        const x = xOf(series, mode, i)
        least = Math.min(least, x)
        most = Math.max(most, x)
    }
    if (!isFinite(least))
        return { from: 0, to: 1 }
    const pad = most > least ? (most - least) * 0.03 : (mode === "mileage" ? 10 : DAY)
    return { from: least - pad, to: most + pad }
}

// Everything the chart draws for a plot of `width` × `height`: the ranges,
// the pixel position of each point shown (px, py by point index, NaN when
// hidden), one polyline per condition shown, and the markers as SVG paths
// (ordinary points only while there are few of them; points in warning or
// alarm always).
function layout(series, mode, filter, width, height) {
    const shown = shownPoints(series, mode, filter)
    const levelList = levels(series, filter)
    const x = xRange(series, mode, shown)
    const y = yRange(series, shown, levelList, filter)
    const out = {
        shown: shown, xFrom: x.from, xTo: x.to, yFrom: y.from, yTop: y.top,
        levels: levelList, px: [], py: [], lines: [], dots: [], warning: "", alarm: ""
    }
    if (!series || !series.count || width <= 0 || height <= 0)
        return out
    const sx = width / (x.to - x.from)
    const sy = height / (y.top - y.from)
    const conditions = series.conditions.length
    const lines = []
    const dots = []
    for (let c = 0; c < conditions; ++c) {
        lines.push([])
        dots.push([])
    }
    const px = new Array(series.count).fill(NaN)
    const py = new Array(series.count).fill(NaN)
    const fewPoints = shown.length <= 400
    const r = 3.5
    const warning = []
    const alarm = []
    for (const i of shown) {
        const xi = (xOf(series, mode, i) - x.from) * sx
        // Values above the top stay on the frame's edge.
        const yi = Math.max(0, Math.min(height, height - (series.value[i] - y.from) * sy))
        px[i] = xi
        py[i] = yi
        const c = series.condition[i]
        lines[c].push(Qt.point(xi, yi))
        if (fewPoints)
            dots[c].push(circle(xi, yi, r))
        if (series.state[i] === 3)
            alarm.push(circle(xi, yi, 7))
        else if (series.state[i] === 2)
            warning.push(circle(xi, yi, 6))
    }
    out.px = px
    out.py = py
    out.lines = lines
    out.dots = dots.map(d => d.join(" "))
    out.warning = warning.join(" ")
    out.alarm = alarm.join(" ")
    return out
}

// The tops of the level labels (`height` pixels tall) standing just above
// their lines at `ys`, moved up where they would overlap the one below; by
// index of `ys`.
function labelTops(ys, height) {
    const order = ys.map((y, i) => i).sort((a, b) => ys[b] - ys[a])
    const tops = new Array(ys.length)
    let ceiling = Infinity
    for (const i of order) {
        const top = Math.min(ys[i] - height - 1, ceiling - height)
        tops[i] = top
        ceiling = top
    }
    return tops
}

function circle(x, y, r) {
    const f = v => v.toFixed(1)
    return "M " + f(x - r) + " " + f(y) + " a " + r + " " + r + " 0 1 0 " + 2 * r + " 0 a "
        + r + " " + r + " 0 1 0 " + -2 * r + " 0 Z"
}

// The point nearest to (x, y) within `radius` pixels, or -1.
function nearest(shape, x, y, radius) {
    let best = -1
    let bestDistance = radius * radius
    for (const i of shape.shown) {
        const dx = shape.px[i] - x
        const dy = shape.py[i] - y
        const d = dx * dx + dy * dy
        if (d <= bestDistance) {
            best = i
            bestDistance = d
        }
    }
    return best
}

// Ticks of a date axis (seconds since 1970) at whole months, every 1, 2, 3,
// 6 or 12 of them so that about `count` fit; days for a range under two
// months. [{value, text}]
function dateTicks(from, to, count) {
    const out = []
    if (!(to > from) || !(count > 0))
        return out
    const days = (to - from) / DAY
    if (days < 60) {
        const step = Chart.niceStep(days, count) < 1 ? 1 : Math.ceil(Chart.niceStep(days, count))
        const first = new Date(from * 1000)
        first.setHours(0, 0, 0, 0)
        for (let d = new Date(first); d.getTime() / 1000 <= to; d.setDate(d.getDate() + step)) {
            const v = d.getTime() / 1000
            if (v >= from)
                out.push({ value: v, text: pad2(d.getDate()) + "." + pad2(d.getMonth() + 1) })
        }
        return out
    }
    const months = days / 30.44
    const step = [1, 2, 3, 6, 12, 24, 60].find(s => months / s <= count) || 120
    const start = new Date(from * 1000)
    let year = start.getFullYear()
    let month = start.getMonth() + 1
    // Whole multiples of the step, so that the ticks fall on quarters and years.
    month = Math.ceil(month / step) * step
    for (;;) {
        year += Math.floor(month / 12)
        month = month % 12
        const v = new Date(year, month, 1).getTime() / 1000
        if (v > to)
            break
        if (v >= from)
            out.push({ value: v, text: month === 0 ? String(year) : MONTHS[month] + " " + String(year).slice(2) })
        month += step
    }
    return out
}

function pad2(n) {
    return n < 10 ? "0" + n : String(n)
}

// A mileage axis's ticks, "452 300" [{value, text}].
function mileageTicks(from, to, count) {
    return Chart.ticks(from, to, count).map(t => ({ value: t.value, text: kilometres(t.value) }))
}

function kilometres(km) {
    return Math.round(km).toString().replace(/\B(?=(\d{3})+(?!\d))/g, "\u202f")
}

// A value as the chart labels it: three significant digits.
function valueText(v) {
    if (!isFinite(v))
        return "—"
    if (v === 0)
        return "0"
    const magnitude = Math.floor(Math.log10(Math.abs(v)))
    return v.toFixed(Math.max(0, Math.min(6, 2 - magnitude)))
}
