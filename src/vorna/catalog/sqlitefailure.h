#pragma once

#include "catalog.h"

#include <QString>

class QSqlError;
class QSqlQuery;

namespace vorna::catalog {

// A statement or the connection failed; what() gives SQLite's own words and
// the start of the statement.
class SqliteFailure : public CatalogError {
public:
    SqliteFailure(const QSqlError& error, const QString& sql);

    // SQLite's primary result code; 0 when the failure came from the driver.
    int code() const { return code_; }
    // While opening: the file itself is unusable (not a database, malformed,
    // or a schema the statements do not fit), unlike a locked, read-only or
    // full disk, which is no damage.
    bool is_damage() const;

private:
    int code_;
};

// Moves to the next row of a query; throws SqliteFailure when that failed.
bool next_row(QSqlQuery& query);

}  // namespace vorna::catalog
