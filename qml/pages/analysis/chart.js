.pragma library

// Axes and outlines of the spectrum charts of the analysis page. The curves
// arrive already cut to about one point per pixel column.

// A step of 1, 2, 2.5 or 5 times a power of ten that cuts `span` into about
// `count` parts.
function niceStep(span, count) {
    if (!(span > 0) || !(count > 0))
        return 1
    const raw = span / count
    const power = Math.pow(10, Math.floor(Math.log10(raw)))
    const m = raw / power
    const nice = m <= 1 ? 1 : m <= 2 ? 2 : m <= 2.5 ? 2.5 : m <= 5 ? 5 : 10
    return nice * power
}

// The top of an amplitude axis from 0 that holds `top`: a whole number of
// nice steps, never zero.
function axisTop(top, count) {
    if (!(top > 0))
        return 1
    const step = niceStep(top, count)
    return Math.ceil(top / step - 1e-9) * step
}

// The tick values from `from` to `to` at a nice step: [{value, text}].
function ticks(from, to, count) {
    const step = niceStep(to - from, count)
    // As many decimals as the step has.
    let decimals = 0
    while (decimals < 6 && Math.abs(Math.round(step * Math.pow(10, decimals)) - step * Math.pow(10, decimals)) > 1e-6)
        ++decimals
    const out = []
    for (let v = Math.ceil(from / step - 1e-9) * step; v <= to + step * 1e-9; v += step)
        out.push({ value: v, text: (Math.abs(v) < step * 1e-9 ? 0 : v).toFixed(decimals) })
    return out
}

// The curve {x, min, max} as two polylines over `width` × `height` for the
// range [from, to] × [0, top]: `upper` through the greatest values, `band`
// around the spread of each column (closed).
function outline(curve, from, to, top, width, height) {
    const upper = []
    const band = []
    if (!curve || !curve.x || curve.x.length === 0 || !(to > from) || !(top > 0) || width <= 0 || height <= 0)
        return { upper: upper, band: band }
    const px = function (x) { return (x - from) / (to - from) * width }
    const py = function (v) { return height - Math.min(1, Math.max(0, v / top)) * height }
    const n = curve.x.length
    for (let i = 0; i < n; ++i)
        upper.push(Qt.point(px(curve.x[i]), py(curve.max[i])))
    for (let i = 0; i < n; ++i)
        band.push(upper[i])
    for (let i = n - 1; i >= 0; --i)
        band.push(Qt.point(px(curve.x[i]), py(curve.min[i])))
    band.push(upper[0])
    return { upper: upper, band: band }
}

// The marks of shaft orders 0.5, 1, 2, 3 … at `shaftHz` up to `to` Hz
// (at most `limit` of them): [{x, order, label}].
function orderMarks(shaftHz, to, limit) {
    const out = []
    if (!(shaftHz > 0))
        return out
    const orders = [0.5]
    for (let k = 1; k * shaftHz <= to && orders.length < limit; ++k)
        orders.push(k)
    for (let i = 0; i < orders.length; ++i) {
        if (orders[i] * shaftHz <= to)
            out.push({ x: orders[i] * shaftHz, order: orders[i], label: orders[i] + "×" })
    }
    return out
}

// Which of the order marks (ascending orders, `pixelsPerOrder` apart per
// order) carry a label, so that no two labels are closer than `gap` pixels:
// the first order always, then every `step`-th order for the smallest step
// of 1, 2, 5, 10 … that leaves room, then 0.5 when it fits.
function labelled(orders, pixelsPerOrder, gap) {
    const out = orders.map(() => false)
    if (!(pixelsPerOrder > 0))
        return out
    let step = 1
    for (const factor of [2, 5, 10, 20, 50, 100]) {
        if (step * pixelsPerOrder >= gap)
            break
        step = factor
    }
    const taken = []
    const take = function (i) {
        const x = orders[i] * pixelsPerOrder
        if (taken.every(t => Math.abs(t - x) >= gap)) {
            taken.push(x)
            out[i] = true
        }
    }
    const first = orders.indexOf(1)
    if (first >= 0)
        take(first)
    for (let i = 0; i < orders.length; ++i) {
        if (Number.isInteger(orders[i]) && orders[i] % step === 0)
            take(i)
    }
    for (let i = 0; i < orders.length; ++i) {
        if (!Number.isInteger(orders[i]))
            take(i)
    }
    return out
}
