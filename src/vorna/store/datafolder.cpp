#include "datafolder.h"

#include <vorna/common/runlog.h>
#include <vorna/probe/isolatedreader.h>

#include <QDir>
#include <QDirIterator>

#include <exception>

namespace vorna::store {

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

FolderListing list_data_folder(const QString& folder, probe::IsolatedReader& reader) {
    FolderListing listing;
    for (const QString& path : measurement_files(folder)) {
        try {
            listing.records.append(FileInfo::from_summary(reader.summary(path), path));
        } catch (const probe::HelperUnavailableError& error) {
            log::failure(QStringLiteral("Ошибка загрузки файлов данных"), error);
            break;
        } catch (const std::exception& error) {
            log::error(QStringLiteral("Ошибка загрузки файла данных %1. (%2)")
                           .arg(path, QString::fromUtf8(error.what())));
            listing.error_paths.append(path);
        }
    }
    return listing;
}

}  // namespace vorna::store
