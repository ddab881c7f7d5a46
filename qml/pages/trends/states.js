.pragma library

// The colours of the trend states (0 "—", 1 "Норма", 2 "Предупреждение",
// 3 "Тревога") on buttons and badges, and the text on them.
const FILL = ["#cfd8dc", "#2e7d32", "#ffa000", "#c62828"]
const TEXT = ["#37474f", "white", "#212121", "white"]
const NAME = ["—", "Норма", "Предупреждение", "Тревога"]

function fill(state) {
    return FILL[state] || FILL[0]
}

function text(state) {
    return TEXT[state] || TEXT[0]
}

function name(state) {
    return NAME[state] || NAME[0]
}
