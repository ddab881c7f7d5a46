import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import "../components"
import "data"

Page {
    id: page
    objectName: "dataPage"
    required property Session session
    background: Rectangle {
        color: Theme.pageBackground
    }

    readonly property var model: dataManager.tableModel
    property int selectedRow: -1
    // The selection follows the file, not the row number, across sorting
    // and filtering.
    property string selectedPath: ""
    property int fileCount: 0
    // A report computes the vibration levels of its files on a thread of
    // the manager's; the page stays usable meanwhile.
    readonly property bool reportBusy: dataManager.reportBusy
    // Unreadable files the operator has already been told about: showing
    // the page again does not repeat the same message, "Обновить" does.
    property string dismissedErrors: ""
    property bool quietErrors: false

    // Refreshing on every show picks up files written by a collection.
    onVisibleChanged: {
        // Later, once the page is laid out and connected.
        if (visible)
            Qt.callLater(populate, true)
    }

    function rowCount() {
        return page.model.rowCount()
    }

    function pathOfRow(row) {
        const path = page.model.getPath(page.model.index(row, 0))
        return path === undefined || path === null ? "" : String(path)
    }

    function selectRow(row) {
        if (row < 0 || row >= rowCount())
            return false
        selectedRow = row
        selectedPath = pathOfRow(row)
        return true
    }

    // Re-reads what the manager does not announce: sorting, counts and where
    // the selected file now stands.
    function refreshView() {
        dataTable.sortColumn = dataManager.sortColumn
        dataTable.sortOrder = dataManager.sortOrder
        fileCount = rowCount()
        let found = -1
        if (selectedPath !== "") {
            for (let row = 0; row < fileCount; ++row) {
                if (pathOfRow(row) === selectedPath) {
                    found = row
                    break
                }
            }
        }
        selectedRow = found
        if (found < 0)
            selectedPath = ""
    }

    function populate(quiet) {
        quietErrors = quiet === true
        dataManager.populateTable()
        quietErrors = false
        // The outcome of a report in progress is still to come.
        if (!reportBusy)
            reportResult.text = ""
        // The manager drops both filters on every fill.
        dateFilter.model = dataManager.dateFilterList()
        dateFilter.currentIndex = 0
        typeSerialFilter.model = dataManager.typeSerialFilterList()
        typeSerialFilter.currentIndex = 0
        refreshView()
    }

    function startReport() {
        if (rowCount() === 0) {
            reportResult.text = "В таблице нет файлов для отчета"
            reportResult.color = Theme.refused
            return
        }
        reportResult.text = "Формирование отчета…"
        reportResult.color = Theme.busy
        dataManager.generateReport()
    }

    Connections {
        target: dataManager
        function onFileOpenError(names) {
            const list = Array.prototype.slice.call(names)
            if (page.quietErrors && list.join("\n") === page.dismissedErrors)
                return
            errorDialog.names = list
            errorDialog.open()
        }
        function onReportProgress(done, total) {
            reportResult.text = "Уровни вибрации: рассчитано файлов " + done + " из " + total
            reportResult.color = Theme.busy
        }
        function onReportCancelled() {
            reportResult.text = "Формирование отчета отменено"
            reportResult.color = Theme.refused
        }
        function onReportGenerated() {
            // Rows that could not be read are left out and offered for deletion.
            const leftOut = dataManager.reportLeftOut
            reportResult.text = (leftOut > 0 ? "Отчет сформирован, файлов не включено: " + leftOut
                                             : "Отчет сформирован")
                    + "\n" + settingsManager.savePath + "/Отчеты"
            reportResult.color = leftOut > 0 ? Theme.refused : Theme.ok
        }
        function onReportError() {
            reportResult.text = "Ошибка формирования отчета"
            reportResult.color = Theme.failed
        }
    }

    FileErrorDialog {
        id: errorDialog
        onClosed: page.dismissedErrors = names.join("\n")
        onDeleteRequested: {
            dataManager.deleteErrorFiles()
            page.populate()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing * 2

            FilterBox {
                id: dateFilter
                title: "Дата"
                comboObjectName: "dateFilter"
                Layout.fillWidth: true
                Layout.maximumWidth: 320
                onActivated: index => {
                    dataManager.dateFilterChanged(index)
                    page.refreshView()
                }
            }
            FilterBox {
                id: typeSerialFilter
                title: "Локомотив"
                comboObjectName: "typeSerialFilter"
                Layout.fillWidth: true
                Layout.maximumWidth: 360
                onActivated: index => {
                    dataManager.typeSerialFilterChanged(index)
                    page.refreshView()
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                objectName: "dataFileCount"
                text: "Файлов: " + page.fileCount
                font.pixelSize: Theme.fontSize
                Layout.alignment: Qt.AlignBottom
                Layout.bottomMargin: 16
            }
            TouchButton {
                objectName: "dataRefresh"
                text: "Обновить"
                enabled: !page.reportBusy
                Layout.alignment: Qt.AlignBottom
                onClicked: page.populate()
            }
        }

        Card {
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 0

            DataTable {
                id: dataTable
                tableObjectName: "dataTable"
                model: page.model
                selectedRow: page.selectedRow
                Layout.fillWidth: true
                Layout.fillHeight: true
                onHeaderTapped: column => {
                    dataManager.sort(column)
                    page.refreshView()
                }
                onRowTapped: row => page.selectRow(row)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            TouchButton {
                objectName: "dataPlot"
                text: "Открыть график"
                highlighted: true
                enabled: page.selectedRow >= 0 && !page.reportBusy
                onClicked: {
                    const path = page.pathOfRow(page.selectedRow)
                    if (path !== "")
                        page.session.showPlot(path)
                }
            }
            TouchButton {
                objectName: "dataAnalysis"
                text: "Анализ"
                enabled: page.selectedRow >= 0 && !page.reportBusy
                onClicked: {
                    const path = page.pathOfRow(page.selectedRow)
                    if (path !== "")
                        page.session.showAnalysis(path)
                }
            }
            TouchButton {
                objectName: "dataReport"
                text: "Сформировать отчет"
                visible: !page.reportBusy
                onClicked: page.startReport()
            }
            TouchButton {
                objectName: "dataReportCancel"
                text: "Отменить отчет"
                visible: page.reportBusy
                onClicked: dataManager.cancelReport()
            }
            BusyIndicator {
                running: page.reportBusy
                visible: running
                Layout.preferredHeight: Theme.touch
                Layout.preferredWidth: Theme.touch
            }
            Label {
                id: reportResult
                objectName: "reportResult"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideMiddle
                font.pixelSize: Theme.fontSize
            }
            // The catalogue is kept up to date in the background; the page
            // stays usable meanwhile.
            Label {
                objectName: "catalogStatus"
                text: dataManager.catalogText
                visible: text !== ""
                color: dataManager.catalogText.indexOf("недоступен") >= 0
                       ? Theme.failed : dataManager.catalogBusy ? Theme.busy : Material.foreground
                font.pixelSize: Theme.fontSize
                elide: Text.ElideRight
                Layout.maximumWidth: 420
            }
            TouchButton {
                objectName: "catalogCancel"
                text: "Остановить"
                visible: dataManager.catalogBusy
                onClicked: dataManager.cancelCatalog()
            }
        }
    }
}
