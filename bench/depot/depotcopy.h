#pragma once

#include <vorna/catalog/catalog.h>

namespace vorna::catalog {
class PgConnection;
class PgCatalog;
}  // namespace vorna::catalog

namespace vorna::bench {

// Puts every record of the server catalogue `from` (read through `rows`, a
// connection to the same database) into `to` through Catalog::put, one
// transaction each, as cataloguing writes them. The records come from
// PgCatalog::records(), their channel and tachometer rows from two plain
// queries rather than a find() per record. Returns the records put.
int copy_catalogue(catalog::PgCatalog& from, catalog::PgConnection& rows, catalog::Catalog& to);

}  // namespace vorna::bench
