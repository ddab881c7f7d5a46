import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "../components"
import "fleet"
import "trends/states.js" as States

// The depot's view of its fleet: every catalogued locomotive, worst first,
// with its latest collection and how its channels stand; a row of train types
// narrows the list, and a tap opens the locomotive on Тренды. The list is
// made on the manager's thread and follows the catalogue as it grows.
Page {
    id: page
    objectName: "fleetPage"
    required property Session session

    background: Rectangle {
        color: Theme.pageBackground
    }

    readonly property var counts: fleetManager.counts

    onVisibleChanged: if (visible) fleetManager.refresh()

    Connections {
        target: fleetManager
        function onLocomotiveRequested(locomotive) {
            page.session.showTrends(locomotive)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            Label {
                objectName: "fleetSummary"
                text: fleetManager.typeFilter === ""
                      ? "Локомотивов: " + page.counts.total
                      : "Серия " + fleetManager.typeFilter + ": " + page.counts.shown + " из " + page.counts.total
                font.pixelSize: Theme.titleSize
                font.bold: true
            }
            Repeater {
                model: [[3, page.counts.alarm], [2, page.counts.warning], [1, page.counts.normal], [0, page.counts.none]]
                delegate: Rectangle {
                    required property var modelData
                    visible: modelData[1] > 0
                    implicitWidth: chipText.implicitWidth + 20
                    implicitHeight: 36
                    radius: 6
                    color: States.fill(modelData[0])
                    Label {
                        id: chipText
                        anchors.centerIn: parent
                        text: States.name(parent.modelData[0]) + ": " + parent.modelData[1]
                        font.pixelSize: Theme.smallSize
                        font.bold: true
                        color: States.text(parent.modelData[0])
                    }
                }
            }
            Label {
                objectName: "fleetError"
                text: fleetManager.error
                visible: text !== ""
                color: Theme.failed
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Item {
                visible: fleetManager.error === ""
                Layout.fillWidth: true
            }
            BusyIndicator {
                id: busyIndicator
                objectName: "fleetBusy"
                // Shown only for work that lasts (see the trends page).
                property bool lasting: false
                running: fleetManager.busy && lasting
                visible: running
                Connections {
                    target: fleetManager
                    function onBusyChanged() {
                        busyIndicator.lasting = false
                        if (fleetManager.busy)
                            busyDelay.restart()
                    }
                }
                Timer {
                    id: busyDelay
                    interval: 300
                    onTriggered: busyIndicator.lasting = true
                }
                Layout.preferredHeight: Theme.touch
                Layout.preferredWidth: Theme.touch
            }
        }

        // "Все" and every train type present.
        Flow {
            objectName: "fleetTypes"
            Layout.fillWidth: true
            spacing: 8
            visible: fleetManager.types.length > 0

            Repeater {
                model: [""].concat(fleetManager.types)
                delegate: TouchButton {
                    required property string modelData
                    objectName: "fleetType_" + (modelData === "" ? "all" : modelData)
                    text: modelData === "" ? "Все" : modelData
                    highlighted: fleetManager.typeFilter === modelData
                    flat: !highlighted
                    implicitWidth: Math.max(96, implicitContentWidth + leftPadding + rightPadding)
                    leftPadding: 16
                    rightPadding: 16
                    onClicked: fleetManager.typeFilter = modelData
                }
            }
        }

        Card {
            padding: Theme.spacing
            implicitWidth: 400
            implicitHeight: 400
            Layout.fillWidth: true
            Layout.fillHeight: true

            FleetTable {
                objectName: "fleetTable"
                model: fleetManager.rows
                Layout.fillWidth: true
                Layout.fillHeight: true
                onPicked: row => fleetManager.openLocomotive(row)

                Label {
                    anchors.centerIn: parent
                    visible: page.counts.shown === 0
                    text: fleetManager.busy ? "Загрузка…"
                        : fleetManager.error !== "" ? ""
                        : "В каталоге нет сборов"
                    font.pixelSize: Theme.titleSize
                    color: "#78909c"
                }
            }
            // One line each, cut rather than wrapped: a text whose height
            // follows its width would feed back into the card's layout.
            Repeater {
                model: ["Состояние — худшее из последних точек СКЗ скорости по всем каналам и режимам работы.",
                        "Предупр., Тревог — число каналов в этом состоянии по последнему сбору. Нажмите на строку, чтобы открыть тренды."]
                delegate: Label {
                    required property string modelData
                    text: modelData
                    font.pixelSize: Theme.smallSize
                    color: "#546e7a"
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }
}
