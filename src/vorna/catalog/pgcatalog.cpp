#include "pgcatalog.h"

#include "pgconnection.h"
#include "pgschema.h"
#include "pgstatements.h"
#include "sqlvalues.h"

#include <QSqlError>

#include <string>

namespace vorna::catalog {
namespace {

using namespace sql_values;
using namespace pg_statements;

void bind_all(QSqlQuery& query, std::initializer_list<QVariant> values, int from = 0) {
    for (const QVariant& value : values) {
        query.bindValue(from++, value);
    }
}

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

auto columns_of(const QSqlQuery& query) {
    return [&query, position = 0]() mutable { return query.value(position++); };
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
    auto column = columns_of(query);
    FileRecord record;
    id = column().toLongLong();
    taken = column();
    record.path = to_text(column());
    record.state.size = column().toLongLong();
    record.state.mtime_ns = column().toLongLong();
    record.state.inode = to_uint64(column());
    record.sha256 = to_optional_text(column());
    record.readable = column().toBool();
    record.date_time = to_optional_date_time(column());
    record.number_of_samples = to_optional_int64(column());
    record.train_type = to_optional_text(column());
    record.train_serial = to_optional_text(column());
    record.mileage = to_optional_double(column());
    record.working_mode = to_optional_text(column());
    record.load_level = to_optional_double(column());
    record.technical_condition = to_optional_text(column());
    record.unit_a_date_time = to_optional_date_time(column());
    record.unit_a_date_time_error = to_text(column());
    record.sides = to_text(column());
    record.e_mark = column().toBool();
    record.damaged = to_optional_text(column());
    const QVariant unit = column();
    const QVariant band_low = column();
    const QVariant band_high = column();
    const QVariant block = column();
    const QVariant key = column();
    if (!key.isNull()) {
        record.levels = LevelsSettings{to_text(unit), to_level(band_low), to_level(band_high),
                                       block.toInt(), to_text(key)};
    }
    record.sample_rate = to_level(column());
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
        auto column = columns_of(query);
        FileState& state = states[to_text(column())];
        state.size = column().toLongLong();
        state.mtime_ns = column().toLongLong();
        state.inode = to_uint64(column());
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
        auto column = columns_of(channels);
        ChannelRecord channel;
        channel.side = column().toInt();
        channel.channel = column().toInt();
        channel.name = to_text(column());
        channel.a_rms = to_level(column());
        channel.a_peak = to_level(column());
        channel.crest = to_level(column());
        channel.kurtosis = to_level(column());
        channel.v_rms = to_level(column());
        channel.zone = to_text(column());
        record.channels.push_back(std::move(channel));
    }
    QSqlQuery tachometers = connection_->prepare(SELECT_TACHOMETERS);
    tachometers.bindValue(0, id);
    connection_->exec(tachometers);
    while (tachometers.next()) {
        auto column = columns_of(tachometers);
        TachometerRecord tachometer;
        tachometer.index = column().toInt();
        tachometer.name = to_text(column());
        tachometer.side = column().toInt();
        tachometer.channel = column().toInt();
        tachometer.rpm_mean = to_optional_double(column());
        tachometer.rpm_min = to_optional_double(column());
        tachometer.rpm_max = to_optional_double(column());
        tachometer.revolutions = column().toInt();
        record.tachometers.push_back(std::move(tachometer));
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
    QSqlQuery old = connection.prepare(SELECT_PATH_FOR_UPDATE);
    old.bindValue(0, from_text(path));
    connection.exec(old);
    // -1: the path is new (identities start at 1).
    const qint64 previous = old.next() ? old.value(0).toLongLong() : -1;
    old.finish();

    QSqlQuery upsert = connection.prepare(UPSERT_PATH);
    bind_all(upsert, {from_text(path), id, QVariant(static_cast<qint64>(state.size)),
                      QVariant(static_cast<qint64>(state.mtime_ns)), from_uint64(state.inode)});
    connection.exec(upsert);
    if (previous >= 0 && previous != id) {
        QSqlQuery orphan = connection.prepare(DELETE_ORPHAN);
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
                QSqlQuery partitions = connection_->prepare(ENSURE_MONTH);
                partitions.bindValue(0, *month);
                connection_->exec(partitions);
            }
            QSqlQuery key = connection_->prepare(UPSERT_KEY);
            bind_all(key, {from_text(*record.sha256), taken, from_text(record.path)});
            connection_->exec(key);
            if (!key.next()) {
                throw CatalogError("the catalogue returned no collection id");
            }
            const qint64 id = key.value(0).toLongLong();
            key.finish();

            // The record is replaced whole: its rows may sit in another
            // month's partition when its date-time was read differently.
            for (const QString& sql : {DELETE_COLLECTION, DELETE_CHANNELS, DELETE_TACHOMETERS}) {
                QSqlQuery drop = connection_->prepare(sql);
                drop.bindValue(0, id);
                connection_->exec(drop);
            }
            const std::optional<LevelsSettings>& levels = record.levels;
            const QVariant no_double(QMetaType::fromType<double>());
            QSqlQuery insert = connection_->prepare(INSERT_COLLECTION);
            bind_all(insert,
                     {id,
                      taken,
                      QVariant(record.readable),
                      from_optional_date_time(record.date_time),
                      from_optional_int64(record.number_of_samples),
                      from_optional_text(record.train_type),
                      from_optional_text(record.train_serial),
                      from_optional_double(record.mileage),
                      from_optional_text(record.working_mode),
                      from_optional_double(record.load_level),
                      from_optional_text(record.technical_condition),
                      from_optional_date_time(record.unit_a_date_time),
                      from_text(record.unit_a_date_time_error),
                      from_text(record.sides),
                      QVariant(record.e_mark),
                      from_optional_text(record.damaged),
                      from_optional_text(levels ? std::optional(levels->unit) : std::nullopt),
                      levels ? from_level(levels->band_low) : no_double,
                      levels ? from_level(levels->band_high) : no_double,
                      levels ? QVariant(levels->block) : QVariant(QMetaType::fromType<int>()),
                      from_optional_text(levels ? std::optional(levels->key) : std::nullopt),
                      from_level(record.sample_rate)});
            connection_->exec(insert);

            if (!record.channels.empty()) {
                QSqlQuery channels =
                    connection_->prepare(insert_channels(static_cast<int>(record.channels.size())));
                int position = 0;
                for (const ChannelRecord& channel : record.channels) {
                    bind_all(channels,
                             {id, taken, from_optional_text(record.train_type),
                              from_optional_text(record.train_serial), QVariant(channel.side),
                              QVariant(channel.channel), from_text(channel.name),
                              from_level(channel.a_rms), from_level(channel.a_peak),
                              from_level(channel.crest), from_level(channel.kurtosis),
                              from_level(channel.v_rms), from_text(channel.zone)},
                             position);
                    position += CHANNEL_VALUES;
                }
                connection_->exec(channels);
            }
            for (const TachometerRecord& tachometer : record.tachometers) {
                QSqlQuery insert_tachometer = connection_->prepare(INSERT_TACHOMETER);
                bind_all(
                    insert_tachometer,
                    {id, QVariant(tachometer.index), from_text(tachometer.name),
                     QVariant(tachometer.side), QVariant(tachometer.channel),
                     from_optional_double(tachometer.rpm_mean),
                     from_optional_double(tachometer.rpm_min),
                     from_optional_double(tachometer.rpm_max), QVariant(tachometer.revolutions)});
                connection_->exec(insert_tachometer);
            }
            attach_path(*connection_, record.path, record.state, id);
        });
    });
}

bool PgCatalog::add_path(const QString& sha256, const QString& path, const FileState& state) {
    return in_transaction(*connection_, [&] {
        QSqlQuery key = connection_->prepare(SELECT_KEY_FOR_SHARE);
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
                QSqlQuery drop = connection_->prepare(DELETE_PATH);
                drop.bindValue(0, from_text(path));
                connection_->exec(drop);
                if (drop.next()) {
                    const qint64 id = drop.value(0).toLongLong();
                    drop.finish();
                    QSqlQuery orphan = connection_->prepare(DELETE_ORPHAN);
                    orphan.bindValue(0, id);
                    connection_->exec(orphan);
                }
            }
        });
    });
}

}  // namespace vorna::catalog
