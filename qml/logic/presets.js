.pragma library

// The tachometer preset editor's checks and conversions. The editor shows
// channels from 1; a preset stores `sensor` as the channel index from 0.

// Editor rows for the tachometers of a preset; a preset with fewer entries
// than tachometers gets disabled rows for the rest.
function editorRows(preset, tachometerCount) {
    const entries = preset && preset.tachometers ? preset.tachometers : []
    const result = []
    for (let i = 0; i < tachometerCount; ++i) {
        const entry = entries[i]
        result.push(entry ? { enabled: !!entry.enabled, side: Number(entry.side), channel: Number(entry.sensor) + 1 }
                          : { enabled: false, side: 0, channel: 1 })
    }
    return result
}

// The preset map for createPreset/editPreset.
function presetFromEditor(name, rows) {
    return {
        "name": String(name).trim(),
        "tachometers": rows.map(row => ({ "enabled": !!row.enabled, "side": row.side, "sensor": row.channel - 1 })),
    }
}

// Why the editor's preset cannot be stored, or "" when it can. `names` are
// the names of all presets, `ownIndex` the position of the preset being
// edited (-1 for a new one), `sideNames` and `tachometerNames` name things
// in the message.
function presetError(name, rows, names, ownIndex, validChannels, sideNames, tachometerNames) {
    const trimmed = String(name).trim()
    if (trimmed === "")
        return "Введите название пресета"
    const lower = trimmed.toLowerCase()
    for (let i = 0; i < names.length; ++i) {
        if (i !== ownIndex && String(names[i]).trim().toLowerCase() === lower)
            return "Пресет «" + names[i] + "» уже есть"
    }
    const used = {}
    for (let i = 0; i < rows.length; ++i) {
        const row = rows[i]
        const label = "«" + tachometerNames[i] + "»"
        if (row.side !== 0 && row.side !== 1)
            return "Выберите плату для " + label
        if (validChannels.indexOf(row.channel) < 0)
            return "Выберите канал для " + label + " (" + validChannels.join(", ") + ")"
        if (!row.enabled)
            continue
        const key = row.side + ":" + row.channel
        if (used[key] !== undefined)
            return "«" + tachometerNames[used[key]] + "» и " + label + " подключены к одному каналу: плата "
                    + sideNames[row.side] + ", канал " + row.channel
        used[key] = i
    }
    return ""
}

// The index of the active preset after the preset list changed from
// `oldNames` to `newNames`: the same preset stays active, found by its name
// when it moved. An index that named no preset, or a preset that is gone,
// keeps its number.
function activeIndexAfter(oldNames, activeIndex, newNames) {
    if (activeIndex < 0 || activeIndex >= oldNames.length)
        return activeIndex
    const name = oldNames[activeIndex]
    if (newNames[activeIndex] === name)
        return activeIndex
    const position = newNames.indexOf(name)
    return position >= 0 ? position : activeIndex
}
