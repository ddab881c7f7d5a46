/*
 * Opens a Qt SQLite connection to one catalogue file under a name unique in the process, and
 * closes and unregisters it when destroyed. The constructor registers the name, then sets the file
 * and busy timeout, then opens; on a failure it drops its handle and the registration before
 * throwing CatalogError.
 */
#include "sqliteconnection.h"

#include "catalog.h"

#include <QSqlError>

#include <atomic>

namespace vorna::catalog {
namespace {

// Wait this long for another connection's write lock before giving up.
constexpr int BUSY_TIMEOUT_MS = 5000;

QString next_connection_name() {
    // Atomic, so catalogues opened on different threads still get distinct names: the first is
    // "vorna-catalog-1".
    static std::atomic<int> counter{0};
    return QStringLiteral("vorna-catalog-%1").arg(++counter);
}

}  // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path& file)
    : name_(next_connection_name()),
      database_(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_)) {
    if (!database_.isValid()) {
        database_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw CatalogError(
            "The Qt SQLite driver (QSQLITE) is not available; is there an application object?");
    }
    database_.setDatabaseName(QString::fromStdString(file.string()));
    // With this option a locked database is retried for up to 5000 ms instead of failing at once.
    database_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BUSY_TIMEOUT_MS));
    if (!database_.open()) {
        // Taken before the handle is dropped, since the error is read from that handle.
        const QString reason = database_.lastError().text();
        database_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw CatalogError("Cannot open the catalogue " + file.string() + ": " +
                           reason.toStdString());
    }
}

SqliteConnection::~SqliteConnection() {
    database_.close();
    // Qt removes a connection only when no QSqlDatabase refers to it.
    database_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

}  // namespace vorna::catalog
