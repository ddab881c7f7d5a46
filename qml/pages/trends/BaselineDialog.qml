import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "../../components"

// "Новый базовый уровень с …": after a repair the locomotive's baselines are
// taken from the collections from that day on. Stands at the top of the
// window so that the keyboard leaves the date in sight.
Dialog {
    id: dialog
    objectName: "baselineDialog"
    property string locomotive: ""
    // The start now in force, "" for the first collections.
    property string current: ""
    signal chosen(string date)
    signal cleared()

    modal: true
    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: 40
    width: Math.min(620, parent.width - 40)
    title: "Базовый уровень " + locomotive
    closePolicy: Popup.CloseOnEscape

    readonly property bool dateValid: /^\s*\d{1,2}\.\d{1,2}\.\d{4}\s*$/.test(dateField.text)

    function openFor(locomotiveText, start) {
        locomotive = locomotiveText
        current = start
        dateField.text = Qt.formatDate(new Date(), "dd.MM.yyyy")
        open()
    }

    ColumnLayout {
        width: parent.width
        spacing: Theme.spacing

        Label {
            text: dialog.current !== "" ? "Сейчас базовый уровень берется по сборам с " + dialog.current + "."
                                        : "Сейчас базовый уровень берется по первым сборам тепловоза."
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: "Новый базовый уровень с (дд.мм.гггг):"
            font.pixelSize: Theme.smallSize
            color: "#546e7a"
        }
        TextField {
            id: dateField
            objectName: "baselineDate"
            implicitHeight: Theme.touch
            inputMethodHints: Qt.ImhFormattedNumbersOnly | Qt.ImhNoPredictiveText
            color: dialog.dateValid ? palette.text : Theme.failed
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        TouchButton {
            text: "Отмена"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        TouchButton {
            objectName: "baselineClear"
            text: "С первых сборов"
            flat: true
            enabled: dialog.current !== ""
            onClicked: {
                dialog.cleared()
                dialog.close()
            }
        }
        TouchButton {
            objectName: "baselineSet"
            text: "Установить"
            highlighted: true
            enabled: dialog.dateValid
            onClicked: {
                dialog.chosen(dateField.text.trim())
                dialog.close()
            }
        }
    }
}
