import QtQuick

// Drives the Тренды page over the demo's history and asks for its
// screenshots: the alarmed channel of the faulty locomotive with a point
// tapped, and the attention list, at both screen sizes. Exits 0 when every
// step passed, 1 at the first that failed or ran out of time.
QtObject {
    id: driver

    property var window
    property var session
    property int stepIndex: 0
    property int waited: 0
    property bool acting: true
    property string screenshotDir: Qt.application.arguments.length > 1 ? Qt.application.arguments[Qt.application.arguments.length - 1] : "."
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

    // See run_demo.sh: the script takes the picture and answers NAME.done.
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

    function shots(width, height) {
        const suffix = width + "x" + height
        let shot = null
        step("resize to " + suffix, function () {
            window.width = width
            window.height = height
        }, function () { return window.width === width && window.height === height && settled() })
        step("trends view", function () { tap("trendsViewTrends") }, settled)
        step("photograph trends at " + suffix, function () { shot = shoot("trends-" + suffix) },
             function () { return shot && shot.done })
        step("attention view", function () { tap("trendsViewAttention") }, function () {
            return !trendsManager.attentionBusy && trendsManager.attention.length > 0 && settled()
        })
        step("photograph attention at " + suffix, function () { shot = shoot("attention-" + suffix) },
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
        const fault = "2ТЭ116 0457"
        step("window shown", null, function () { return window.visible && window.width > 0 })
        step("open Тренды", function () { session.openPage("Тренды") }, function () {
            return trendsManager.locomotives.length === 3
        }, 600)
        step("pick the faulty locomotive", function () {
            object("trendsPage").pickLocomotive(fault)
        }, function () { return trendsManager.locomotive === fault && !trendsManager.busy })
        step("channel A 3 is in alarm", function () { tap("trendChannel_A3") }, function () {
            const s = trendsManager.series
            return trendsManager.channel === "A 3" && !trendsManager.busy && s.count > 0
                && s.state.indexOf(3) >= 0 && s.state.indexOf(2) >= 0
        })
        step("tap the latest point", function () {
            const page = object("trendsPage")
            page.selectedPoint = trendsManager.series.count - 1
        }, function () { return object("trendPoint").visible && settled() })
        shots(1280, 800)
        shots(1920, 1080)
        ticker.start()
    }
}
