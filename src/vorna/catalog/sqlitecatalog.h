#pragma once

#include "catalog.h"
#include "sqliteconnection.h"

#include <QSqlQuery>

#include <filesystem>
#include <memory>

namespace vorna::catalog {

// The catalogue in an embedded SQLite file (write-ahead log, so that readers
// on other connections never wait for a writer). Every SQL text of the
// catalogue on SQLite is in sqlitecatalog.cpp.
class SqliteCatalog : public Catalog {
public:
    // Opens the catalogue in `file`, making it, or bringing an older one up to
    // this version. A file that is not a usable catalogue is moved aside as
    // "{file name}.damaged-{yyMMdd_HHmmss}" and a fresh one made: the
    // measurement files refill it. Throws CatalogError when the file cannot be
    // opened or made (that is no damage: nothing is moved), or was made by a
    // newer version.
    static std::unique_ptr<SqliteCatalog> open(const std::filesystem::path& file);

    std::map<QString, FileState> states() override;
    QStringList stale_levels(const QString& levels_key) override;
    std::optional<FileRecord> find(const QString& path) override;
    std::vector<FileRecord> records() override;
    void put(const FileRecord& record) override;
    void remove(const QStringList& paths) override;
    bool add_path(const QString& sha256, const QString& path, const FileState& state) override;
    bool shared() const override { return false; }
    int count() override;
    int damaged_count() override;
    std::vector<LocomotiveRecord> locomotives() override;
    std::vector<CollectionRecord> collections(const std::optional<Locomotive>& locomotive) override;
    std::vector<LevelRow> level_rows(Metric metric, const std::optional<Locomotive>& locomotive,
                                     const std::optional<QString>& channel) override;
    SeriesEnds series_ends(Metric metric, const std::map<Locomotive, QDate>& starts, int head,
                           int tail) override;

private:
    explicit SqliteCatalog(const std::filesystem::path& file);

    QSqlQuery prepare(const QString& sql);
    void exec(QSqlQuery& query);
    void exec(const QString& sql);
    QVariant single_value(const QString& sql);
    void check_integrity();
    // PRAGMA user_version; throws CatalogError above the one this code knows.
    int schema_version();
    void migrate();
    // The tables have the columns of schema `version`.
    void check_schema(int version);
    void begin();
    void commit();
    void rollback() noexcept;

    // Declared first, destroyed last: Qt removes a connection only after all
    // its queries are gone.
    SqliteConnection connection_;
    // Statements of put() and remove(), prepared once: a catalogue is refilled
    // by thousands of put() calls.
    QSqlQuery upsert_file_;
    QSqlQuery delete_channels_;
    QSqlQuery delete_tachometers_;
    QSqlQuery insert_channel_;
    QSqlQuery insert_tachometer_;
    QSqlQuery delete_file_;
};

}  // namespace vorna::catalog
