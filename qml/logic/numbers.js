.pragma library

// Number texts as the collection start accepts them: decimal notation with a
// point, an optional sign and exponent, white space around it. A comma, an
// empty text, "inf" or "nan" are refused.
const decimalPattern = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$/

function isDecimal(text) {
    if (typeof text !== "string" || !decimalPattern.test(text))
        return false
    return isFinite(parseFloat(text.trim()))
}

// A whole number from `min` to `max`, digits only (no sign, no point).
function isInteger(text, min, max) {
    if (typeof text !== "string" || !/^\s*\d+\s*$/.test(text))
        return false
    const value = parseInt(text.trim(), 10)
    return value >= min && value <= max
}

// The error to show under a number field, or "" when the text is acceptable.
function decimalError(text) {
    if (typeof text !== "string" || text.trim() === "")
        return "Введите число"
    if (text.indexOf(",") >= 0)
        return "Дробная часть отделяется точкой"
    return isDecimal(text) ? "" : "Неверное число"
}
