/*
 * Drives the stored-data table and the report built from it. populateTable lists the data folder
 * through an isolated reader, taking unchanged files' attributes from this thread's own catalogue
 * connection when a catalogue service is set, then rebuilds the filter choices and hands the
 * records to the source model. generateReport gathers the paths of the rows the proxy shows,
 * selects and prepares the report on the GUI thread, and writes it on report_thread; progress and
 * the end come back through queued invocations, and finish_report joins the thread.
 * error_file_paths is shared by both paths: each run replaces it, and fileOpenError announces it.
 */
#include "datamanager.h"

#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/store/datafolder.h>

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace vorna::managers {

using datatable::FileInfo;
using datatable::TypeSerial;

// Column 0 is the date, so the table opens with the newest measurements first.
DataManager::DataManager(QObject* parent) : QObject(parent) {
    proxy_model.setSourceModel(&source_model);
    proxy_model.sort(0, Qt::DescendingOrder);
}

DataManager::~DataManager() {
    // Setting report_cancel first lets write_report return early, so the join does not wait for a
    // whole report.
    if (report_thread.joinable()) {
        report_cancel = true;
        report_thread.join();
    }
}

int DataManager::sortColumn() const {
    return proxy_model.sortColumn();
}

QString DataManager::sortOrder() const {
    return proxy_model.sortOrder() == Qt::AscendingOrder ? QStringLiteral("ascending")
                                                         : QStringLiteral("descending");
}

void DataManager::announce_error_files() {
    // Nothing is emitted for an empty list, so the UI sees fileOpenError only when there is
    // something to show.
    if (error_file_paths.isEmpty()) {
        return;
    }
    QVariantList names;
    for (const QString& path : error_file_paths) {
        names.append(QFileInfo(path).fileName());
    }
    emit fileOpenError(names);
}

void DataManager::populateTable() {
    // One helper reads every file that is not known yet.
    probe::IsolatedReader reader;
    // The connection is opened lazily, once, and only when a service is set; later fills reuse it.
    if (catalog_service != nullptr && !table_catalog) {
        table_catalog = store::try_open_catalog(QStringLiteral("таблица читает все файлы"));
    }
    store::FolderListing listing;
    try {
        listing =
            store::list_data_folder(config::config_file().data_path(), reader, table_catalog.get());
    } catch (const std::exception& error) {
        // The catalogue failed to answer: read every file instead.
        log::failure(QStringLiteral("Ошибка чтения каталога"), error);
        // Dropping the failed connection means the next fill with a service opens a fresh one.
        table_catalog.reset();
        listing = store::list_data_folder(config::config_file().data_path(), reader);
    }
    if (catalog_service != nullptr) {
        // The service is updated after the listing, so this fill used the catalogue as it stood
        // before.
        catalog_service->update();
    }
    error_file_paths = listing.error_paths;
    QList<FileInfo>& records = listing.records;
    announce_error_files();

    // The filter lists are rebuilt below and the UI picks filters by index, so a kept filter could
    // point at a different value.
    proxy_model.clear_filters();
    filter_dates.clear();
    filter_type_serials.clear();
    // Values keep their first-seen order without duplicates; for example, dates A, B, A give
    // filter_dates [A, B].
    for (const FileInfo& info : records) {
        const QDate date = datatable::record_date(info);
        if (!filter_dates.contains(date)) {
            filter_dates.append(date);
        }
        const TypeSerial type_serial = datatable::record_type_serial(info);
        if (!filter_type_serials.contains(type_serial)) {
            filter_type_serials.append(type_serial);
        }
    }
    // The records are moved in only after the loop above has read them.
    source_model.reset_data(std::move(records));
}

void DataManager::sort(int column) {
    // A new column starts descending; clicking the current column again flips its order.
    Qt::SortOrder order = Qt::DescendingOrder;
    if (column == proxy_model.sortColumn()) {
        order = proxy_model.sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                              : Qt::AscendingOrder;
    }
    proxy_model.sort(column, order);
}

void DataManager::deleteErrorFiles() {
    for (const QString& path : error_file_paths) {
        // The list is left unchanged, so a later call tries the same paths again.
        QFile::remove(path);
    }
}

QVariantList DataManager::dateFilterList() const {
    // Entry 0 means no filter, so list entry i stands for filter_dates[i - 1].
    QVariantList list{no_filter_str};
    for (const QDate& date : filter_dates) {
        list.append(date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : no_info_str);
    }
    return list;
}

QVariantList DataManager::typeSerialFilterList() const {
    QVariantList list{no_filter_str};
    for (const TypeSerial& type_serial : filter_type_serials) {
        list.append(store::type_serial_text(type_serial));
    }
    return list;
}

void DataManager::dateFilterChanged(int index) {
    // Index 0 or any out-of-range index clears the filter; for example, with two dates, index 2
    // picks filter_dates[1] and index 3 clears.
    if (index >= 1 && index <= filter_dates.size()) {
        proxy_model.set_date_filter(filter_dates[index - 1]);
    } else {
        proxy_model.set_date_filter(std::nullopt);
    }
}

void DataManager::typeSerialFilterChanged(int index) {
    if (index >= 1 && index <= filter_type_serials.size()) {
        proxy_model.set_type_serial_filter(filter_type_serials[index - 1]);
    } else {
        proxy_model.set_type_serial_filter(std::nullopt);
    }
}

void DataManager::generateReport() {
    // joinable stays true from start_report until finish_report joins, so a second request during
    // a report is dropped.
    if (report_thread.joinable()) {
        return;
    }
    QStringList paths;
    // Rows are taken in proxy order, so the report covers only what the current filters and sort
    // show.
    for (int row = 0; row < proxy_model.rowCount(); ++row) {
        paths.append(proxy_model.getPath(proxy_model.index(row, 0)).toString());
    }
    error_file_paths.clear();
    left_out_files.clear();
    if (paths.isEmpty()) {
        log::warning(QStringLiteral("Ошибка формирования отчета. (В таблице нет файлов)"));
        emit reportError();
        return;
    }

    // The summaries of the table's fill are reused; a file changed since is
    // read again, through the helper.
    store::ReportSelection selection;
    // Only a missing helper is handled here; any other exception leaves this slot.
    try {
        probe::IsolatedReader reader;
        selection = store::select_report_files(paths, reader);
    } catch (const probe::HelperUnavailableError& error) {
        log::failure(QStringLiteral("Ошибка формирования отчета"), error);
        emit reportError();
        return;
    }
    left_out_files = std::move(selection.left_out);
    for (const store::LeftOutFile& file : left_out_files) {
        // Left-out rows join the error paths so deleteErrorFiles can remove them.
        error_file_paths.append(file.path);
    }

    store::PreparedReport report;
    try {
        report = store::prepare_report(std::move(selection.entries), QDate::currentDate());
    } catch (const store::ReportError& error) {
        log::error(QStringLiteral("Ошибка формирования отчета. (%1)")
                       .arg(QString::fromUtf8(error.what())));
        announce_error_files();
        emit reportError();
        return;
    }

    // Reset before starting, or a cancel left over from an earlier report would stop this one at
    // once.
    report_cancel = false;
    try {
        start_report(std::move(report));
    } catch (const std::system_error& error) {
        log::error(QStringLiteral("Ошибка формирования отчета. (%1)")
                       .arg(QString::fromUtf8(error.what())));
        announce_error_files();
        emit reportError();
        return;
    }
    // Emitted after the thread exists, so reportBusy reads true.
    emit reportBusyChanged();
}

void DataManager::start_report(store::PreparedReport report) {
    // The thread owns its report and touches the manager only through report_cancel and queued
    // calls.
    report_thread = std::thread([this, report = std::move(report)] {
        // Called on the report thread; the signal is posted so it is emitted on the manager's
        // thread.
        const store::LevelsProgress progress = [this](int done, int total) {
            QMetaObject::invokeMethod(
                this, [this, done, total] { emit reportProgress(done, total); },
                Qt::QueuedConnection);
        };
        store::ReportResult result = store::write_report(report, progress, &report_cancel);
        // finish_report runs on the manager's thread once write_report has returned; the path is
        // copied out because the report stays with the thread.
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), path = report.path] { finish_report(result, path); },
            Qt::QueuedConnection);
    });
}

