#include "sqlitecatalog.h"

#include "recordrows.h"
#include "setaside.h"
#include "sqlitefailure.h"
#include "sqlvalues.h"

#include <vorna/common/runlog.h>

#include <QSqlError>

#include <initializer_list>
#include <string>
#include <vector>

namespace vorna::catalog {
namespace {

namespace fs = std::filesystem;
using namespace sql_values;
using namespace record_rows;

// --- Schema -----------------------------------------------------------------

// Each step brings the catalogue from version N to N + 1 (PRAGMA
// user_version); steps are only ever appended. One statement per entry: the
// driver runs the first statement of a text only.
const std::vector<std::vector<QString>> MIGRATIONS = {
    // 1: the first schema.
    {
        QStringLiteral("CREATE TABLE files ("
                       " id INTEGER PRIMARY KEY,"
                       " path TEXT NOT NULL UNIQUE,"
                       " size INTEGER NOT NULL,"
                       " mtime_ns INTEGER NOT NULL,"
                       " inode INTEGER NOT NULL,"
                       " readable INTEGER NOT NULL,"
                       " date_time TEXT,"
                       " number_of_samples INTEGER,"
                       " train_type TEXT,"
                       " train_serial TEXT,"
                       " mileage REAL,"
                       " working_mode TEXT,"
                       " load_level REAL,"
                       " technical_condition TEXT,"
                       " unit_a_date_time TEXT,"
                       " unit_a_date_time_error TEXT NOT NULL,"
                       " sides TEXT NOT NULL,"
                       " e_mark INTEGER NOT NULL,"
                       " damaged TEXT,"
                       " levels_unit TEXT,"
                       " levels_band_low REAL,"
                       " levels_band_high REAL,"
                       " levels_block INTEGER,"
                       " levels_key TEXT,"
                       " sample_rate REAL)"),
        // Trends: one locomotive's collections in time order.
        QStringLiteral(
            "CREATE INDEX files_by_train ON files (train_type, train_serial, date_time)"),
        QStringLiteral("CREATE INDEX files_damaged ON files (damaged) WHERE damaged IS NOT NULL"),
        // Levels are NULL where the analysis gave NaN.
        QStringLiteral("CREATE TABLE channels ("
                       " file_id INTEGER NOT NULL REFERENCES files (id) ON DELETE CASCADE,"
                       " side INTEGER NOT NULL,"
                       " channel INTEGER NOT NULL,"
                       " name TEXT NOT NULL,"
                       " a_rms REAL,"
                       " a_peak REAL,"
                       " crest REAL,"
                       " kurtosis REAL,"
                       " v_rms REAL,"
                       " zone TEXT NOT NULL,"
                       " PRIMARY KEY (file_id, side, channel)) WITHOUT ROWID"),
        QStringLiteral("CREATE TABLE tachometers ("
                       " file_id INTEGER NOT NULL REFERENCES files (id) ON DELETE CASCADE,"
                       " idx INTEGER NOT NULL,"
                       " name TEXT NOT NULL,"
                       " side INTEGER NOT NULL,"
                       " channel INTEGER NOT NULL,"
                       " rpm_mean REAL,"
                       " rpm_min REAL,"
                       " rpm_max REAL,"
                       " revolutions INTEGER NOT NULL,"
                       " PRIMARY KEY (file_id, idx)) WITHOUT ROWID"),
    },
    // 2: the SHA-256 of each file's bytes.
    {
        QStringLiteral("ALTER TABLE files ADD COLUMN sha256 TEXT"),
    },
};

const int SCHEMA_VERSION = static_cast<int>(MIGRATIONS.size());

// --- Statements -------------------------------------------------------------

// The columns of files in the first schema.
const QString FILE_COLUMNS_1 = QStringLiteral(
    "id, path, size, mtime_ns, inode, readable, date_time, number_of_samples, train_type,"
    " train_serial, mileage, working_mode, load_level, technical_condition, unit_a_date_time,"
    " unit_a_date_time_error, sides, e_mark, damaged, levels_unit, levels_band_low,"
    " levels_band_high, levels_block, levels_key, sample_rate");
// The order in which read_file_row() takes the columns.
const QString FILE_COLUMNS = FILE_COLUMNS_1 + QStringLiteral(", sha256");

const QString SELECT_FILES =
    QStringLiteral("SELECT ") + FILE_COLUMNS + QStringLiteral(" FROM files ORDER BY path");
const QString SELECT_FILE =
    QStringLiteral("SELECT ") + FILE_COLUMNS + QStringLiteral(" FROM files WHERE path = ?");
const QString SELECT_CHANNELS = QStringLiteral(
    "SELECT side, channel, name, a_rms, a_peak, crest, kurtosis, v_rms, zone"
    " FROM channels WHERE file_id = ? ORDER BY side, channel");
const QString SELECT_TACHOMETERS = QStringLiteral(
    "SELECT idx, name, side, channel, rpm_mean, rpm_min, rpm_max, revolutions"
    " FROM tachometers WHERE file_id = ? ORDER BY idx");
const QString SELECT_STATES = QStringLiteral("SELECT path, size, mtime_ns, inode FROM files");
// Sound records whose levels are missing or were computed under another key.
const QString SELECT_STALE_LEVELS = QStringLiteral(
    "SELECT path FROM files WHERE damaged IS NULL AND (levels_key IS NULL OR levels_key <> ?)"
    " ORDER BY path");
const QString COUNT_FILES = QStringLiteral("SELECT COUNT(*) FROM files");
const QString COUNT_DAMAGED =
    QStringLiteral("SELECT COUNT(*) FROM files WHERE damaged IS NOT NULL");

// Keeps the row id of a path that is already there, so that a replaced
// record is the same row; bind_file_row() binds in this order.
const QString UPSERT_FILE = QStringLiteral(
    "INSERT INTO files (path, size, mtime_ns, inode, readable, date_time, number_of_samples,"
    " train_type, train_serial, mileage, working_mode, load_level, technical_condition,"
    " unit_a_date_time, unit_a_date_time_error, sides, e_mark, damaged, levels_unit,"
    " levels_band_low, levels_band_high, levels_block, levels_key, sample_rate, sha256)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
    " ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime_ns = excluded.mtime_ns,"
    " inode = excluded.inode, readable = excluded.readable, date_time = excluded.date_time,"
    " number_of_samples = excluded.number_of_samples, train_type = excluded.train_type,"
    " train_serial = excluded.train_serial, mileage = excluded.mileage,"
    " working_mode = excluded.working_mode, load_level = excluded.load_level,"
    " technical_condition = excluded.technical_condition,"
    " unit_a_date_time = excluded.unit_a_date_time,"
    " unit_a_date_time_error = excluded.unit_a_date_time_error, sides = excluded.sides,"
    " e_mark = excluded.e_mark, damaged = excluded.damaged, levels_unit = excluded.levels_unit,"
    " levels_band_low = excluded.levels_band_low, levels_band_high = excluded.levels_band_high,"
    " levels_block = excluded.levels_block, levels_key = excluded.levels_key,"
    " sample_rate = excluded.sample_rate, sha256 = excluded.sha256"
    " RETURNING id");
// A file whose record was made from these very bytes at this path.
const QString UPDATE_STATE_OF_SAME_BYTES = QStringLiteral(
    "UPDATE files SET size = ?, mtime_ns = ?, inode = ? WHERE path = ? AND sha256 = ?");
const QString DELETE_CHANNELS = QStringLiteral("DELETE FROM channels WHERE file_id = ?");
const QString DELETE_TACHOMETERS = QStringLiteral("DELETE FROM tachometers WHERE file_id = ?");
const QString INSERT_CHANNEL = QStringLiteral(
    "INSERT INTO channels (file_id, side, channel, name, a_rms, a_peak, crest, kurtosis, v_rms,"
    " zone) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString INSERT_TACHOMETER = QStringLiteral(
    "INSERT INTO tachometers (file_id, idx, name, side, channel, rpm_mean, rpm_min, rpm_max,"
    " revolutions) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
// Channels and tachometers go with their file (foreign_keys is on).
const QString DELETE_FILE = QStringLiteral("DELETE FROM files WHERE path = ?");

// --- Failures ---------------------------------------------------------------

// The file is not a catalogue this code can use.
class DamagedCatalog : public CatalogError {
public:
    using CatalogError::CatalogError;
};

// --- Rows -------------------------------------------------------------------

void bind_file_row(QSqlQuery& query, const FileRecord& record) {
    bind_all(query, {from_text(record.path), QVariant(static_cast<qint64>(record.state.size)),
                     QVariant(static_cast<qint64>(record.state.mtime_ns)),
                     from_uint64(record.state.inode)});
    const std::vector<QVariant> attributes = attribute_values(record);
    bind_all(query, attributes, 4);
    query.bindValue(4 + static_cast<int>(attributes.size()), from_optional_text(record.sha256));
}

// A row of FILE_COLUMNS; `id` receives the row id.
FileRecord read_file_row(const QSqlQuery& query, qint64& id) {
    Columns columns(query);
    FileRecord record;
    id = columns.next().toLongLong();
    record.path = to_text(columns.next());
    record.state.size = columns.next().toLongLong();
    record.state.mtime_ns = columns.next().toLongLong();
    record.state.inode = to_uint64(columns.next());
    read_attributes(columns, record);
    record.sha256 = to_optional_text(columns.next());
    return record;
}

// next(), telling a failed step from the end of the rows.

}  // namespace

// --- Opening ----------------------------------------------------------------

std::unique_ptr<SqliteCatalog> SqliteCatalog::open(const fs::path& file) {
    try {
        return std::unique_ptr<SqliteCatalog>(new SqliteCatalog(file));
    } catch (const DamagedCatalog& damage) {
        // The connection is closed by now; the file can be moved.
        const fs::path moved = set_aside(file, QDateTime::currentDateTime());
        log::error(
            QStringLiteral("Каталог поврежден и перемещен в %1; он будет создан заново из "
                           "файлов измерений. (%2)")
                .arg(QString::fromStdString(moved.string()), QString::fromUtf8(damage.what())));
    }
    return std::unique_ptr<SqliteCatalog>(new SqliteCatalog(file));
}

SqliteCatalog::SqliteCatalog(const fs::path& file) : connection_(file) {
    try {
        check_integrity();
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        // A commit costs no fsync in the write-ahead log; a power loss may
        // lose the last commits, which the measurement files refill.
        exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // A catalogue of this version is checked before anything is written
        // to it, so that one found unusable is set aside as it was.
        const int version = schema_version();
        if (version > 0) {
            check_schema(version);
        }
        // Readers then never wait for a writer. Persistent in the file.
        exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        if (version != SCHEMA_VERSION) {
            migrate();
            check_schema(SCHEMA_VERSION);
        }
        upsert_file_ = prepare(UPSERT_FILE);
        delete_channels_ = prepare(DELETE_CHANNELS);
        delete_tachometers_ = prepare(DELETE_TACHOMETERS);
        insert_channel_ = prepare(INSERT_CHANNEL);
        insert_tachometer_ = prepare(INSERT_TACHOMETER);
        delete_file_ = prepare(DELETE_FILE);
    } catch (const SqliteFailure& failure) {
        // A locked, read-only or full disk is no damage: only what SQLite
        // finds wrong in the file itself is.
        if (failure.is_damage()) {
            throw DamagedCatalog(failure.what());
        }
        throw;
    }
}

void SqliteCatalog::check_integrity() {
    // quick_check skips the index contents that integrity_check compares,
    // which takes long on a big catalogue; a damaged index is refilled anyway.
    QSqlQuery query = prepare(QStringLiteral("PRAGMA quick_check"));
    exec(query);
    QStringList findings;
    while (next_row(query)) {
        findings << query.value(0).toString();
    }
    if (findings != QStringList{QStringLiteral("ok")}) {
        throw DamagedCatalog("quick_check: " +
                             findings.mid(0, 3).join(QStringLiteral("; ")).toStdString());
    }
}

int SqliteCatalog::schema_version() {
    const int version = single_value(QStringLiteral("PRAGMA user_version")).toInt();
    if (version > SCHEMA_VERSION) {
        throw CatalogError("The catalogue " + connection_.database().databaseName().toStdString() +
                           " was made by a newer version of the program (schema version " +
                           std::to_string(version) + ", this one knows up to " +
                           std::to_string(SCHEMA_VERSION) + ")");
    }
    return version;
}

void SqliteCatalog::migrate() {
    begin();
    try {
        // Read again under the write lock: another connection may have
        // migrated in between.
        for (int step = schema_version(); step < SCHEMA_VERSION; ++step) {
            for (const QString& sql : MIGRATIONS[static_cast<std::size_t>(step)]) {
                exec(sql);
            }
            // A pragma takes no bound values; the number is this code's own.
            exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1));
        }
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void SqliteCatalog::check_schema(int version) {
    // Preparing fails on a table or column that is not there.
    const QString select_file = QStringLiteral("SELECT ") +
                                (version >= 2 ? FILE_COLUMNS : FILE_COLUMNS_1) +
                                QStringLiteral(" FROM files WHERE path = ?");
    for (const QString& sql :
         {select_file, SELECT_CHANNELS, SELECT_TACHOMETERS, SELECT_STALE_LEVELS}) {
        prepare(sql);
    }
}

// --- Statements -------------------------------------------------------------

QSqlQuery SqliteCatalog::prepare(const QString& sql) {
    QSqlQuery query(connection_.database());
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        throw SqliteFailure(query.lastError(), sql);
    }
    return query;
}

void SqliteCatalog::exec(QSqlQuery& query) {
    if (!query.exec()) {
        throw SqliteFailure(query.lastError(), query.lastQuery());
    }
}

void SqliteCatalog::exec(const QString& sql) {
    QSqlQuery query = prepare(sql);
    exec(query);
}

QVariant SqliteCatalog::single_value(const QString& sql) {
    QSqlQuery query = prepare(sql);
    exec(query);
    return next_row(query) ? query.value(0) : QVariant();
}

void SqliteCatalog::begin() {
    // Takes the write lock at once: a deferred transaction that reads first
    // could not upgrade while another connection writes.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void SqliteCatalog::commit() {
    exec(QStringLiteral("COMMIT"));
}

void SqliteCatalog::rollback() noexcept {
    // Fails harmlessly when SQLite has already rolled back (a full disk).
    QSqlQuery query(connection_.database());
    query.exec(QStringLiteral("ROLLBACK"));
}

// --- Reading ----------------------------------------------------------------

std::map<QString, FileState> SqliteCatalog::states() {
    QSqlQuery query = prepare(SELECT_STATES);
    exec(query);
    std::map<QString, FileState> states;
    while (next_row(query)) {
        Columns columns(query);
        FileState& state = states[to_text(columns.next())];
        state.size = columns.next().toLongLong();
        state.mtime_ns = columns.next().toLongLong();
        state.inode = to_uint64(columns.next());
    }
    return states;
}

std::optional<FileRecord> SqliteCatalog::find(const QString& path) {
    QSqlQuery file = prepare(SELECT_FILE);
    file.bindValue(0, from_text(path));
    exec(file);
    if (!next_row(file)) {
        return std::nullopt;
    }
    qint64 id = 0;
    FileRecord record = read_file_row(file, id);
    file.finish();

    QSqlQuery channels = prepare(SELECT_CHANNELS);
    channels.bindValue(0, id);
    exec(channels);
    while (next_row(channels)) {
        Columns columns(channels);
        record.channels.push_back(read_channel(columns));
    }
    QSqlQuery tachometers = prepare(SELECT_TACHOMETERS);
    tachometers.bindValue(0, id);
    exec(tachometers);
    while (next_row(tachometers)) {
        Columns columns(tachometers);
        record.tachometers.push_back(read_tachometer(columns));
    }
    return record;
}

std::vector<FileRecord> SqliteCatalog::records() {
    QSqlQuery query = prepare(SELECT_FILES);
    exec(query);
    std::vector<FileRecord> records;
    while (next_row(query)) {
        qint64 id = 0;
        records.push_back(read_file_row(query, id));
    }
    return records;
}

QStringList SqliteCatalog::stale_levels(const QString& levels_key) {
    QSqlQuery query = prepare(SELECT_STALE_LEVELS);
    query.bindValue(0, from_text(levels_key));
    exec(query);
    QStringList paths;
    while (next_row(query)) {
        paths << to_text(query.value(0));
    }
    return paths;
}

int SqliteCatalog::count() {
    return single_value(COUNT_FILES).toInt();
}

int SqliteCatalog::damaged_count() {
    return single_value(COUNT_DAMAGED).toInt();
}

// --- Writing ----------------------------------------------------------------

void SqliteCatalog::put(const FileRecord& record) {
    try {
        begin();
        try {
            bind_file_row(upsert_file_, record);
            exec(upsert_file_);
            if (!next_row(upsert_file_)) {
                throw CatalogError("The catalogue returned no row id");
            }
            const QVariant id = upsert_file_.value(0);
            // The statement stays in progress until reset; COMMIT would fail.
            upsert_file_.finish();

            for (QSqlQuery* old_rows : {&delete_channels_, &delete_tachometers_}) {
                old_rows->bindValue(0, id);
                exec(*old_rows);
            }
            for (const ChannelRecord& channel : record.channels) {
                bind_all(insert_channel_, {id});
                bind_all(insert_channel_, channel_values(channel), 1);
                exec(insert_channel_);
            }
            for (const TachometerRecord& tachometer : record.tachometers) {
                bind_all(insert_tachometer_, {id});
                bind_all(insert_tachometer_, tachometer_values(tachometer), 1);
                exec(insert_tachometer_);
            }
            commit();
        } catch (...) {
            upsert_file_.finish();
            rollback();
            throw;
        }
    } catch (const CatalogError& e) {
        throw CatalogError("Cannot store " + record.path.toStdString() +
                           " in the catalogue: " + e.what());
    }
}

bool SqliteCatalog::add_path(const QString& sha256, const QString& path, const FileState& state) {
    QSqlQuery query = prepare(UPDATE_STATE_OF_SAME_BYTES);
    bind_all(query, {QVariant(static_cast<qint64>(state.size)),
                     QVariant(static_cast<qint64>(state.mtime_ns)), from_uint64(state.inode),
                     from_text(path), from_text(sha256)});
    exec(query);
    return query.numRowsAffected() > 0;
}

void SqliteCatalog::remove(const QStringList& paths) {
    try {
        begin();
        try {
            for (const QString& path : paths) {
                delete_file_.bindValue(0, from_text(path));
                exec(delete_file_);
            }
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    } catch (const CatalogError& e) {
        throw CatalogError(std::string("Cannot remove records from the catalogue: ") + e.what());
    }
}

}  // namespace vorna::catalog
