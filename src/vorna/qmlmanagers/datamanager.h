#pragma once

#include "datatablemodel.h"
#include "sortfiltermodel.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <exception>

namespace vorna::managers {

// The stored data table as the UI drives it: the measurement files of the
// data folder, sorted and filtered, turned into a report on the rows in
// view. Files are only read here, never written.
class DataManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* tableModel READ tableModel CONSTANT)
    Q_PROPERTY(int sortColumn READ sortColumn)
    Q_PROPERTY(QString sortOrder READ sortOrder)

public:
    static inline const QString no_info_str = datatable::TableModel::no_info_str;
    static inline const QString no_filter_str = QStringLiteral("Нет");

    explicit DataManager(QObject* parent = nullptr);

    QObject* tableModel() { return &proxy_model; }
    int sortColumn() const;
    QString sortOrder() const;

    const datatable::TableModel& table_model() const { return source_model; }
    const datatable::SortFilterModel& proxy() const { return proxy_model; }
    // The paths that failed in the latest populateTable or generateReport.
    const QStringList& error_files() const { return error_file_paths; }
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
    void generateReport();
    double sampleRate() const;

signals:
    void fileOpenError(const QVariantList& names);
    void reportGenerated();
    void reportError();

private:
    void log_load_error(const QString& path, const std::exception& error) const;

    QStringList error_file_paths;
    // First appearance order; an invalid date stands for files without one.
    QList<QDate> filter_dates;
    QList<datatable::TypeSerial> filter_type_serials;
    datatable::TableModel source_model;
    datatable::SortFilterModel proxy_model;
    QString report_path;
};

}  // namespace vorna::managers
