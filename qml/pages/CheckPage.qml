import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "check"

// Checks the boards: connection, clock, configuration and self-test per side,
// with the sensors, the board's components, temperature and battery.
Page {
    id: page
    objectName: "checkPage"
    required property Session session
    readonly property CheckResults checks: session.checks
    // Read when needed: the property has no change signal to bind to.
    property var enabledSides: [false, false]

    background: Rectangle {
        color: Theme.pageBackground
    }

    function startCheck() {
        enabledSides = connectionManager.enabledSides
        if (!session.begin("check"))
            return
        session.afterPaint(function () {
            session.checkBoards()
            session.end("check")
        })
    }

    onVisibleChanged: {
        if (visible)
            enabledSides = connectionManager.enabledSides
    }
    Component.onCompleted: enabledSides = connectionManager.enabledSides

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: Theme.spacing

            RowLayout {
                Layout.margins: Theme.margin
                Layout.bottomMargin: 0
                spacing: Theme.spacing

                TouchButton {
                    objectName: "checkStart"
                    text: session.activity === "check" ? "Проверка…" : "Проверить платы"
                    highlighted: true
                    enabled: session.canStart
                    onClicked: page.startCheck()
                }
                BusyIndicator {
                    running: session.activity === "check"
                    visible: running
                    implicitWidth: Theme.touch
                    implicitHeight: Theme.touch
                }
                Label {
                    objectName: "checkSummary"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: {
                        if (session.activity === "check")
                            return "Идет проверка плат. Это займет несколько секунд."
                        if (page.enabledSides.every(e => !e))
                            return "Все платы отключены в настройках"
                        if (!page.checks.checked)
                            return "Платы еще не проверялись"
                        const time = Qt.formatTime(page.checks.checkedAt, "hh:mm:ss")
                        return (page.checks.ready ? "Платы готовы к сбору данных" : "Есть ошибки: сбор данных невозможен")
                                + " (проверка в " + time + ")"
                    }
                    color: page.checks.checked && session.activity !== "check"
                           ? (page.checks.ready ? Theme.ok : Theme.failed) : palette.text
                    font.bold: page.checks.checked
                }
            }

            GridLayout {
                columns: 2
                columnSpacing: Theme.spacing
                rowSpacing: Theme.spacing
                Layout.margins: Theme.margin
                Layout.topMargin: 0
                Layout.fillWidth: true

                Repeater {
                    model: 2
                    SideCard {
                        required property int index
                        side: index
                        enabled_: page.enabledSides[index]
                        result: page.checks.sides[index]
                        showBattery: index === 0
                        battery: page.checks.battery
                        batteryStatus: page.checks.batteryStatus
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 1
                    }
                }
            }
        }
    }
}
