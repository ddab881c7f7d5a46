import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.VirtualKeyboard
import QtQuick.VirtualKeyboard.Settings
import "components"
import "pages"

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1280
    height: 800
    minimumWidth: 1024
    minimumHeight: 700
    visible: true
    title: applicationName + " " + applicationVersion

    Material.theme: Material.Light
    Material.primary: Material.BlueGrey
    Material.accent: Material.Blue
    font.pixelSize: Theme.fontSize

    Session {
        id: session
    }
    // For tools that drive the UI from outside (the end-to-end demo).
    readonly property Session uiSession: session

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: navigation
            Layout.fillHeight: true
            Layout.preferredWidth: Theme.navWidth
            color: Theme.navBackground

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: 8
                spacing: 0

                Label {
                    text: applicationName
                    color: Theme.navText
                    font.pixelSize: 26
                    font.bold: true
                    Layout.leftMargin: 20
                    Layout.bottomMargin: 8
                }

                Repeater {
                    model: session.pageNames
                    delegate: ItemDelegate {
                        id: navButton
                        required property string modelData
                        required property int index
                        objectName: "nav_" + index
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.max(Theme.touch, (navigation.height - 200 - (boardsMissing.visible ? boardsMissing.height : 0)) / session.pageNames.length)
                        highlighted: session.currentPage === index
                        enabled: session.pageAvailable(index)
                        onClicked: session.currentPage = index
                        contentItem: Label {
                            text: navButton.modelData
                            color: navButton.highlighted ? "white" : navButton.enabled ? Theme.navText : "#607d8b"
                            font.pixelSize: Theme.fontSize
                            font.bold: navButton.highlighted
                            verticalAlignment: Text.AlignVCenter
                            leftPadding: 8
                        }
                        background: Rectangle {
                            color: navButton.highlighted ? Material.color(Material.Blue, Material.Shade700)
                                                         : navButton.down || navButton.hovered ? "#37474f" : "transparent"
                        }
                    }
                }

                Label {
                    id: boardsMissing
                    objectName: "boardsMissing"
                    visible: !session.boardPagesAvailable
                    text: session.boardsMissingText
                    color: "#ffcc80"
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.smallSize
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 12
                    Layout.topMargin: 8
                }

                Item {
                    Layout.fillHeight: true
                }

                Label {
                    text: session.activity === "check" ? "Проверка плат…"
                        : session.activity === "collect" ? "Идет сбор данных…"
                        : session.activity === "tachometers" ? "Тахометры включены"
                        : session.seriesActive ? "Серия сборов" : ""
                    color: "#ffcc80"
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.smallSize
                    Layout.fillWidth: true
                    Layout.margins: 16
                }
                Label {
                    text: "Версия " + applicationVersion
                    color: "#90a4ae"
                    font.pixelSize: Theme.smallSize
                    Layout.margins: 16
                }
            }
        }

        // The pages live above the keyboard: when it opens, the page area
        // shrinks to the space left, and the field being edited is scrolled
        // into that space. The navigation stays put under the keyboard.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            StackLayout {
                id: pages
                objectName: "pages"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: parent.height - (inputPanel.active ? inputPanel.height : 0)
                currentIndex: session.currentPage

                CheckPage {
                    session: session
                }
                CollectPage {
                    session: session
                }
                TachometersPage {
                    session: session
                }
                DataPage {
                    session: session
                }
                PlotPage {
                    id: plotPage
                    session: session
                    readonly property string openPath: hasFile && info.path !== undefined ? info.path : ""
                    onOpenPathChanged: if (openPath !== "") session.analysisPath = openPath
                }
                AnalysisPage {
                    session: session
                    // The file chosen last: opened in the plot view, or sent
                    // from Данные directly.
                    filePath: session.analysisPath
                }
                TrendsPage {
                    session: session
                }
                FleetPage {
                    session: session
                }
                SettingsPage {
                    session: session
                }
                LogPage {
                    session: session
                }
            }
        }
    }

    InputPanel {
        id: inputPanel
        objectName: "inputPanel"
        parent: Overlay.overlay
        z: 1000
        width: window.width
        x: 0
        y: active ? window.height - height : window.height
        visible: y < window.height

        Behavior on y {
            NumberAnimation {
                duration: 150
                easing.type: Easing.OutQuad
            }
        }
    }

    Component.onCompleted: {
        VirtualKeyboardSettings.activeLocales = ["ru_RU", "en_US"]
        VirtualKeyboardSettings.locale = "ru_RU"
    }

    // Scrolls the nearest scrollable ancestor of the focused field so that the
    // field stands above the keyboard.
    function ensureFocusVisible() {
        const item = window.activeFocusItem
        if (!item || !Qt.inputMethod.visible)
            return
        for (let flick = item.parent; flick; flick = flick.parent) {
            if (flick.contentY === undefined || flick.contentHeight === undefined || flick.flickableDirection === undefined)
                continue
            const top = item.mapToItem(flick, 0, 0).y
            const bottom = top + item.height
            const margin = 16
            let contentY = flick.contentY
            if (bottom + margin > flick.height)
                contentY += bottom + margin - flick.height
            else if (top < margin)
                contentY -= margin - top
            const highest = Math.max(0, flick.contentHeight - flick.height)
            flick.contentY = Math.max(0, Math.min(contentY, highest))
            return
        }
    }

    onActiveFocusItemChanged: Qt.callLater(ensureFocusVisible)
    Connections {
        target: inputPanel
        function onYChanged() {
            Qt.callLater(window.ensureFocusVisible)
        }
    }
}
