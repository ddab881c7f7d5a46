#pragma once

#include "datatablemodel.h"
#include "sortfiltermodel.h"

#include <vorna/store/catalogservice.h>
#include <vorna/store/reportjob.h>

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace vorna::managers {

// The stored data table as the UI drives it: the measurement files of the
// data folder, sorted and filtered, turned into a report on the rows in
// view. Files are only read here, never written.
//
// A report computes the vibration levels of its files that are not cached
// yet on a thread of its own and writes the document there; its end is
// announced on the GUI thread.
class DataManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* tableModel READ tableModel CONSTANT)
    Q_PROPERTY(int sortColumn READ sortColumn)
    Q_PROPERTY(QString sortOrder READ sortOrder)
    Q_PROPERTY(bool reportBusy READ reportBusy NOTIFY reportBusyChanged)
    // Rows of the latest report's selection that could not be read and were
    // left out of it.
    Q_PROPERTY(int reportLeftOut READ reportLeftOut NOTIFY reportBusyChanged)
    // The catalogue's update in progress, and what the page says of it:
    // "Каталог: файлов N из M", or why there is no catalogue.
    Q_PROPERTY(bool catalogBusy READ catalogBusy NOTIFY catalogChanged)
    Q_PROPERTY(QString catalogText READ catalogText NOTIFY catalogChanged)

public:
    static inline const QString no_info_str = datatable::TableModel::no_info_str;
    static inline const QString no_filter_str = QStringLiteral("Нет");

    explicit DataManager(QObject* parent = nullptr);
    // Stops a report in progress and waits for its thread.
    ~DataManager() override;
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    QObject* tableModel() { return &proxy_model; }
    int sortColumn() const;
    QString sortOrder() const;
    bool reportBusy() const { return report_thread.joinable(); }
    int reportLeftOut() const { return static_cast<int>(left_out_files.size()); }
    bool catalogBusy() const { return catalog_busy; }
    const QString& catalogText() const { return catalog_text; }

    // The catalogue the table takes unchanged files' attributes from and
    // keeps up to date at every fill; without one every file is read.
    void set_catalog(store::CatalogService* service);

    const datatable::TableModel& table_model() const { return source_model; }
    const datatable::SortFilterModel& proxy() const { return proxy_model; }
    // The paths that failed in the latest populateTable or generateReport:
    // a report's rows that could not be read and files whose levels could
    // not be computed.
    const QStringList& error_files() const { return error_file_paths; }
    // The files the latest report went without.
    const std::vector<store::LeftOutFile>& report_left_out() const { return left_out_files; }
    // The file written by the latest successful generateReport.
    const QString& last_report_path() const { return report_path; }

public slots:
    void populateTable();
    void sort(int column);
    void deleteErrorFiles();
    QVariantList dateFilterList() const;
    QVariantList typeSerialFilterList() const;
    void dateFilterChanged(int index);
    void typeSerialFilterChanged(int index);
    // Starts a report on the rows in view; it ends with exactly one of
    // reportGenerated, reportError and reportCancelled. Ignored while a
    // report is in progress.
    void generateReport();
    // The report in progress stops after the channel being computed and
    // writes nothing.
    void cancelReport();
    double sampleRate() const;
    // Stops the catalogue's update after the file in work.
    void cancelCatalog();

signals:
    void fileOpenError(const QVariantList& names);
    // Vibration levels of `done` of `total` files are at hand.
    void reportProgress(int done, int total);
    void reportGenerated();
    void reportError();
    void reportCancelled();
    void reportBusyChanged();
    void catalogChanged();

private:
    // Emits fileOpenError with the names of `paths`, when there are any.
    void announce_error_files();
    // Computes the levels and writes the report on report_thread.
    void start_report(store::PreparedReport report);
    void finish_report(const store::ReportResult& result, const QString& path);

    QStringList error_file_paths;
    // First appearance order; an invalid date stands for files without one.
    QList<QDate> filter_dates;
    QList<datatable::TypeSerial> filter_type_serials;
    datatable::TableModel source_model;
    datatable::SortFilterModel proxy_model;
    QString report_path;
    std::vector<store::LeftOutFile> left_out_files;
    store::CatalogService* catalog_service = nullptr;
    // This thread's own connection, for the table's fill.
    std::unique_ptr<catalog::Catalog> table_catalog;
    bool catalog_busy = false;
    QString catalog_text;
    std::thread report_thread;
    std::atomic<bool> report_cancel{false};
};

}  // namespace vorna::managers
