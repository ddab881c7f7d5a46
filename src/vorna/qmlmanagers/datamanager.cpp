#include "datamanager.h"

#include "reportdata.h"

#include <vorna/analysis/levelscache.h>
#include <vorna/common/runlog.h>
#include <vorna/config/analysisfile.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/probe/readcache.h>
#include <vorna/utils/report.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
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

DataManager::~DataManager() {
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

void DataManager::log_load_error(const QString& path, const std::exception& error) const {
    log::error(QStringLiteral("Ошибка загрузки файла данных %1. (%2)")
                   .arg(path, QString::fromUtf8(error.what())));
}

void DataManager::announce_error_files() {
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
    announce_error_files();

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
    if (report_thread.joinable()) {
        return;
    }
    QStringList paths;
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
    // read again, through the helper. A row that cannot be read costs only
    // itself: it is left out and becomes an error file.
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
            const QString reason = QString::fromUtf8(error.what());
            log::warning(QStringLiteral("Файл %1 не включен в отчет: %2")
                             .arg(QFileInfo(path).fileName(), reason));
            // The next fill of the table lists it as an error file too.
            probe::ReadCache::store(path, probe::CachedRead{std::nullopt, false, false, reason});
            left_out_files.push_back({path, reason});
            error_file_paths.append(path);
        }
    }
    if (entries.empty()) {
        log::error(QStringLiteral(
            "Ошибка формирования отчета. (Ни один файл отчета не удалось прочитать)"));
        announce_error_files();
        emit reportError();
        return;
    }

    datatable::ReportContent content;
    QString path;
    analysis::Settings settings;
    try {
        content = datatable::make_report_content(std::move(entries), config::report_file(),
                                                 QDate::currentDate());
        path = QDir(config::config_file().reports_path()).filePath(content.file_name);
        settings = config::analysis_file().settings();
    } catch (const std::exception& error) {
        log::error(QStringLiteral("Ошибка формирования отчета. (%1)")
                       .arg(QString::fromUtf8(error.what())));
        announce_error_files();
        emit reportError();
        return;
    }

    report_cancel = false;
    levels_failed_paths.clear();
    try {
        start_report(std::move(content), path, settings);
    } catch (const std::system_error& error) {
        log::error(QStringLiteral("Ошибка формирования отчета. (%1)")
                       .arg(QString::fromUtf8(error.what())));
        announce_error_files();
        emit reportError();
        return;
    }
    emit reportBusyChanged();
}

void DataManager::start_report(datatable::ReportContent content, const QString& path,
                               const analysis::Settings& settings) {
    report_thread = std::thread([this, content = std::move(content), path, settings] {
        // Samples are read in this process only after a helper has read the
        // whole file without crashing; levels already computed need neither.
        probe::IsolatedReader verifier;
        const datatable::LevelsSource source = [&](const QString& file) {
            const std::filesystem::path file_path(file.toStdString());
            analysis::LevelsCache& cache = analysis::LevelsCache::shared();
            if (std::optional<analysis::FileLevels> cached = cache.find(file_path, settings)) {
                return std::move(*cached);
            }
            verifier.verify(file);
            return cache.levels(file_path, settings, {}, &report_cancel);
        };
        const datatable::LevelsProgress progress = [this](int done, int total) {
            QMetaObject::invokeMethod(
                this, [this, done, total] { emit reportProgress(done, total); },
                Qt::QueuedConnection);
        };
        const std::optional<utils::ReportLevels> levels = datatable::collect_report_levels(
            content.entries, settings.unit, source, progress, &report_cancel, &levels_failed_paths);

        ReportOutcome outcome = ReportOutcome::Cancelled;
        if (levels) {
            try {
                utils::generate_report(content.fields, content.rows, path, levels);
                outcome = ReportOutcome::Generated;
            } catch (const std::exception& error) {
                log::error(QStringLiteral("Ошибка формирования отчета. (%1)")
                               .arg(QString::fromUtf8(error.what())));
                outcome = ReportOutcome::Failed;
            }
        }
        QMetaObject::invokeMethod(
            this, [this, outcome, path] { finish_report(outcome, path); }, Qt::QueuedConnection);
    });
}

void DataManager::cancelReport() {
    report_cancel = true;
}

void DataManager::finish_report(ReportOutcome outcome, const QString& path) {
    report_thread.join();
    switch (outcome) {
        case ReportOutcome::Generated:
            report_path = path;
            emit reportGenerated();
            break;
        case ReportOutcome::Failed:
            emit reportError();
            break;
        case ReportOutcome::Cancelled:
            log::info(QStringLiteral("Формирование отчета отменено"));
            emit reportCancelled();
            break;
    }
    // Files whose levels could not be computed keep their line in the report
    // and are offered for deletion beside the rows left out.
    for (const QString& failed : levels_failed_paths) {
        if (!error_file_paths.contains(failed)) {
            error_file_paths.append(failed);
        }
    }
    announce_error_files();
    // Last: whoever waits for the end finds the outcome announced.
    emit reportBusyChanged();
}

double DataManager::sampleRate() const {
    return static_cast<double>(config::ConfigFile::DEFAULT_SAMPLE_RATE);
}

}  // namespace vorna::managers
