/*
 * Opens the catalogue and keeps it in step with the files it describes. The address comes from a
 * process-wide override or the config file; empty means a SQLite file under the catalogue root,
 * and anything else must be a PostgreSQL address. read_file_record turns one file into a record,
 * catalogue_file stores it, and catalogued_levels returns one file's levels from the catalogue,
 * re-reading the file when the record is stale. update_catalog compares the data folder with the
 * stored states and the settings key, removes vanished files and re-catalogues new, changed or
 * stale ones, checking for cancellation between files.
 */
#include "catalogscan.h"

#include "catalogrecord.h"
#include "datafolder.h"
#include "filehash.h"

#include <vorna/analysis/fileanalysis.h>
#include <vorna/catalog/pgaddress.h>
#include <vorna/catalog/pgcatalog.h>
#include <vorna/catalog/sqlitecatalog.h>
#include <vorna/common/approot.h>
#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/hdf/filesummary.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/probe/readcache.h>

#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <chrono>
#include <exception>
#include <map>

namespace vorna::store {

namespace {

// --catalog, when given; guarded because catalogues open on many threads.
QMutex address_mutex;
// Empty optional means no override was given. Once it is set, even to an empty text, it wins over
// the config file.
std::optional<QString> address_override;

}  // namespace

void set_catalog_address(const QString& address) {
    const QMutexLocker lock(&address_mutex);
    // Trimmed, so an address of only spaces becomes empty and selects SQLite.
    address_override = address.trimmed();
}

QString catalog_address() {
    {
        // The lock covers only the override. The config file is read after it is released.
        const QMutexLocker lock(&address_mutex);
        if (address_override) {
            return *address_override;
        }
    }
    // Before the settings objects exist, the result is empty and the local SQLite catalogue is
    // used.
    return config::settings_objects_created() ? config::config_file().catalog() : QString();
}

std::unique_ptr<catalog::Catalog> open_catalog(const std::filesystem::path& root) {
    const QString address = catalog_address();
    if (address.isEmpty()) {
        return catalog::SqliteCatalog::open(root / CATALOG_FILE_NAME);
    }
    if (!catalog::is_server_address(address)) {
        // The address goes through masked_address before it is put into the message.
        throw catalog::CatalogError(
            QStringLiteral("The catalogue's address must be empty or start with postgresql://, "
                           "not %1")
                .arg(catalog::masked_address(address))
                .toStdString());
    }
    return catalog::PgCatalog::open(address);
}

std::filesystem::path catalog_root() {
    // A non-empty APP_ROOT_PATH takes precedence over application_root().
    if (!config::ConfigFile::APP_ROOT_PATH.isEmpty()) {
        return std::filesystem::path(config::ConfigFile::APP_ROOT_PATH.toStdString());
    }
    return application_root();
}

// Catches every std::exception, logs it with `purpose` and returns nullptr, so every caller must
// handle a null catalogue.
std::unique_ptr<catalog::Catalog> try_open_catalog(const QString& purpose) {
    try {
        return open_catalog(catalog_root());
    } catch (const std::exception& error) {
        log::warning(QStringLiteral("Каталог недоступен: %1. (%2)")
                         .arg(purpose, QString::fromUtf8(error.what())));
        return nullptr;
    }
}

namespace {

hdf::FileSummary read_summary(const std::filesystem::path& file) {
    hdf::HDFFile opened = hdf::HDFFile::open_file_read_only(file);
    hdf::FileSummary summary = hdf::FileSummary::read(opened);
    // Closed before returning, so the file is not held open while the summary is used.
    opened.close();
    return summary;
}

}  // namespace

catalog::FileRecord read_file_record(const QString& path, const analysis::Settings& settings,
                                     probe::IsolatedReader& reader, const std::atomic<bool>* cancel,
                                     const analysis::Progress& progress) {
    const std::filesystem::path file(path.toStdString());
    catalog::FileRecord record;
    record.path = path;
    // Taken before reading: a file rewritten meanwhile is stale at the next update.
    record.state = catalog::FileState::of(file).value_or(catalog::FileState{});
    const std::optional<probe::CachedRead> known = probe::ReadCache::find(path);
    // Only a cached read that this process wrote selects the in-process path.
    const bool written_here = known && known->written_here;
    try {
        // With a progress callback the file is also analysed in process, after the helper has
        // verified it.
        if (written_here || progress) {
            // Read here: a file this process wrote, or one whose progress is
            // shown channel by channel once a helper has read it whole.
            reader.verify(path);
            set_attributes(record, read_summary(file));
            set_levels(record, analysis::analyze_file(file, settings, progress, cancel), settings);
        } else {
            // The helper reads the file once and computes its levels there.
            probe::IsolatedReader::Levels read = reader.levels(path, settings);
            set_attributes(record, read.summary);
            set_levels(record, read.levels, settings);
        }
    } catch (const probe::HelperUnavailableError&) {
        // A missing helper or a cancellation propagates to the caller instead of being stored as a
        // damaged file.
        throw;
    } catch (const analysis::AnalysisCancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Any other failure marks the record damaged. Its levels and rows are dropped, but
        // attributes already set by set_attributes stay, readable included.
        record.damaged = QString::fromUtf8(error.what());
        record.levels.reset();
        record.channels.clear();
        record.tachometers.clear();
    }
    return record;
}

catalog::FileRecord catalogue_file(catalog::Catalog& catalog, const QString& path,
                                   const analysis::Settings& settings,
                                   probe::IsolatedReader& reader, const std::atomic<bool>* cancel,
                                   const analysis::Progress& progress) {
    catalog::FileRecord record = read_file_record(path, settings, reader, cancel, progress);
    // A shared catalogue knows a collection by its bytes.
    if (catalog.shared() && !record.sha256) {
        record.sha256 = file_sha256(std::filesystem::path(path.toStdString()));
    }
    // Damaged records are stored too, so a broken file is not re-read until its state changes.
    catalog.put(record);
    return record;
}

analysis::FileLevels catalogued_levels(catalog::Catalog* catalog, const QString& path,
                                       const analysis::Settings& settings,
                                       probe::IsolatedReader& reader,
                                       const std::atomic<bool>* cancel,
                                       const analysis::Progress& progress) {
    const std::filesystem::path file(path.toStdString());
    // Without a catalogue, the file is verified and then analysed directly. A StoredFileError is
    // rethrown as AnalysisError so callers handle only analysis errors.
    if (catalog == nullptr) {
        try {
            reader.verify(path);
        } catch (const probe::StoredFileError& error) {
            throw analysis::AnalysisError(error.what());
        }
        return analysis::analyze_file(file, settings, progress, cancel);
    }
    std::optional<catalog::FileRecord> record = catalog->find(path);
    // A stored record is current when its file state still matches and either it is damaged or its
    // levels were made under the same settings. A damaged record therefore stays current under any
    // settings.
    const bool current = record && record->state == catalog::FileState::of(file) &&
                         (record->damaged || record->levels == levels_settings(settings));
    if (!current) {
        record = catalogue_file(*catalog, path, settings, reader, cancel, progress);
    }
    // Both a stored damage and a damage found by the re-read surface here as AnalysisError with
    // the stored message.
    if (record->damaged) {
        throw analysis::AnalysisError(record->damaged->toStdString());
    }
    return levels_of(*record);
}

CatalogCounts update_catalog(catalog::Catalog& catalog, const QString& folder,
                             const analysis::Settings& settings, probe::IsolatedReader& reader,
                             const CatalogProgress& progress, const std::atomic<bool>* cancel) {
    const auto started = std::chrono::steady_clock::now();
    CatalogCounts counts;
    // A depot's catalogue holds every locomotive's files: one machine's data
    // folder is not its truth, and dropping what that folder lacks would
    // empty it. The ingester feeds it.
    if (catalog.shared()) {
        counts.files = catalog.count();
        counts.damaged = catalog.damaged_count();
        counts.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return counts;
    }
    const QFileInfo folder_info(folder);
    // The folder must be a readable directory that can be listed, otherwise DataFolderError is
    // thrown before the catalogue is touched.
    if (!folder_info.isDir() || !folder_info.isReadable() || !folder_info.isExecutable()) {
        throw DataFolderError(
            QStringLiteral("Папка данных %1 недоступна").arg(folder).toStdString());
    }

    std::map<QString, catalog::FileState> known = catalog.states();
    const QString key = levels_settings(settings).key;

    // What is to be read: new, changed, or analysed under other settings.
    const QStringList listed = measurement_files(folder);
    // Paths whose stored levels carry a different settings key are re-read even when the file
    // itself is unchanged.
    const QStringList stale = catalog.stale_levels(levels_settings(settings).key);
    const QSet<QString> stale_set(stale.begin(), stale.end());
    QStringList work;
    QSet<QString> added;
    for (const QString& path : listed) {
        const auto record = known.find(path);
        // Paths missing from the catalogue are queued and remembered as added for the counts.
        if (record == known.end()) {
            work.append(path);
            added.insert(path);
            continue;
        }
        const std::optional<catalog::FileState> state =
            catalog::FileState::of(std::filesystem::path(path.toStdString()));
        // A file whose state cannot be read counts as changed and is queued.
        if (!state || record->second != *state || stale_set.contains(path)) {
            work.append(path);
        }
        // Each listed path is erased from the map, so whatever remains afterwards was not found in
        // the folder.
        known.erase(record);
    }

    // Whatever is left was not listed: the file is gone.
    QStringList gone;
    for (const auto& [path, state] : known) {
        gone.append(path);
    }
    if (!gone.isEmpty()) {
        catalog.remove(gone);
        counts.removed = static_cast<int>(gone.size());
    }

    const int total = static_cast<int>(work.size());
    // The first progress call (0 of total) happens only when there is work.
    if (progress && total > 0) {
        progress(0, total);
    }
    for (int done = 0; done < total; ++done) {
        // Cancellation is checked before each file and also passed down, so a file can stop
        // mid-analysis. The interrupted file is counted in neither added nor updated.
        if (cancel != nullptr && cancel->load()) {
            counts.cancelled = true;
            break;
        }
        const QString& path = work[done];
        try {
            catalogue_file(catalog, path, settings, reader, cancel);
        } catch (const analysis::AnalysisCancelled&) {
            counts.cancelled = true;
            break;
        }
        // Damaged files are counted too, because catalogue_file stores them without throwing.
        ++(added.contains(path) ? counts.added : counts.updated);
        if (progress) {
            progress(done + 1, total);
        }
    }

    // Totals come from the catalogue after the run, so they include files left untouched.
    counts.files = catalog.count();
    counts.damaged = catalog.damaged_count();
    counts.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    log::info(QStringLiteral("Каталог: файлов %1, добавлено %2, обновлено %3, удалено %4, "
                             "поврежденных %5%6")
                  .arg(counts.files)
                  .arg(counts.added)
                  .arg(counts.updated)
                  .arg(counts.removed)
                  .arg(counts.damaged)
                  .arg(counts.cancelled ? QStringLiteral(" (прервано)") : QString()));
    return counts;
}

}  // namespace vorna::store
