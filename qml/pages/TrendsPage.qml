import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "../components"
import "trends"
import "trends/states.js" as States
import "trends/trendchart.js" as Trend

// Trends of the catalogued levels: a locomotive, one of its channels (each
// coloured by the worst latest state of its trend) or tachometers, a metric,
// the x axis and the conditions shown; a tapped point leads to its file on
// График or Анализ. "Требуют внимания" lists every series whose latest point
// is in warning or alarm. The catalogue is read on the manager's thread; the
// page only asks and draws.
Page {
    id: page
    objectName: "trendsPage"
    required property Session session

    background: Rectangle {
        color: Theme.pageBackground
    }

    property string locomotive: ""
    property string channel: ""
    property bool tachometer: false
    // The metric of board channels chosen last; tachometers have their speed.
    property string channelMetric: "v_rms"
    readonly property string metric: tachometer ? "rpm_mean" : channelMetric
    property string xMode: "date"
    // The condition shown, by its text; "" for all.
    property string conditionText: ""
    property bool attentionView: false
    property int selectedPoint: -1

    readonly property var series: trendsManager.series
    readonly property bool hasSeries: series.count !== undefined && series.count > 0
    readonly property var conditions: hasSeries ? series.conditions : []
    readonly property int conditionIndex: {
        for (let c = 0; c < conditions.length; ++c) {
            if (conditions[c].text === conditionText)
                return c
        }
        return -1
    }
    readonly property var metricNames: ({
        "v_rms": "СКЗ скорости", "a_rms": "СКЗ ускорения", "a_peak": "Пик", "crest": "Пик-фактор",
        "kurtosis": "Куртозис", "rpm_mean": "Частота вращения"
    })
    readonly property var metricButtons: ({
        "v_rms": "СКЗ скор.", "a_rms": "СКЗ уск.", "a_peak": "Пик", "crest": "Пик-фактор",
        "kurtosis": "Куртозис", "rpm_mean": "Частота вращения"
    })
    readonly property var channelMetrics: ["v_rms", "a_rms", "a_peak", "crest", "kurtosis"]

    function request() {
        selectedPoint = -1
        if (locomotive !== "")
            trendsManager.select(locomotive, metric, channel)
    }

    function pickLocomotive(text) {
        locomotive = text
        request()
    }

    function pickChannel(name, isTachometer) {
        channel = name
        tachometer = isTachometer
        request()
    }

    function pickMetric(name) {
        channelMetric = name
        request()
    }

    // A series of the attention list, on its own condition.
    function openAttention(entry) {
        attentionView = false
        locomotive = entry.locomotive
        channel = entry.channel
        tachometer = false
        channelMetric = entry.metric
        conditionText = entry.condition
        request()
    }

    // A locomotive asked for from elsewhere (Парк): its channels under RMS
    // velocity, the worst of them chosen once they are known.
    function openLocomotive(text) {
        attentionView = false
        locomotive = text
        channel = ""
        tachometer = false
        channelMetric = "v_rms"
        conditionText = ""
        request()
    }

    function fileName(path) {
        return path.substring(path.lastIndexOf("/") + 1)
    }

    onVisibleChanged: {
        if (!visible)
            return
        trendsManager.refreshLocomotives()
        if (attentionView)
            trendsManager.refreshAttention()
    }
    onAttentionViewChanged: if (attentionView) trendsManager.refreshAttention()

    Connections {
        target: page.session
        function onTrendsRequested(locomotive) {
            page.openLocomotive(locomotive)
        }
    }

    Connections {
        target: trendsManager
        // The first locomotive until the operator picks one.
        function onLocomotivesChanged() {
            const list = trendsManager.locomotives
            if (page.locomotive === "" && list.length > 0)
                page.pickLocomotive(list[0].text)
        }
        function onViewChanged() {
            page.selectedPoint = -1
            // Without a channel yet: the one in the worst state.
            if (page.channel === "" && trendsManager.locomotive === page.locomotive) {
                let best = null
                for (const c of trendsManager.channels) {
                    if (!best || c.state > best.state)
                        best = c
                }
                if (best)
                    page.pickChannel(best.name, false)
            }
        }
    }

    BaselineDialog {
        id: baselineDialog
        onChosen: date => trendsManager.setBaselineStart(date)
        onCleared: trendsManager.clearBaselineStart()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            TouchButton {
                objectName: "trendsViewTrends"
                text: "Тренды"
                highlighted: !page.attentionView
                onClicked: page.attentionView = false
            }
            TouchButton {
                objectName: "trendsViewAttention"
                text: "Требуют внимания" + (trendsManager.attention.length > 0 ? " (" + trendsManager.attention.length + ")" : "")
                highlighted: page.attentionView
                onClicked: page.attentionView = true
            }
            Label {
                objectName: "trendsError"
                text: trendsManager.error
                visible: text !== ""
                color: Theme.failed
                font.pixelSize: Theme.fontSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Item {
                visible: trendsManager.error === ""
                Layout.fillWidth: true
            }
            BusyIndicator {
                objectName: "trendsBusy"
                // Shown only for work that lasts: its animation redraws the
                // window, which costs a quick answer the time it waits for.
                id: busyIndicator
                readonly property bool working: trendsManager.busy || trendsManager.attentionBusy
                property bool lasting: false
                running: working && lasting
                visible: running
                onWorkingChanged: {
                    lasting = false
                    if (working)
                        busyDelay.restart()
                }

                Timer {
                    id: busyDelay
                    interval: 300
                    onTriggered: busyIndicator.lasting = true
                }
                Layout.preferredHeight: Theme.touch
                Layout.preferredWidth: Theme.touch
            }
            TouchButton {
                objectName: "trendBaseline"
                text: "Новый базовый уровень с …"
                visible: !page.attentionView
                enabled: page.locomotive !== ""
                leftPadding: 16
                rightPadding: 16
                onClicked: baselineDialog.openFor(page.locomotive, trendsManager.baselineStart)
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: page.attentionView ? 1 : 0

            RowLayout {
                spacing: Theme.spacing

                ColumnLayout {
                    spacing: Theme.spacing
                    Layout.fillHeight: true
                    Layout.preferredWidth: Math.round(Math.max(300, Math.min(400, page.width * 0.27)))
                    Layout.minimumWidth: Layout.preferredWidth
                    Layout.maximumWidth: Layout.preferredWidth

                    Card {
                        title: "Тепловоз"
                        padding: Theme.spacing
                        implicitHeight: 150
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.minimumHeight: 150

                        LocomotiveList {
                            objectName: "trendLocomotives"
                            model: trendsManager.locomotives
                            chosen: page.locomotive
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            onPicked: text => page.pickLocomotive(text)
                        }
                        Label {
                            visible: trendsManager.locomotives.length === 0 && !trendsManager.busy
                            text: "В каталоге нет сборов"
                            color: "#78909c"
                        }
                    }

                    Card {
                        title: "Каналы"
                        padding: Theme.spacing
                        Layout.fillWidth: true
                        // Title, spacing and the grid: the card takes what its buttons need.
                        implicitHeight: channelButtons.implicitHeight + 2 * padding + 42
                        Layout.minimumHeight: implicitHeight

                        ChannelButtons {
                            id: channelButtons
                            objectName: "trendChannels"
                            channels: trendsManager.locomotive === page.locomotive ? trendsManager.channels : []
                            tachometers: trendsManager.locomotive === page.locomotive ? trendsManager.tachometers : []
                            chosen: page.channel
                            Layout.fillWidth: true
                            onPicked: (name, isTachometer) => page.pickChannel(name, isTachometer)
                        }
                    }
                }

                Card {
                    padding: Theme.spacing
                    // Sized by the page alone: content whose height follows
                    // its width (wrapping rows, texts) would otherwise feed
                    // back into the layouts around it.
                    implicitWidth: 400
                    implicitHeight: 400
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Flow {
                        Layout.fillWidth: true
                        spacing: 6

                        Repeater {
                            model: page.tachometer ? ["rpm_mean"] : page.channelMetrics
                            delegate: TouchButton {
                                required property string modelData
                                objectName: "trendMetric_" + modelData
                                text: page.metricButtons[modelData]
                                highlighted: page.metric === modelData
                                implicitWidth: Math.max(60, implicitContentWidth + leftPadding + rightPadding)
                                leftPadding: 8
                                rightPadding: 8
                                font.pixelSize: Theme.smallSize + 1
                                onClicked: if (!page.tachometer) page.pickMetric(modelData)
                            }
                        }
                        Item {
                            width: 12
                            height: 1
                        }
                        Repeater {
                            model: [["date", "Дата"], ["mileage", "Пробег"]]
                            delegate: TouchButton {
                                required property var modelData
                                objectName: "trendAxis_" + modelData[0]
                                text: modelData[1]
                                highlighted: page.xMode === modelData[0]
                                flat: !highlighted
                                implicitWidth: Math.max(64, implicitContentWidth + leftPadding + rightPadding)
                                leftPadding: 8
                                rightPadding: 8
                                font.pixelSize: Theme.smallSize + 1
                                onClicked: {
                                    page.selectedPoint = -1
                                    page.xMode = modelData[0]
                                }
                            }
                        }
                    }

                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        visible: page.hasSeries

                        TouchButton {
                            objectName: "trendConditionAll"
                            text: "Все"
                            highlighted: page.conditionIndex < 0
                            implicitWidth: 72
                            leftPadding: 10
                            rightPadding: 10
                            onClicked: page.conditionText = ""
                        }
                        Repeater {
                            model: page.conditions
                            delegate: TouchButton {
                                id: conditionButton
                                required property var modelData
                                required property int index
                                objectName: "trendCondition_" + index
                                text: modelData.text
                                highlighted: page.conditionIndex === index
                                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                                leftPadding: 36
                                rightPadding: 12
                                onClicked: {
                                    page.selectedPoint = -1
                                    page.conditionText = modelData.text
                                }
                                Rectangle {
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 18
                                    height: 18
                                    radius: 9
                                    color: chart.conditionColor(conditionButton.index)
                                }
                            }
                        }
                    }

                    TrendChart {
                        id: chart
                        objectName: "trendChart"
                        title: page.locomotive === "" || page.channel === "" ? ""
                             : page.locomotive + " · " + page.channel + " · " + page.metricNames[page.metric]
                               + (page.hasSeries && page.series.unit !== "" ? ", " + page.series.unit : "")
                        series: page.hasSeries ? page.series : ({})
                        xMode: page.xMode
                        filter: page.conditionIndex
                        selected: page.selectedPoint
                        emptyText: page.locomotive === "" ? "Выберите тепловоз"
                                 : page.channel === "" ? "Выберите канал"
                                 : trendsManager.busy ? "Загрузка…"
                                 : page.xMode === "mileage" && page.hasSeries ? "Нет сборов с пробегом"
                                 : "Нет сборов с этим уровнем"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.minimumHeight: 160
                        onPicked: index => page.selectedPoint = index
                    }

                    PointPanel {
                        objectName: "trendPoint"
                        visible: page.selectedPoint >= 0 && page.hasSeries && page.selectedPoint < page.series.count
                        series: page.series
                        index: page.selectedPoint
                        conditionColor: chart.conditionColor(visible ? page.series.condition[page.selectedPoint] : 0)
                        Layout.fillWidth: true
                        onPlot: path => page.session.showPlot(path)
                        onAnalyse: path => page.session.showAnalysis(path)
                        onDismissed: page.selectedPoint = -1
                    }

                    // Baseline, levels and rate of each condition shown.
                    Repeater {
                        model: page.conditions
                        delegate: RowLayout {
                            required property var modelData
                            required property int index
                            visible: page.conditionIndex < 0 || page.conditionIndex === index
                            spacing: 8
                            Layout.fillWidth: true

                            Rectangle {
                                width: 14
                                height: 14
                                radius: 7
                                color: chart.conditionColor(parent.index)
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 4
                            }
                            Label {
                                objectName: "trendSummary_" + parent.index
                                readonly property var c: parent.modelData
                                textFormat: Text.StyledText
                                text: "<b>" + c.text + "</b>: "
                                      + "<font color='" + (c.state >= 2 ? States.fill(c.state) : "#37474f") + "'><b>" + c.stateText + "</b></font>"
                                      + (c.hasBaseline ? " · база μ " + Trend.valueText(c.mean) + ", σ " + Trend.valueText(c.sigma) + " (" + c.n + " сб.)"
                                                       : " · базы нет (мало сборов)")
                                      + (isFinite(c.warning) ? " · предупр. " + Trend.valueText(c.warning) : "")
                                      + (isFinite(c.alarm) ? " · тревога " + Trend.valueText(c.alarm) : "")
                                      + (c.per1000kmText !== "" ? " · " + c.per1000kmText : "")
                                      + (c.per30daysText !== "" ? " · " + c.per30daysText : "")
                                      + (c.projectedText !== "" ? " · <b>" + c.projectedText + "</b>" : "")
                                font.pixelSize: Theme.smallSize
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                    }
                    Label {
                        visible: page.hasSeries
                        text: (trendsManager.baselineStart !== "" ? "Базовый уровень по сборам с " + trendsManager.baselineStart
                                                                  : "Базовый уровень по первым сборам")
                              + (page.series.sigma > 0 ? "; полоса μ ± " + page.series.sigma + "σ" : "")
                        font.pixelSize: Theme.smallSize
                        color: "#546e7a"
                    }
                }
            }

            Card {
                padding: Theme.spacing
                implicitWidth: 400
                implicitHeight: 400
                title: "СКЗ скорости, мм/с: последний сбор каждого режима"

                AttentionList {
                    objectName: "attentionList"
                    entries: trendsManager.attention
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    onPicked: entry => page.openAttention(entry)
                }
            }
        }
    }
}
