#include "sqlitefailure.h"

#include <QSqlError>
#include <QSqlQuery>

namespace vorna::catalog {
namespace {

// SQLite's primary result codes (sqlite3.h); the driver reports them as text.
constexpr int SQLITE_ERROR_CODE = 1;  // an SQL error, "no such table"
constexpr int SQLITE_CORRUPT_CODE = 11;
constexpr int SQLITE_NOTADB_CODE = 26;

std::string describe(const QSqlError& error, const QString& sql) {
    constexpr qsizetype SHOWN = 60;
    const QString what = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
    const QString statement = sql.size() > SHOWN ? sql.left(SHOWN) + QStringLiteral("…") : sql;
    return (what + QStringLiteral(" (") + statement + u')').toStdString();
}

}  // namespace

SqliteFailure::SqliteFailure(const QSqlError& error, const QString& sql)
    // Extended result codes carry the primary one in their low byte.
    : CatalogError(describe(error, sql)), code_(error.nativeErrorCode().toInt() & 0xff) {}

bool SqliteFailure::is_damage() const {
    return code_ == SQLITE_ERROR_CODE || code_ == SQLITE_CORRUPT_CODE ||
           code_ == SQLITE_NOTADB_CODE;
}

bool next_row(QSqlQuery& query) {
    if (query.next()) {
        return true;
    }
    if (query.lastError().isValid()) {
        throw SqliteFailure(query.lastError(), query.lastQuery());
    }
    return false;
}

}  // namespace vorna::catalog
