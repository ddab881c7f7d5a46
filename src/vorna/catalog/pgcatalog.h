#pragma once

#include "catalog.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vorna::catalog {

class PgConnection;

// What `PgCatalog::init` did, line by line, in English.
struct PgInitReport {
    int from_version = 0;  // the schema's version before
    int to_version = 0;    // and after
    bool roles_created = false;
    QStringList lines;
};

// The catalogue of a depot's fleet on a PostgreSQL server. A collection is
// known by the SHA-256 of its file's bytes and keeps every path it was seen
// under; collections and their channel rows are partitioned by the month of
// the collection's date-time. Every SQL text of the server catalogue is in
// this folder's pg*.cpp files.
class PgCatalog : public Catalog {
public:
    // Connects to `uri` ("postgresql://user@host:port/dbname"; a password
    // comes from the URI, PGPASSWORD or ~/.pgpass as libpq has it). The schema
    // must be there at this code's version (`init` makes it). Throws
    // CatalogError with the server's reason; the password never appears in it.
    static std::unique_ptr<PgCatalog> open(const QString& uri);
    // Creates the schema or brings it up to this version, and creates the
    // roles vorna_ingest and vorna_reader when the connecting role may create
    // roles. Running it again changes nothing. Throws CatalogError.
    static PgInitReport init(const QString& uri);

    ~PgCatalog() override;

    std::map<QString, FileState> states() override;
    QStringList stale_levels(const QString& levels_key) override;
    std::optional<FileRecord> find(const QString& path) override;
    std::vector<FileRecord> records() override;
    void put(const FileRecord& record) override;
    void remove(const QStringList& paths) override;
    bool add_path(const QString& sha256, const QString& path, const FileState& state) override;
    bool shared() const override { return true; }
    int count() override;
    int damaged_count() override;
    std::vector<LocomotiveRecord> locomotives() override;
    std::vector<CollectionRecord> collections(const std::optional<Locomotive>& locomotive) override;
    std::vector<LevelRow> level_rows(Metric metric, const std::optional<Locomotive>& locomotive,
                                     const std::optional<QString>& channel) override;
    SeriesEnds series_ends(Metric metric, const std::map<Locomotive, QDate>& starts, int head,
                           int tail) override;

private:
    explicit PgCatalog(std::unique_ptr<PgConnection> connection);

    std::unique_ptr<PgConnection> connection_;
};

}  // namespace vorna::catalog
