import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components"
import "log"

Page {
    id: page
    objectName: "logPage"
    required property Session session
    background: Rectangle {
        color: Theme.pageBackground
    }

    // The file is read anew on every refresh; nothing announces changes.
    onVisibleChanged: {
        // Later, once the page is laid out and connected.
        if (visible)
            Qt.callLater(refresh)
    }

    function refresh() {
        logText.text = logManager.getLogText()
        // The manager deletes the previous model once control returns to the
        // event loop, so it is replaced right away.
        logTable.model = logManager.getLogModel()
        Qt.callLater(scrollToEnd)
    }

    function scrollToEnd() {
        const flick = textScroll.contentItem
        flick.contentY = Math.max(0, flick.contentHeight - flick.height)
        logTable.scrollToEnd()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            TabBar {
                id: modeTabs
                objectName: "logMode"
                Layout.preferredWidth: 360
                TabButton {
                    objectName: "logTextTab"
                    text: "Текст"
                    implicitHeight: Theme.touch
                    font.pixelSize: Theme.fontSize
                    font.capitalization: Font.MixedCase
                }
                TabButton {
                    objectName: "logTableTab"
                    text: "Таблица"
                    implicitHeight: Theme.touch
                    font.pixelSize: Theme.fontSize
                    font.capitalization: Font.MixedCase
                }
                // The view that was hidden did not lay out its end yet.
                onCurrentIndexChanged: Qt.callLater(page.scrollToEnd)
            }
            Item {
                Layout.fillWidth: true
            }
            TouchButton {
                objectName: "logRefresh"
                text: "Обновить"
                onClicked: page.refresh()
            }
        }

        Card {
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 0

            StackLayout {
                currentIndex: modeTabs.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true

                ScrollView {
                    id: textScroll
                    clip: true

                    TextArea {
                        id: logText
                        objectName: "logText"
                        readOnly: true
                        // Reading only: no caret, no keyboard.
                        activeFocusOnPress: false
                        selectByMouse: false
                        wrapMode: TextEdit.Wrap
                        font.family: "monospace"
                        font.pixelSize: Theme.smallSize
                        textFormat: TextEdit.PlainText
                        placeholderText: "Журнал пуст"
                        background: null
                        padding: 12
                    }
                }

                LogTable {
                    id: logTable
                    tableObjectName: "logTable"
                }
            }
        }
    }
}
