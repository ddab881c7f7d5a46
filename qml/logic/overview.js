.pragma library

// The overview strip under the plot: the least and greatest sample of every
// window of the file, squeezed into the columns the strip has, and the way
// back from a tap to a window.

// `least` and `greatest` hold one value per window. Returns at most
// `columns` entries {low, high}, each over the windows that fall into that
// column; an empty list when there is nothing to draw.
function columnsOf(least, greatest, columns) {
    const n = Math.min(least ? least.length : 0, greatest ? greatest.length : 0)
    const c = Math.max(0, Math.min(n, Math.floor(columns)))
    const out = []
    for (let i = 0; i < c; ++i) {
        const first = Math.floor(i * n / c)
        const last = Math.max(first + 1, Math.floor((i + 1) * n / c))
        let low = least[first]
        let high = greatest[first]
        for (let w = first + 1; w < last; ++w) {
            low = Math.min(low, least[w])
            high = Math.max(high, greatest[w])
        }
        out.push({ low: low, high: high })
    }
    return out
}

// The lowest and highest value of the columns, never an empty range.
function range(columns) {
    let low = Infinity
    let high = -Infinity
    for (let i = 0; i < columns.length; ++i) {
        low = Math.min(low, columns[i].low)
        high = Math.max(high, columns[i].high)
    }
    if (!isFinite(low) || !isFinite(high))
        return { low: -1, high: 1 }
    if (high - low < 1e-12)
        return { low: low - 1, high: high + 1 }
    return { low: low, high: high }
}

// The outline of the envelope as points for a polyline over `width` × `height`:
// the highs from left to right, then the lows back, closed.
function outline(columns, width, height) {
    const points = []
    if (columns.length === 0 || width <= 0 || height <= 0)
        return points
    const r = range(columns)
    const y = function (v) { return height - (v - r.low) / (r.high - r.low) * height }
    const step = width / columns.length
    for (let i = 0; i < columns.length; ++i)
        points.push(Qt.point((i + 0.5) * step, y(columns[i].high)))
    for (let i = columns.length - 1; i >= 0; --i)
        points.push(Qt.point((i + 0.5) * step, y(columns[i].low)))
    points.push(points[0])
    return points
}

// The window under a tap at `x` of a strip `width` wide.
function windowAt(x, width, windowCount) {
    if (windowCount <= 0 || width <= 0)
        return 0
    const k = Math.floor(x / width * windowCount)
    return Math.max(0, Math.min(windowCount - 1, k))
}
