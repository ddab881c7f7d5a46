.pragma library

// The external drive list as the settings page shows it: one row "Нет" (no
// external drive) before the drives. The settings manager counts drives from
// 0 in what it reports (-1: none set) but from 1 when it is given a choice
// (0: none), which are exactly the rows of this list.

const noDrive = "Нет"

function rows(drives) {
    return [noDrive].concat(drives || [])
}

// The row to show for the driveIndex the settings report. A configured drive
// is always in the list (an unplugged one is appended), so an index outside
// it means that no drive is set.
function rowForIndex(driveIndex, drives) {
    const count = drives ? drives.length : 0
    return driveIndex >= 0 && driveIndex < count ? driveIndex + 1 : 0
}

// The drive path a row stands for, "" for the "Нет" row.
function pathForRow(row, drives) {
    const count = drives ? drives.length : 0
    return row >= 1 && row <= count ? String(drives[row - 1]) : ""
}

// The driveIndex to save for a drive path, looked up in the drive list read
// just before saving (drives may have come or gone since the form was
// filled): 0 for no drive, -1 when the drive is no longer listed.
function indexForPath(path, drives) {
    if (!path)
        return 0
    const position = (drives || []).map(String).indexOf(path)
    return position >= 0 ? position + 1 : -1
}
