#include "pgcatalog.h"

#include "pgconnection.h"
#include "pgschema.h"
#include "pgstatements.h"
#include "recordrows.h"
#include "sqlvalues.h"

#include <QSqlError>

#include <string>

namespace vorna::catalog {
namespace {

using namespace sql_values;
using namespace pg_statements;
using namespace record_rows;

// Runs `work`, saying what was being done in its failure; the kind of
// failure stays.
template <typename Work>
void with_context(const std::string& doing, Work&& work) {
    try {
        work();
    } catch (const CatalogUnreachable& e) {
        throw CatalogUnreachable(doing + ": " + e.what());
    } catch (const CatalogError& e) {
        throw CatalogError(doing + ": " + e.what());
    }
}

// The month partition key of a record: its date-time's own wall clock, or
// -infinity (the default partition) without one.
QVariant taken_of(const FileRecord& record) {
    if (!record.date_time || !record.date_time->isValid()) {
        return QStringLiteral("-infinity");
    }
    return record.date_time->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::optional<QString> month_of(const FileRecord& record) {
    if (!record.date_time || !record.date_time->isValid()) {
        return std::nullopt;
    }
    return record.date_time->toString(QStringLiteral("yyyy-MM-01"));
}

// A row of SELECT_RECORD_COLUMNS; `id` and `taken` receive the collection's key.
FileRecord read_record_row(const QSqlQuery& query, qint64& id, QVariant& taken) {
    Columns columns(query);
    FileRecord record;
    id = columns.next().toLongLong();
    taken = columns.next();
    record.path = to_text(columns.next());
    record.state.size = columns.next().toLongLong();
    record.state.mtime_ns = columns.next().toLongLong();
    record.state.inode = to_uint64(columns.next());
    record.sha256 = to_optional_text(columns.next());
    read_attributes(columns, record);
    return record;
}

}  // namespace

PgCatalog::PgCatalog(std::unique_ptr<PgConnection> connection)
    : connection_(std::move(connection)) {}

PgCatalog::~PgCatalog() = default;

std::unique_ptr<PgCatalog> PgCatalog::open(const QString& uri) {
    auto connection = std::make_unique<PgConnection>(uri);
    const int version = pg_schema_version(*connection);
    if (version != pg_current_schema_version()) {
        throw CatalogError(
            (version == 0
                 ? QStringLiteral("%1 has no catalogue yet: run vorna-cli --catalog URI catalog "
                                  "--init")
                       .arg(connection->address())
             : version < pg_current_schema_version()
                 ? QStringLiteral("the catalogue at %1 is version %2, older than this program's "
                                  "%3: run vorna-cli --catalog URI catalog --init")
                       .arg(connection->address())
                       .arg(version)
                       .arg(pg_current_schema_version())
                 : QStringLiteral("the catalogue at %1 is version %2, newer than this program's "
                                  "%3: update the program")
                       .arg(connection->address())
                       .arg(version)
                       .arg(pg_current_schema_version()))
                .toStdString());
    }
    // The catalogue's reads either take one locomotive (a few hundred rows,
    // where starting parallel workers costs more than they save: 30 ms
    // against 6 ms for a channel's trend over 25 months) or hand every row of
    // the fleet to the client (where workers only add a Gather); and JIT,
    // compiling their expressions once per month partition, made the fleet's
    // locomotives take 4.3 s instead of 0.16 s over 25 months.
    connection->exec(QStringLiteral("SET jit = off"));
    connection->exec(QStringLiteral("SET max_parallel_workers_per_gather = 0"));
    return std::unique_ptr<PgCatalog>(new PgCatalog(std::move(connection)));
}

PgInitReport PgCatalog::init(const QString& uri) {
    PgConnection connection(uri);
    return pg_init_schema(connection);
}

// --- Reading ----------------------------------------------------------------

std::map<QString, FileState> PgCatalog::states() {
    QSqlQuery query = connection_->prepare(SELECT_STATES);
    connection_->exec(query);
    std::map<QString, FileState> states;
    while (query.next()) {
        Columns columns(query);
        FileState& state = states[to_text(columns.next())];
        state.size = columns.next().toLongLong();
        state.mtime_ns = columns.next().toLongLong();
        state.inode = to_uint64(columns.next());
    }
    return states;
}

QStringList PgCatalog::stale_levels(const QString& levels_key) {
    QSqlQuery query = connection_->prepare(SELECT_STALE_LEVELS);
    query.bindValue(0, from_text(levels_key));
    connection_->exec(query);
    QStringList paths;
    while (query.next()) {
        paths << to_text(query.value(0));
    }
    return paths;
}

std::optional<FileRecord> PgCatalog::find(const QString& path) {
    QSqlQuery file = connection_->prepare(SELECT_RECORD);
    file.bindValue(0, from_text(path));
    connection_->exec(file);
    if (!file.next()) {
        return std::nullopt;
    }
    qint64 id = 0;
    QVariant taken;
    FileRecord record = read_record_row(file, id, taken);

    QSqlQuery channels = connection_->prepare(SELECT_CHANNELS);
    bind_all(channels, {id, taken});
    connection_->exec(channels);
    while (channels.next()) {
        Columns columns(channels);
        record.channels.push_back(read_channel(columns));
    }
    QSqlQuery tachometers = connection_->prepare(SELECT_TACHOMETERS);
    tachometers.bindValue(0, id);
    connection_->exec(tachometers);
    while (tachometers.next()) {
        Columns columns(tachometers);
        record.tachometers.push_back(read_tachometer(columns));
    }
    return record;
}

std::vector<FileRecord> PgCatalog::records() {
    QSqlQuery query = connection_->prepare(SELECT_RECORDS);
    connection_->exec(query);
    std::vector<FileRecord> records;
    while (query.next()) {
        qint64 id = 0;
        QVariant taken;
        records.push_back(read_record_row(query, id, taken));
    }
    return records;
}

int PgCatalog::count() {
    return connection_->single_value(COUNT_COLLECTIONS).toInt();
}

int PgCatalog::damaged_count() {
    return connection_->single_value(COUNT_DAMAGED).toInt();
}

// --- Writing ----------------------------------------------------------------

namespace {

// Points `path` at collection `id`, dropping the collection it named before
// when no other path names that one any more: its bytes are gone.
void attach_path(PgConnection& connection, const QString& path, const FileState& state, qint64 id) {
    QSqlQuery& old = connection.prepared(SELECT_PATH_FOR_UPDATE);
    old.bindValue(0, from_text(path));
    connection.exec(old);
    // -1: the path is new (identities start at 1).
    const qint64 previous = old.next() ? old.value(0).toLongLong() : -1;
    old.finish();

    QSqlQuery& upsert = connection.prepared(UPSERT_PATH);
    bind_all(upsert, {from_text(path), id, QVariant(static_cast<qint64>(state.size)),
                      QVariant(static_cast<qint64>(state.mtime_ns)), from_uint64(state.inode)});
    connection.exec(upsert);
    if (previous >= 0 && previous != id) {
        QSqlQuery& orphan = connection.prepared(DELETE_ORPHAN);
        orphan.bindValue(0, previous);
        connection.exec(orphan);
    }
}

}  // namespace

void PgCatalog::put(const FileRecord& record) {
    if (!record.sha256 || record.sha256->isEmpty()) {
        throw CatalogError("Cannot store " + record.path.toStdString() +
                           " in the catalogue: its SHA-256 was not computed");
    }
    with_context("Cannot store " + record.path.toStdString() + " in the catalogue", [&] {
        in_transaction(*connection_, [&] {
            const QVariant taken = taken_of(record);
            if (const std::optional<QString> month = month_of(record)) {
                QSqlQuery& partitions = connection_->prepared(ENSURE_MONTH);
                partitions.bindValue(0, *month);
                connection_->exec(partitions);
            }
            QSqlQuery& key = connection_->prepared(UPSERT_KEY);
            bind_all(key, {from_text(*record.sha256), taken, from_text(record.path)});
            connection_->exec(key);
            if (!key.next()) {
                throw CatalogError("the catalogue returned no collection id");
            }
            const qint64 id = key.value(0).toLongLong();
            key.finish();

            // The record is replaced whole: its rows may sit in another
            // month's partition when its date-time was read differently.
            for (const QString& sql :
                 {DELETE_SERIES_POINTS, DELETE_COLLECTION, DELETE_CHANNELS, DELETE_TACHOMETERS}) {
                QSqlQuery& drop = connection_->prepared(sql);
                drop.bindValue(0, id);
                connection_->exec(drop);
            }
            QSqlQuery& insert = connection_->prepared(INSERT_COLLECTION);
            bind_all(insert, {id, taken});
            bind_all(insert, attribute_values(record), 2);
            connection_->exec(insert);

            if (!record.channels.empty()) {
                QSqlQuery& channels = connection_->prepared(
                    insert_channels(static_cast<int>(record.channels.size())));
                int position = 0;
                for (const ChannelRecord& channel : record.channels) {
                    bind_all(channels,
                             {id, taken, from_optional_text(record.train_type),
                              from_optional_text(record.train_serial)},
                             position);
                    const std::vector<QVariant> values = channel_values(channel);
                    bind_all(channels, values, position + 4);
                    position += 4 + static_cast<int>(values.size());
                }
                connection_->exec(channels);
            }
            for (const TachometerRecord& tachometer : record.tachometers) {
                QSqlQuery& insert_tachometer = connection_->prepared(INSERT_TACHOMETER);
                bind_all(insert_tachometer, {id});
                bind_all(insert_tachometer, tachometer_values(tachometer), 1);
                connection_->exec(insert_tachometer);
            }
            for (const QString& sql : {insert_series(true), insert_series_points(true)}) {
                QSqlQuery& series = connection_->prepared(sql);
                bind_all(series, {id, taken, id, taken});
                connection_->exec(series);
            }
            attach_path(*connection_, record.path, record.state, id);
        });
    });
}

bool PgCatalog::add_path(const QString& sha256, const QString& path, const FileState& state) {
    return in_transaction(*connection_, [&] {
        QSqlQuery& key = connection_->prepared(SELECT_KEY_FOR_SHARE);
        key.bindValue(0, from_text(sha256));
        connection_->exec(key);
        if (!key.next()) {
            return false;
        }
        const qint64 id = key.value(0).toLongLong();
        key.finish();
        attach_path(*connection_, path, state, id);
        return true;
    });
}

void PgCatalog::remove(const QStringList& paths) {
    with_context("Cannot remove records from the catalogue", [&] {
        in_transaction(*connection_, [&] {
            for (const QString& path : paths) {
                QSqlQuery& drop = connection_->prepared(DELETE_PATH);
                drop.bindValue(0, from_text(path));
                connection_->exec(drop);
                if (drop.next()) {
                    const qint64 id = drop.value(0).toLongLong();
                    drop.finish();
                    QSqlQuery& orphan = connection_->prepared(DELETE_ORPHAN);
                    orphan.bindValue(0, id);
                    connection_->exec(orphan);
                }
            }
        });
    });
}

}  // namespace vorna::catalog
