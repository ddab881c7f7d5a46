#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

// The catalogue of stored collections: one record per measurement file with
// its attributes, and the levels of its channels and the speeds of its
// tachometers as the analysis computed them. The files are the truth; the
// catalogue can always be rebuilt from them.
namespace vorna::catalog {

// The catalogue cannot be opened or written (a read-only or full disk, a
// database that cannot be made); what() says why in English.
class CatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The catalogue's server cannot be reached, or the connection was lost:
// trying again later may succeed (a refused password, an unknown host or
// database is a plain CatalogError).
class CatalogUnreachable : public CatalogError {
public:
    using CatalogError::CatalogError;
};

// The state of a file on disk; a record whose state differs from the file's
// present one is stale.
struct FileState {
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;  // modification time, ns since the epoch
    std::uint64_t inode = 0;
    friend bool operator==(const FileState&, const FileState&) = default;

    // The present state of the file at `path`; nothing when it is gone.
    static std::optional<FileState> of(const std::filesystem::path& path);
};

// The analysis settings levels were computed with.
struct LevelsSettings {
    QString unit;  // "m/s²", "g", "mm/s"
    double band_low = 0.0;
    double band_high = 0.0;
    int block = 0;
    // Everything else the results depend on (zone limits too), as one text:
    // levels under another key are stale.
    QString key;
    friend bool operator==(const LevelsSettings&, const LevelsSettings&) = default;
};

struct ChannelRecord {
    int side = 0;     // 0 -> A, 1 -> B
    int channel = 0;  // 0..7 within its board
    QString name;     // legend name, "A 3", "B 12"
    double a_rms = 0.0;
    double a_peak = 0.0;
    double crest = 0.0;
    double kurtosis = 0.0;
    double v_rms = 0.0;
    QString zone;  // "A".."D", empty without limits
    friend bool operator==(const ChannelRecord&, const ChannelRecord&) = default;
};

struct TachometerRecord {
    int index = 0;  // 0..3
    QString name;   // as stored, "Коленвал 1"
    int side = -1;  // the board and channel it is wired to; -1 when unknown
    int channel = -1;
    // Absent with fewer than two pulses.
    std::optional<double> rpm_mean;
    std::optional<double> rpm_min;
    std::optional<double> rpm_max;
    int revolutions = 0;
    friend bool operator==(const TachometerRecord&, const TachometerRecord&) = default;
};

struct FileRecord {
    QString path;  // absolute
    FileState state;
    // The SHA-256 of the file's bytes, 64 lowercase hex digits: a server
    // catalogue knows a collection by it, whatever paths it was seen under.
    // Absent where it was not computed.
    std::optional<QString> sha256;

    // The file attributes could be read (the data table lists the file).
    bool readable = false;
    std::optional<QDateTime> date_time;
    std::optional<std::int64_t> number_of_samples;
    std::optional<QString> train_type;
    std::optional<QString> train_serial;
    std::optional<double> mileage;
    std::optional<QString> working_mode;
    std::optional<double> load_level;
    std::optional<QString> technical_condition;
    // Side A's collection start, and why it could not be read when it could not.
    std::optional<QDateTime> unit_a_date_time;
    QString unit_a_date_time_error;
    QString sides;        // "A", "B", "AB" or empty
    bool e_mark = false;  // the name ends in "_E": a board without self-test information

    // Why the file cannot be read or analysed; absent for a sound file.
    std::optional<QString> damaged;

    // Absent when no levels were computed (damaged, or not yet).
    std::optional<LevelsSettings> levels;
    double sample_rate = 0.0;                   // of the levels' samples
    std::vector<ChannelRecord> channels;        // side A first
    std::vector<TachometerRecord> tachometers;  // by index

