import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../../components"

// Everything the latest check told about one board.
Card {
    id: card
    property int side: 0
    property bool enabled_: true
    property var result
    property bool showBattery: false
    property int battery: 0
    property int batteryStatus: 0

    // Supply rails by their voltage; the section title says they are supplies.
    readonly property var componentNames: ["MRAM", "EEPROM", "5 В", "5 В AV", "7 В", "Опорное", "24 В", "12 В",
        "22 В", "Температура"]

    function sensorFault(code) {
        switch (code) {
        case -1: return "Замыкание"
        case -2: return "Обрыв"
        default: return "Неисправность"
        }
    }

    title: "Плата " + sideNames[side]

    Label {
        visible: !card.enabled_
        text: "Плата отключена в настройках"
        color: Theme.idle
    }

    ColumnLayout {
        visible: card.enabled_
        spacing: 6
        Layout.fillWidth: true

        StatusBadge {
            label: "Подключение"
            code: card.result.connection
            Layout.fillWidth: true
        }
        StatusBadge {
            label: "Синхронизация времени"
            code: card.result.sync
            texts: ({ "-1": "Время не установлено" })
            Layout.fillWidth: true
        }
        StatusBadge {
            label: "Конфигурация"
            code: card.result.config
            Layout.fillWidth: true
        }
        StatusBadge {
            label: "Тестовая информация"
            code: card.result.test
            Layout.fillWidth: true
        }
        Label {
            visible: card.result.busy
            text: "Плата занята: она выполняет другую команду"
            color: Theme.busy
            font.bold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Label {
            text: "Датчики"
            font.bold: true
            Layout.topMargin: 8
        }
        GridLayout {
            columns: 4
            columnSpacing: 6
            rowSpacing: 6
            Layout.fillWidth: true
            Repeater {
                model: 8
                StateTile {
                    required property int index
                    name: "Датчик " + sensorNames[index]
                    code: card.result.sensors[index]
                    faultText: card.sensorFault(code)
                    Layout.fillWidth: true
                }
            }
        }

        Label {
            text: "Память, питание и температура"
            font.bold: true
            Layout.topMargin: 8
        }
        GridLayout {
            columns: 4
            columnSpacing: 6
            rowSpacing: 6
            Layout.fillWidth: true
            Repeater {
                model: 10
                StateTile {
                    required property int index
                    name: card.componentNames[index]
                    code: card.result.errors[index]
                    Layout.fillWidth: true
                }
            }
            StateTile {
                name: "Синхр. часов"
                code: card.result.timeSync
                Layout.fillWidth: true
            }
        }

        RowLayout {
            spacing: 24
            Layout.topMargin: 8
            Label {
                text: "Температура: " + (card.result.temperatureStatus === 1 ? card.result.temperature.toFixed(1) + " °C"
                                       : card.result.temperatureStatus < 0 ? "неисправность" : "—")
                color: card.result.temperatureStatus < 0 ? Theme.failed : palette.text
            }
            Label {
                visible: card.showBattery
                text: "Батарея: " + (card.batteryStatus === 1 ? card.battery + " %"
                                   : card.batteryStatus < 0 ? "не прочитана" : "—")
                color: card.batteryStatus < 0 ? Theme.failed : palette.text
            }
        }
    }
}
