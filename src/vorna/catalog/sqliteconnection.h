#pragma once

#include <QSqlDatabase>
#include <QString>

#include <filesystem>

namespace vorna::catalog {

// One open QSQLITE connection under a name of its own, closed and removed
// from Qt's registry of connections when the object goes. A connection
// belongs to the thread that opened it.
class SqliteConnection {
public:
    // Throws CatalogError when the driver is missing or the file cannot be
    // opened or created.
    explicit SqliteConnection(const std::filesystem::path& file);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    QSqlDatabase& database() { return database_; }

private:
    QString name_;
    QSqlDatabase database_;
};

}  // namespace vorna::catalog