    friend bool operator==(const FileRecord&, const FileRecord&) = default;
};

// A locomotive as the catalogue knows it: (train type, train serial).
struct Locomotive {
    QString train_type;
    QString train_serial;
    friend bool operator==(const Locomotive&, const Locomotive&) = default;
    // By type, then serial (QString has no three-way comparison in Qt 6.4).
    friend bool operator<(const Locomotive& a, const Locomotive& b) {
        return a.train_type < b.train_type ||
               (a.train_type == b.train_type && a.train_serial < b.train_serial);
    }
};

// A locomotive with its collections.
struct LocomotiveRecord {
    Locomotive locomotive;
    int collections = 0;
    std::optional<QDateTime> last_date_time;
    std::optional<double> last_mileage;  // of the latest collection
};

// A collection as trends see it: a sound record with a date-time and both
// parts of its locomotive.
struct CollectionRecord {
    std::int64_t id = 0;
    QString path;
    Locomotive locomotive;
    QDateTime date_time;
    std::optional<double> mileage;
    std::optional<QString> working_mode;
    std::optional<double> load_level;
};

// The levels a trend can follow: a channel's, or a tachometer's mean speed.
enum class Metric { a_rms, a_peak, crest, kurtosis, v_rms, rpm_mean };

// One collection's value of a metric on one channel (legend name) or
// tachometer (its name).
struct LevelRow {
    std::int64_t collection = 0;  // CollectionRecord::id
    QString channel;
    double value = 0.0;
};

// What judging the newest state of every series of a metric needs (a
// series: one locomotive's channel or tachometer under one condition, the
// working mode and the finite load level of its collections).
struct SeriesEnds {
    // The collections the rows come from, in the order of collections().
    std::vector<CollectionRecord> collections;
    std::vector<LevelRow> rows;  // any order
};

// The catalogue's storage. All SQL lives behind this interface: an embedded
// database for one machine, a server database for a depot. An object belongs
// to the thread that made it; every other thread opens its own.
class Catalog {
public:
    virtual ~Catalog() = default;

    // Every catalogued path with the state its record was made from.
    virtual std::map<QString, FileState> states() = 0;
    // The paths of sound records whose levels were computed under another key
    // than `levels_key`, or not at all.
    virtual QStringList stale_levels(const QString& levels_key) = 0;
    // The record of `path` with its channels and tachometers.
    virtual std::optional<FileRecord> find(const QString& path) = 0;
    // Every record, without channels and tachometers, in path order.
    virtual std::vector<FileRecord> records() = 0;
    // Replaces the record of `record.path` and all its rows, as one
    // transaction: after a crash either the old record or the new one is there.
    virtual void put(const FileRecord& record) = 0;
    // Drops the records of `paths` and their rows, as one transaction.
    virtual void remove(const QStringList& paths) = 0;
    // Notes that the file at `path` (now in `state`) has the bytes of `sha256`
    // when a record of those bytes is there, and says whether one was: the
    // file then needs no reading. A server catalogue keeps one collection for
    // any number of copies; the embedded one knows a file by its path alone.
    virtual bool add_path(const QString& sha256, const QString& path, const FileState& state) = 0;
    // The catalogue is shared by many machines (a depot's server): it is fed
    // by the ingester, never brought into step with one machine's folder.
    virtual bool shared() const = 0;
    // Records in all, and damaged ones.
    virtual int count() = 0;
    virtual int damaged_count() = 0;

    // Locomotives with at least one collection (as CollectionRecord), in
    // (type, serial) order.
    virtual std::vector<LocomotiveRecord> locomotives() = 0;
    // The collections of `locomotive`, or of all, in date-time order.
    virtual std::vector<CollectionRecord> collections(
        const std::optional<Locomotive>& locomotive) = 0;
    // The values of `metric` in those collections, on `channel` or on every
    // channel (tachometer for rpm_mean); values that were not computed are
    // left out. Any order.
    virtual std::vector<LevelRow> level_rows(Metric metric,
                                             const std::optional<Locomotive>& locomotive,
                                             const std::optional<QString>& channel) = 0;
    // For every series of `metric`, at least its first `head` values dated on
    // or after its locomotive's day in `starts` (from its first value when
    // the locomotive has none there) and its latest `tail` values, in the
    // order of the collections' date-times; values that tie in date-time
    // with the last one taken at either end come along, so that the caller
    // can order them as it orders a trend. A catalogue may give more (all of
    // level_rows() and collections()), never less.
    virtual SeriesEnds series_ends(Metric metric, const std::map<Locomotive, QDate>& starts,
                                   int head, int tail) = 0;
};

}  // namespace vorna::catalog
