#pragma once

#include "fileinfo.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vorna::probe {
class IsolatedReader;
}
namespace vorna::catalog {
class Catalog;
}

namespace vorna::store {

// The *.h5 files directly in `folder`, in the order the listing gives them;
// none when the folder does not exist.
QStringList measurement_files(const QString& folder);

// What a listing of the data folder gives.
struct FolderListing {
    // The files that could be read.
    QList<FileInfo> records;
    // The files that could not be read, each logged once.
    QStringList error_paths;
};

// Reads the summary of every measurement file in `folder` through `reader`,
// or takes it from `catalog` where its record is of the file as it is now.
// A helper that cannot be started ends the listing with the files read so
// far and no file to blame (logged). Throws catalog::CatalogError when the
// catalogue cannot be read.
FolderListing list_data_folder(const QString& folder, probe::IsolatedReader& reader,
                               catalog::Catalog* catalog = nullptr);

}  // namespace vorna::store
