import QtQuick

// Drives the Парк page over a synthetic fleet on a machine without boards:
// the board pages are not offered and the application opens on Парк; the
// fleet comes worst first, a train type narrows it, and a tapped row opens
// that locomotive on Тренды with its worst channel. Photographs Парк at both
// screen sizes and the trends it led to. Exits 0 when every step passed, 1 at
// the first that failed or ran out of time.
QtObject {
    id: driver

    property var window
    property var session
    property int stepIndex: 0
    property int waited: 0
    property bool acting: true
    // fleet.sh passes the fleet's size and the screenshot folder, last.
    readonly property var args: Qt.application.arguments
    property string screenshotDir: args.length > 1 ? args[args.length - 1] : "."
    readonly property int locomotives: args.length > 2 ? Number(args[args.length - 2]) : 60
    property var steps: []

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const kids = item.children
        for (let i = 0; kids && i < kids.length; ++i) {
            const found = find(kids[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item && kids && Array.prototype.indexOf.call(kids, item.contentItem) < 0)
            return find(item.contentItem, name)
        return null
    }

    function object(name) {
        const found = find(window.contentItem.parent, name)
        if (!found)
            throw new Error("no item named " + name)
        return found
    }

    function tap(name) {
        const button = object(name)
        if (!button.enabled || !button.visible)
            throw new Error(name + " cannot be tapped")
        button.clicked()
    }

    function step(name, act, until, limit) {
        steps.push({ name: name, act: act, until: until, limit: limit || 300 })
    }

    property Timer ticker: Timer {
        interval: 200
        repeat: true
        onTriggered: {
            if (driver.stepIndex >= driver.steps.length) {
                stop()
                console.info("e2e: all steps passed")
                Qt.exit(0)
                return
            }
            const current = driver.steps[driver.stepIndex]
            try {
                if (driver.acting) {
                    console.info("e2e: " + current.name)
                    driver.acting = false
                    driver.waited = 0
                    if (current.act)
                        current.act()
                    return
                }
                if (!current.until || current.until()) {
                    driver.stepIndex += 1
                    driver.acting = true
                    return
                }
                driver.waited += 1
                if (driver.waited > current.limit)
                    throw new Error("timed out")
            } catch (error) {
                console.error("e2e FAILED at step '" + current.name + "': " + error.message)
                stop()
                Qt.exit(1)
            }
        }
    }

    // See uiharness.sh: the script takes the picture and answers NAME.done.
    function shoot(name) {
        console.info("e2e-shot " + name + " " + window.width + "x" + window.height)
        return {
            get done() {
                const request = new XMLHttpRequest()
                request.open("GET", "file://" + screenshotDir + "/" + name + ".done", false)
                try {
                    request.send()
                } catch (error) {
                    return false
                }
                return request.responseText.indexOf("ok") === 0
            }
        }
    }

    function settled() {
        return driver.waited >= 8
    }

    function page(name) {
        return session.pageNames.indexOf(name)
    }

    // The rows on screen: [{train, state, warnings, alarms}].
    function shownRows() {
        const rows = []
        for (let i = 0; i < 200; ++i) {
            const row = find(window.contentItem.parent, "fleet_" + i)
            if (!row)
                break
            rows.push({ train: row.train, state: row.state, warnings: row.warnings, alarms: row.alarms })
        }
        return rows
    }

    function worstFirst(rows) {
        for (let i = 1; i < rows.length; ++i) {
            const a = rows[i - 1]
            const b = rows[i]
            if (a.state < b.state || (a.state === b.state && a.alarms < b.alarms))
                return false
        }
        return true
    }

    function shots(width, height) {
        const suffix = width + "x" + height
        let shot = null
        step("resize to " + suffix, function () {
            window.width = width
            window.height = height
        }, function () { return window.width === width && window.height === height && settled() })
        step("photograph the fleet at " + suffix, function () { shot = shoot("fleet-" + suffix) },
             function () { return shot && shot.done })
    }

    Component.onCompleted: {
        const component = Qt.createComponent("RealMain.qml")
        window = component.createObject(null)
        if (!window) {
            console.error("e2e FAILED: the main window could not be created: " + component.errorString())
            Qt.exit(1)
            return
        }
        session = window.uiSession
        step("without boards it opens on Парк, the board pages not offered", null, function () {
            if (!window.visible || session.currentPage !== page("Парк"))
                return false
            for (const name of session.boardPages) {
                if (object("nav_" + page(name)).enabled)
                    throw new Error(name + " is offered without boards")
            }
            if (!object("nav_" + page("Данные")).enabled || !object("boardsMissing").visible)
                throw new Error("the reason is not shown")
            return true
        })
        step("the fleet is catalogued and listed", null, function () {
            const counts = fleetManager.counts
            return !dataManager.catalogBusy && !fleetManager.busy && counts.total === driver.locomotives
                && counts.alarm > 0 && counts.warning > 0 && counts.normal > 0 && settled()
        }, 3000)
        step("worst first", null, function () {
            const rows = shownRows()
            if (rows.length < 10 || rows[0].state !== 3 || rows[0].alarms < 1 || !worstFirst(rows))
                throw new Error("rows out of order: " + JSON.stringify(rows.slice(0, 12)))
            return true
        })
        shots(1280, 800)
        shots(1920, 1080)
        step("one train type", function () { tap("fleetType_ЧМЭ3") }, function () {
            const rows = shownRows()
            const counts = fleetManager.counts
            return counts.shown > 0 && counts.shown < counts.total && rows.length === counts.shown
                && rows.every(r => r.train.indexOf("ЧМЭ3 ") === 0) && worstFirst(rows)
        })
        step("every type again", function () { tap("fleetType_all") }, function () {
            return fleetManager.counts.shown === driver.locomotives
        })
        let tapped = ""
        step("tap the worst locomotive", function () {
            const row = object("fleet_0")
            tapped = row.train
            row.clicked()
        }, function () {
            if (session.currentPage !== page("Тренды") || trendsManager.locomotive !== tapped
                    || trendsManager.busy || trendsManager.channel === "")
                return false
            const chosen = trendsManager.channels.filter(c => c.name === trendsManager.channel)
            return chosen.length === 1 && chosen[0].state === 3 && trendsManager.series.count > 0 && settled()
        })
        step("resize to 1280x800", function () {
            window.width = 1280
            window.height = 800
        }, function () { return window.width === 1280 && settled() })
        let shot = null
        step("photograph the trends it opened", function () { shot = shoot("fleet-trends-1280x800") },
             function () { return shot && shot.done })
        ticker.start()
    }
}
