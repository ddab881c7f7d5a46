#pragma once

#include <vorna/analysis/fileanalysis.h>
#include <vorna/analysis/settings.h>
#include <vorna/catalog/catalog.h>

#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vorna::probe {
class IsolatedReader;
}

// Keeping the catalogue in step with the data folder.
namespace vorna::store {

// The data folder cannot be listed; what() says why.
class DataFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The catalogue's file in the application root.
inline constexpr const char* CATALOG_FILE_NAME = "catalog.sqlite";

// Where the process keeps its catalogue: empty for the embedded
// catalog.sqlite in the application root, else a PostgreSQL connection URI.
// Set once at start-up (vorna-cli's --catalog); until then config.toml's
// `catalog` holds.
void set_catalog_address(const QString& address);
QString catalog_address();

// The catalogue the process uses (see catalog_address()): the server's, or
// the one of the application root `root` (catalog.sqlite), made or rebuilt
// as needed. Throws catalog::CatalogError when it cannot be had.
std::unique_ptr<catalog::Catalog> open_catalog(const std::filesystem::path& root);

// The root the application's catalogue lives in: the one start-up set, or
// the default application root before any start-up ran.
std::filesystem::path catalog_root();

// The application's catalogue for the calling thread, or nothing (logged
// with `purpose`) when it cannot be had.
std::unique_ptr<catalog::Catalog> try_open_catalog(const QString& purpose);

// What one update did, and the catalogue after it.
struct CatalogCounts {
    int files = 0;    // records after the update, damaged ones included
    int damaged = 0;  // damaged records after the update
    int added = 0;
    int updated = 0;
    int removed = 0;
    double seconds = 0.0;
    bool cancelled = false;
};

// Called after each file examined: (files done, files to examine).
using CatalogProgress = std::function<void(int done, int total)>;

// The record of the file at `path` in its present state, read and analysed
// as catalogue_file() does, without putting it (the ingester first checks
// that the file did not change meanwhile). Throws like catalogue_file()
// except catalog::CatalogError.
catalog::FileRecord read_file_record(const QString& path, const analysis::Settings& settings,
                                     probe::IsolatedReader& reader,
                                     const std::atomic<bool>* cancel = nullptr,
                                     const analysis::Progress& progress = {});

// Reads and analyses the file at `path` in its present state and puts its
// record: a file that cannot be read or analysed gets a damaged record with
// the reason. Throws probe::HelperUnavailableError (no file to blame),
// analysis::AnalysisCancelled and catalog::CatalogError.
catalog::FileRecord catalogue_file(catalog::Catalog& catalog, const QString& path,
                                   const analysis::Settings& settings,
                                   probe::IsolatedReader& reader,
                                   const std::atomic<bool>* cancel = nullptr,
                                   const analysis::Progress& progress = {});

// The levels of the file at `path` under `settings`: from its record when
// that is current, else computed now and catalogued. Without a catalogue they
// are computed (after a helper has read the file whole). Throws
// analysis::AnalysisError for a file that cannot be read or analysed (the
// reason of its damaged record), analysis::AnalysisCancelled,
// probe::HelperUnavailableError and catalog::CatalogError.
analysis::FileLevels catalogued_levels(catalog::Catalog* catalog, const QString& path,
                                       const analysis::Settings& settings,
                                       probe::IsolatedReader& reader,
                                       const std::atomic<bool>* cancel = nullptr,
                                       const analysis::Progress& progress = {});

// Brings `catalog` into step with the measurement files in `folder`: every
// file that is new, changed, or whose levels were computed under other
// settings is catalogued again, and the records of files no longer there are
// dropped. `cancel` stops it between files (counts so far, cancelled set).
// A shared catalogue is left as it is (only its counts are read): the
// ingester feeds it.
// Throws DataFolderError when the folder cannot be listed (its records are
// kept), probe::HelperUnavailableError and catalog::CatalogError.
CatalogCounts update_catalog(catalog::Catalog& catalog, const QString& folder,
                             const analysis::Settings& settings, probe::IsolatedReader& reader,
                             const CatalogProgress& progress = {},
                             const std::atomic<bool>* cancel = nullptr);

}  // namespace vorna::store
