#include "datamanager.h"

#include "reportdata.h"

#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/utils/report.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <vector>

namespace vorna::managers {

using datatable::FileInfo;
using datatable::ReportEntry;
using datatable::TypeSerial;

namespace {

QString type_serial_text(const TypeSerial& type_serial) {
    return QStringLiteral("%1 %2").arg(type_serial.first.value_or(DataManager::no_info_str),
                                       type_serial.second.value_or(DataManager::no_info_str));
}

// The *.h5 files directly in `folder`, in the order the listing gives them;
// none when the folder does not exist.
QStringList measurement_files(const QString& folder) {
    QStringList paths;
    // Case-sensitive as Linux names are; hidden files are left out as a shell
    // glob leaves them out.
    QDirIterator it(folder, {QStringLiteral("*.h5")}, QDir::Files | QDir::CaseSensitive);
    while (it.hasNext()) {
        paths.append(it.next());
    }
    return paths;
}

}  // namespace

DataManager::DataManager(QObject* parent) : QObject(parent) {
    proxy_model.setSourceModel(&source_model);
    proxy_model.sort(0, Qt::DescendingOrder);
}

int DataManager::sortColumn() const {
    return proxy_model.sortColumn();
}

QString DataManager::sortOrder() const {
    return proxy_model.sortOrder() == Qt::AscendingOrder ? QStringLiteral("ascending")
                                                         : QStringLiteral("descending");
}

void DataManager::log_load_error(const QString& path, const std::exception& error) const {
    log::error(QStringLiteral("Ошибка загрузки файла данных %1. (%2)")
                   .arg(path, QString::fromUtf8(error.what())));
}

void DataManager::populateTable() {
    error_file_paths.clear();
    QList<FileInfo> records;
    // One helper reads every file that is not known yet.
    probe::IsolatedReader reader;
    for (const QString& path : measurement_files(config::config_file().data_path())) {
        try {
            records.append(FileInfo::from_summary(reader.summary(path), path));
        } catch (const probe::HelperUnavailableError& error) {
            // No file is to blame: none is offered for deletion.
            log::failure(QStringLiteral("Ошибка загрузки файлов данных"), error);
            break;
        } catch (const std::exception& error) {
            log_load_error(path, error);
            error_file_paths.append(path);
        }
    }
    if (!error_file_paths.isEmpty()) {
        QVariantList names;
        for (const QString& path : error_file_paths) {
            names.append(QFileInfo(path).fileName());
        }
        emit fileOpenError(names);
    }

    proxy_model.clear_filters();
    filter_dates.clear();
    filter_type_serials.clear();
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
    source_model.reset_data(std::move(records));
}

void DataManager::sort(int column) {
    Qt::SortOrder order = Qt::DescendingOrder;
    if (column == proxy_model.sortColumn()) {
        order = proxy_model.sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                              : Qt::AscendingOrder;
    }
    proxy_model.sort(column, order);
}

void DataManager::deleteErrorFiles() {
    for (const QString& path : error_file_paths) {
        QFile::remove(path);
    }
}

QVariantList DataManager::dateFilterList() const {
    QVariantList list{no_filter_str};
    for (const QDate& date : filter_dates) {
        list.append(date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : no_info_str);
    }
    return list;
}

QVariantList DataManager::typeSerialFilterList() const {
    QVariantList list{no_filter_str};
    for (const TypeSerial& type_serial : filter_type_serials) {
        list.append(type_serial_text(type_serial));
    }
    return list;
}

void DataManager::dateFilterChanged(int index) {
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
    QStringList paths;
    for (int row = 0; row < proxy_model.rowCount(); ++row) {
        paths.append(proxy_model.getPath(proxy_model.index(row, 0)).toString());
    }
    error_file_paths.clear();
    if (paths.isEmpty()) {
        log::warning(QStringLiteral("Ошибка формирования отчета. (В таблице нет файлов)"));
        emit reportError();
        return;
    }

    // The summaries of the table's fill are reused; a file changed since is
    // read again, through the helper.
    std::vector<ReportEntry> entries;
    entries.reserve(static_cast<std::size_t>(paths.size()));
    probe::IsolatedReader reader;
    for (const QString& path : paths) {
        try {
            entries.push_back(ReportEntry::from_summary(reader.summary(path), path));
        } catch (const probe::HelperUnavailableError& error) {
            log::failure(QStringLiteral("Ошибка формирования отчета"), error);
            emit reportError();
            return;
        } catch (const std::exception& error) {
            log_load_error(path, error);
            error_file_paths.append(path);
            emit reportError();
            return;
        }
    }

    const config::ConfigFile& settings = config::config_file();
    try {
        const datatable::ReportContent content = datatable::make_report_content(
            std::move(entries), config::report_file(), QDate::currentDate());
        const QString path = QDir(settings.reports_path()).filePath(content.file_name);
        utils::generate_report(content.fields, content.rows, path);
        report_path = path;
    } catch (const std::exception& error) {
        log::error(QStringLiteral("Ошибка формирования отчета. (%1)")
                       .arg(QString::fromUtf8(error.what())));
        emit reportError();
        return;
    }
    emit reportGenerated();
}

double DataManager::sampleRate() const {
    return static_cast<double>(config::ConfigFile::DEFAULT_SAMPLE_RATE);
}

}  // namespace vorna::managers
