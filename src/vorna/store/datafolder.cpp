#include "datafolder.h"

#include "catalogrecord.h"

#include <vorna/catalog/catalog.h>
#include <vorna/common/runlog.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/probe/readcache.h>

#include <QDir>
#include <QDirIterator>

#include <exception>
#include <filesystem>
#include <map>
#include <optional>

namespace vorna::store {
namespace {

// A verdict this process has reached since the record was made (a report
// that could not read the file) outweighs the record.
bool has_verdict(const QString& path) {
    const std::optional<probe::CachedRead> cached = probe::ReadCache::find(path);
    return cached && cached->error;
}

}  // namespace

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

FolderListing list_data_folder(const QString& folder, probe::IsolatedReader& reader,
                               catalog::Catalog* catalog) {
    std::map<QString, catalog::FileRecord> known;
    if (catalog != nullptr) {
        for (catalog::FileRecord& record : catalog->records()) {
            known.emplace(record.path, std::move(record));
        }
    }
    FolderListing listing;
    for (const QString& path : measurement_files(folder)) {
        const auto record = known.find(path);
        if (record != known.end() && record->second.readable &&
            catalog::FileState::of(std::filesystem::path(path.toStdString())) ==
                record->second.state &&
            !has_verdict(path)) {
            const hdf::FileSummary summary = summary_of(record->second);
            // Whoever reads the file next in this process finds its summary.
            probe::ReadCache::store(path, probe::CachedRead{summary, false, false, std::nullopt});
            listing.records.append(FileInfo::from_summary(summary, path));
            continue;
        }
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
