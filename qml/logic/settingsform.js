.pragma library

.import "numbers.js" as Numbers
.import "drives.js" as Drives

// Checks and conversions of the general and board settings form.

// Four decimal octets 0..255. Leading zeros are refused: some resolvers read
// them as octal and would connect somewhere else.
function isIpv4(text) {
    if (typeof text !== "string")
        return false
    const parts = text.trim().split(".")
    if (parts.length !== 4)
        return false
    return parts.every(part => /^(0|[1-9]\d{0,2})$/.test(part) && parseInt(part, 10) <= 255)
}

function ipError(text) {
    if (typeof text !== "string" || text.trim() === "")
        return "Введите IP-адрес"
    return isIpv4(text) ? "" : "IP-адрес вида 192.168.101.1"
}

// A coefficient multiplies the measured values: zero or a negative value
// would silently null or invert a channel.
function coefficientError(text) {
    const error = Numbers.decimalError(text)
    if (error !== "")
        return error
    return parseFloat(text.trim()) > 0 ? "" : "Число больше нуля"
}

// The map for settingsManager.changeSettings, from what the settings report
// (allSettings) with another active preset. Used when only the active preset
// index has to follow a change of the preset list.
function changeMapFromStored(all, tachometerPreset, drives) {
    return {
        "savePath": all.savePath,
        "driveIndex": Drives.rowForIndex(all.driveIndex, drives),
        "sampleSize": all.sampleSize,
        "masterID": all.masterId,
        "tachometerPreset": tachometerPreset,
        "enabledList": all.enabledSides.slice(),
        "ipList": all.ips.slice(),
        "portList": all.ports.slice(),
        "coefficientsList": all.coefficients.map(side => side.slice()),
    }
}
