import QtQuick

// Drives the operator UI the way an operator would, step by step, against
// simulated boards: check, collect, run a series of one, find the file in the table, plot it and
// step through windows, analyse it, make a report, watch the tachometers, stop. Then it
// photographs every page at both screen sizes. Exits 0 when every step
// passed, 1 at the first step that failed or ran out of time.
QtObject {
    id: driver

    property var window
    property var session
    property int stepIndex: 0
    property int waited: 0
    property bool acting: true
    property string screenshotDir: Qt.application.arguments.length > 1 ? Qt.application.arguments[Qt.application.arguments.length - 1] : "."
    property var steps: []
    property var shots: []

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
        // The window's root item holds the pages and the overlay with the
        // keyboard and pop-ups.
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

    // A switch turned as a finger turns it.
    function flip(name) {
        const control = object(name)
        control.toggle()
        control.toggled()
    }

    function log(text) {
        console.info("e2e: " + text)
    }

    function failed(why) {
        console.error("e2e FAILED at step '" + steps[stepIndex].name + "': " + why)
        Qt.exit(1)
        ticker.stop()
    }

    // Every step acts once and then waits until its condition holds, at most
    // `limit` ticks of the ticker.
    function step(name, act, until, limit, describe) {
        steps.push({ name: name, act: act, until: until, limit: limit || 600, describe: describe })
    }

    property Timer ticker: Timer {
        interval: 200
        repeat: true
        onTriggered: {
            if (driver.stepIndex >= driver.steps.length) {
                stop()
                driver.log("all steps passed")
                Qt.exit(0)
                return
            }
            const current = driver.steps[driver.stepIndex]
            try {
                if (driver.acting) {
                    driver.log(current.name)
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
                    driver.failed("timed out" + (current.describe ? " (" + current.describe() + ")" : ""))
            } catch (error) {
                driver.failed(error.message)
            }
        }
    }

    function page(index) {
        session.currentPage = index
    }

    // The plot page has drawn window `index` on the view in front.
    function plotShows(index) {
        const plot = object("plotPage")
        return plot.windowIndex === index && plot.figureWindow === index && !plot.loading
            && object("plotGridView").shownRevision === plot.revision
    }

    // The answer of a script run in a chart page, read by a later check.
    property var answer
    property int openedBefore: 0
    function ask(view, script) {
        driver.answer = undefined
        view.runJavaScript(script, function (result) { driver.answer = result })
    }
    // What the chart shows: its signal traces, its tachometer marks (the
    // page draws a tachometer's marks in a cell as one line with breaks) and
    // the legend's entries.
    readonly property string chartSummary: "(function () {"
        + " var d = document.querySelector('.plotly-graph-div').data, marks = 0, legend = [];"
        + " d.forEach(function (t) { if (!t.legendgroup) return;"
        + " marks += t.x.filter(function (v) { return v !== null; }).length / 2;"
        + " if (t.showlegend !== false) legend.push(t.name); });"
        + " return d.filter(function (t) { return !t.legendgroup; }).length + ':' + marks + ':' + legend.sort().join(','); })()"
    function figureSummary(json) {
        const d = JSON.parse(json).data
        const marks = d.filter(t => t.legendgroup)
        return (d.length - marks.length) + ":" + marks.length + ":"
            + marks.filter(t => t.showlegend !== false).map(t => t.name).sort().join(",")
    }

    // A photograph of the screen, taken by the script that runs the demo: it
    // watches for the "e2e-shot" line and answers with NAME.done beside the
    // picture once the picture is written.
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

    function addScreenshots(width, height, suffix) {
        step("resize to " + width + "x" + height, function () {
            window.width = width
            window.height = height
        }, function () { return window.width === width && window.height === height })
        // Trends have their own screenshots (tests/e2e/ui/trends.sh): this
        // demo's two collections make no trend.
        const names = ["check", "collect", "tachometers", "data", "plot", "analysis", "settings", "log"]
        const titles = ["Проверка", "Сбор данных", "Тахометры", "Данные", "График", "Анализ", "Настройки", "Журнал"]
        for (let i = 0; i < names.length; ++i) {
            const index = i
            let shot = null
            step("show page " + names[i] + " at " + suffix, function () { session.openPage(titles[index]) }, function () {
                // A few ticks for layouts, tables and web pages to settle.
                return driver.waited >= 10
            })
            step("photograph " + names[i] + " at " + suffix, function () {
                shot = shoot(names[index] + "-" + suffix)
            }, function () { return shot && shot.done })
        }
    }

    Component.onCompleted: {
        window = Qt.createComponent("RealMain.qml").createObject(null)
        if (!window) {
            console.error("e2e FAILED: the main window could not be created")
            Qt.exit(1)
            return
        }
        session = window.uiSession
        build()
        ticker.start()
    }

    function text(name) {
        return object(name).text
    }

    function build() {
        step("window shown", null, function () { return window.visible && window.width > 0 })

        step("the analysis page asks for a file first", function () { session.openPage("Анализ") },
             function () { return object("analysisHint").visible }, 50)
        step("back to the check page", function () { page(0) })

        step("check the boards", function () { tap("checkStart") }, function () {
            return session.idle && session.checks.checked
        })
        step("both boards passed", null, function () {
            if (!session.checks.ready)
                throw new Error("check summary: " + text("checkSummary"))
            return true
        })

        step("type the train information", function () {
            page(1)
            const values = { train_type: "ТЭ10М", train_serial: "1234", mileage: "12345.6",
                             work_mode: "Холостой ход", load_level: "750", technical_condition: "Норма" }
            for (const key in values)
                object("field_" + key).text = values[key]
        })
        step("keyboard opens for a field low on the page and leaves it visible", function () {
            // Without a window manager the window is only active when asked.
            window.requestActivate()
            const field = object("field_technical_condition")
            field.forceActiveFocus()
            Qt.inputMethod.show()
        }, function () {
            const panel = object("inputPanel")
            if (!panel.active || panel.y + panel.height > window.height + 1)
                return false
            const field = object("field_technical_condition")
            const bottom = field.mapToItem(window.contentItem, 0, field.height).y
            return bottom <= panel.y
        }, 100, function () {
            const panel = object("inputPanel")
            const field = object("field_technical_condition")
            return "keyboard active " + panel.active + " at y " + panel.y + ", field bottom "
                    + field.mapToItem(window.contentItem, 0, field.height).y + ", focus " + field.activeFocus
        })
        let keyboardShot = null
        step("photograph the keyboard", function () { keyboardShot = shoot("collect-keyboard-1280x800") },
             function () { return keyboardShot && keyboardShot.done })
        step("keyboard closes", function () {
            Qt.inputMethod.hide()
            window.contentItem.forceActiveFocus()
        }, function () { return !object("inputPanel").active })

        step("collect 2^16 samples", function () { tap("collectStart") }, function () {
            return session.idle && text("collectResult") !== ""
        }, 900)
        step("the collection was stored", null, function () {
            const result = text("collectResult")
            if (result.indexOf("Данные сохранены: ТЭ10М_1234_") !== 0)
                throw new Error("outcome: " + result)
            return true
        })

        step("a series of one collection", function () {
            flip("repeatSwitch")
            object("repeatCount").text = "1"
            tap("collectStart")
        }, function () {
            return session.idle && !session.seriesActive && text("seriesStatus") === "Выполнено сборов: 1 из 1"
        }, 900, function () { return text("seriesStatus") + " / " + text("collectResult") })
        step("repeated collections off again", function () { flip("repeatSwitch") })

        step("find it in the table", function () {
            page(3)
            tap("dataRefresh")
        }, function () { return object("dataPage").rowCount() >= 1 })
        step("analyse it straight from the table", function () {
            object("dataPage").selectRow(0)
            tap("dataAnalysis")
        }, function () {
            const analysis = object("analysisPage")
            return session.currentPage === 5 && analysis.levels !== null && !analysis.levelsBusy
                && analysis.levels.path === object("dataPage").pathOfRow(0) && analysis.channels.length === 16
        }, 600)
        step("plot it", function () {
            page(3)
            object("dataPage").selectRow(0)
            tap("dataPlot")
        }, function () {
            const plot = object("plotPage")
            return session.currentPage === 4 && !plot.loading && plot.windowCount === 64
        }, 900)
        step("next window", function () { tap("plotNext") }, function () {
            const plot = object("plotPage")
            return plot.windowIndex === 1 && !plot.loading
        })
        step("and the next", function () { tap("plotNext") }, function () {
            const plot = object("plotPage")
            return plot.windowIndex === 2 && !plot.loading
        })
        step("back one", function () { tap("plotPrevious") }, function () {
            const plot = object("plotPage")
            return plot.windowIndex === 1 && !plot.loading
        })

        // Later windows are drawn into the loaded page; taps while one is
        // drawn are taken and the last one asked for is what the page shows.
        step("three quick taps", function () {
            tap("plotNext")
            tap("plotNext")
            tap("plotNext")
        }, function () { return plotShows(4) })
        step("the page says which window it holds", function () {
            ask(object("plotGridView"), "document.getElementById('vorna-window').textContent")
        }, function () { return answer === "Окно 5 из 64" }, 100, function () { return answer })
        step("marks and legend as the figure has them", function () {
            ask(object("plotGridView"), chartSummary)
        }, function () {
            return answer !== undefined && answer === figureSummary(object("plotPage").gridFigure)
        }, 100, function () { return answer + " / " + figureSummary(object("plotPage").gridFigure) })
        // A window moved into the drawn chart shows the span the library
        // itself would choose for it.
        step("the axes span the window", function () {
            ask(object("plotGridView"), "(function () { var d = document.querySelector('.plotly-graph-div');"
                + " window.vornaShownRanges = JSON.stringify([d._fullLayout.xaxis15.range, d._fullLayout.yaxis15.range]);"
                + " Plotly.relayout(d, { 'xaxis15.autorange': true, 'yaxis15.autorange': true })"
                + ".then(function () { window.vornaOwnRanges = JSON.stringify([d._fullLayout.xaxis15.range, d._fullLayout.yaxis15.range]); });"
                + " return true; })()")
        }, function () { return answer === true })
        step("as the library's own autorange", function () {
            ask(object("plotGridView"), "window.vornaOwnRanges === undefined ? undefined"
                + " : window.vornaShownRanges + ' ' + window.vornaOwnRanges")
        }, function () {
            if (answer === undefined || answer === null)
                return false
            const parts = answer.split(" ").map(JSON.parse)
            const near = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b))
            for (let axis = 0; axis < 2; ++axis)
                for (let end = 0; end < 2; ++end)
                    if (!near(parts[0][axis][end], parts[1][axis][end]))
                        throw new Error("shown " + parts[0] + ", the library's " + parts[1])
            return true
        }, 100, function () { return answer })
        step("slider let go at window 21", function () {
            const slider = object("plotSlider")
            slider.value = 20
            slider.pressedChanged()
        }, function () { return plotShows(20) })
        step("the overview strip", function () {
            const plot = object("plotPage")
            if (plot.overviewSides.length !== 2 || plot.overviewSides[0].max.length !== 64)
                throw new Error("no overview of side A")
            object("overviewStrip").requested(40)
        }, function () { return plotShows(40) })
        step("the pair view draws the same window", function () {
            object("plotTabs").currentIndex = 1
        }, function () {
            const plot = object("plotPage")
            return !plot.loading && object("plotPairView").shownRevision === plot.revision
        })
        step("back to all channels", function () { object("plotTabs").currentIndex = 0 },
             function () { return plotShows(40) })
        step("another file loads its pages anew", function () {
            page(3)
            object("dataPage").selectRow(1)
            openedBefore = object("plotPage").openSerial
            tap("dataPlot")
        }, function () {
            const plot = object("plotPage")
            return plot.openSerial === openedBefore + 1 && plot.windowIndex === 0 && plotShows(0)
                && object("plotGridView").state.file.endsWith("#" + plot.openSerial)
        }, 900)
        step("and steps in place again", function () { tap("plotNext") },
             function () { return plotShows(1) })
        step("some windows were moved into the drawn chart", null, function () {
            if (object("plotGridView").movedCount === 0)
                throw new Error("every window was drawn anew")
            return true
        })

        step("open the analysis page", function () { session.openPage("Анализ") }, function () {
            const analysis = object("analysisPage")
            return analysis.levels !== null && analysis.channels.length === 16 && !analysis.levelsBusy
        }, 600, function () {
            const analysis = object("analysisPage")
            return "levels " + (analysis.levels !== null) + ", error '" + analysis.levelsError
                + "', busy " + analysis.levelsBusy + ", " + text("analysisProgressText")
        })
        step("the levels name every channel and the shaft speed", null, function () {
            const analysis = object("analysisPage")
            const names = analysis.channels.map(c => c.name)
            if (names[0] !== "A 1" || names[8] !== "B 9" || names[15] !== "B 16")
                throw new Error("channels " + names.join(", "))
            if (analysis.levels.path !== object("plotPage").info.path)
                throw new Error("levels of " + analysis.levels.path)
            const shafts = analysis.levels.tachometers.filter(t => t.hasSpeed)
            // The simulated boards turn the shaft at 900 rpm.
            if (shafts.length === 0 || Math.abs(shafts[0].rpmMean - 900) > 18)
                throw new Error("shaft speeds " + JSON.stringify(analysis.levels.tachometers))
            return true
        })
        step("tap a channel", function () { tap("analysisChannel_2") }, function () {
            const analysis = object("analysisPage")
            return analysis.channel !== null && analysis.channel.name === "A 3" && !analysis.channelBusy
                && object("analysisSpectrum").pointCount > 0
        }, 300, function () {
            const analysis = object("analysisPage")
            return "channel " + JSON.stringify(analysis.channel) + ", error '" + analysis.channelError + "'"
        })
        step("its order spectrum and the shaft-order marks", null, function () {
            const analysis = object("analysisPage")
            if (!analysis.channel.hasOrders)
                throw new Error("no order spectrum: " + analysis.channel.ordersText)
            if (object("analysisOrders").pointCount === 0)
                throw new Error("the order spectrum is not drawn")
            // Orders 0.5, 1, 2, … 20 of a 15 Hz shaft.
            if (object("analysisSpectrum").marks.length !== 21)
                throw new Error("marks " + JSON.stringify(object("analysisSpectrum").marks))
            return true
        })
        step("the whole frequency range", function () { tap("analysisRangeFull") }, function () {
            const spectrum = object("analysisSpectrum")
            return spectrum.xTo > 13000 && spectrum.pointCount > 0
        })
        step("and back to 0–1000 Hz", function () { tap("analysisRangeDefault") }, function () {
            const spectrum = object("analysisSpectrum")
            return spectrum.xTo === 1000 && spectrum.pointCount > 0
        })

        step("make a report", function () {
            page(3)
            tap("dataReport")
        }, function () { return text("reportResult").indexOf("Отчет сформирован") === 0 }, 600)

        step("watch the tachometers", function () {
            page(2)
            tap("tachoStart")
        }, function () { return session.activity === "tachometers" && Number(text("tachoValue0")) > 0 }, 600)
        step("stop them", function () { tap("tachoStop") }, function () { return session.idle })

        step("read the log", function () {
            session.openPage("Журнал")
            tap("logRefresh")
        })

        addScreenshots(1280, 800, "1280x800")
        addScreenshots(1920, 1080, "1920x1080")
    }
}
