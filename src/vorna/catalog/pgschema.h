#pragma once

#include "pgcatalog.h"

namespace vorna::catalog {

class PgConnection;

// The schema's version in the database: 0 when there is none.
int pg_schema_version(PgConnection& connection);
// The version this code reads and writes.
int pg_current_schema_version();
// Creates or upgrades the schema, and the roles when the connecting role
// may create them.
PgInitReport pg_init_schema(PgConnection& connection);

}  // namespace vorna::catalog
