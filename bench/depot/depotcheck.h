#pragma once

#include <QString>
#include <QStringList>

namespace vorna::catalog {
class PgCatalog;
class PgConnection;
}  // namespace vorna::catalog

namespace vorna::bench {

// Checks that the bulk load wrote what PgCatalog::put writes: the rows of the
// collections at `paths` (every column of collection_keys, paths,
// collections, channels and tachometers but the ids and the time a path was
// seen) are taken, the records are read back with find(), removed and put
// again, and the rows are taken anew. Returns where they differ; empty when
// they do not.
QString check_rows_as_put(catalog::PgCatalog& catalog, catalog::PgConnection& rows,
                          const QStringList& paths);

}  // namespace vorna::bench