void DataManager::cancelReport() {
    // Only a flag; write_report decides when to stop, and the next generateReport clears it.
    report_cancel = true;
}

void DataManager::finish_report(const store::ReportResult& result, const QString& path) {
    // The thread has already posted this call, so the join returns promptly and reportBusy turns
    // false.
    report_thread.join();
    switch (result.outcome) {
        case store::ReportOutcome::Generated:
            report_path = path;
            emit reportGenerated();
            break;
        case store::ReportOutcome::Failed:
            emit reportError();
            break;
        case store::ReportOutcome::Cancelled:
            log::info(QStringLiteral("Формирование отчета отменено"));
            emit reportCancelled();
            break;
    }
    // Files whose levels could not be computed keep their line in the report
    // and are offered for deletion beside the rows left out.
    for (const QString& failed : result.levels_failed) {
        // A path may already be listed as a left-out row, so it is added only once.
        if (!error_file_paths.contains(failed)) {
            error_file_paths.append(failed);
        }
    }
    announce_error_files();
    // Last: whoever waits for the end finds the outcome announced.
    emit reportBusyChanged();
}

void DataManager::set_catalog(store::CatalogService* service) {
    catalog_service = service;
    connect(service, &store::CatalogService::progress_signal, this, [this](int done, int total) {
        // For example, 3 of 10 marks the catalogue busy and shows "Каталог: файлов 3 из 10"; 10 of
        // 10 clears busy.
        catalog_busy = done < total;
        catalog_text = QStringLiteral("Каталог: файлов %1 из %2").arg(done).arg(total);
        emit catalogChanged();
    });
    connect(service, &store::CatalogService::update_finished_signal, this,
            [this](const store::CatalogCounts& counts) {
                catalog_busy = false;
                catalog_text = counts.cancelled
                                   ? QStringLiteral("Каталог: обновление прервано")
                                   : QStringLiteral("Каталог: файлов %1").arg(counts.files);
                emit catalogChanged();
            });
    connect(service, &store::CatalogService::unavailable_signal, this,
            [this](const QString& reason) {
                catalog_busy = false;
                catalog_text = QStringLiteral("Каталог недоступен: %1").arg(reason);
                emit catalogChanged();
            });
}

void DataManager::cancelCatalog() {
    if (catalog_service != nullptr) {
        catalog_service->cancel();
    }
}

double DataManager::sampleRate() const {
    // Always the configured default rate, whatever the files record.
    return static_cast<double>(config::ConfigFile::DEFAULT_SAMPLE_RATE);
}

}  // namespace vorna::managers
