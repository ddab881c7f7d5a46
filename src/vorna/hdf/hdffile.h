#pragma once

#include "vorna/common/boardfacts.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

// The measurement file of one collection. Only the .cpp files of this folder
// talk to the HDF5 library; nothing here exposes its types.
namespace vorna::hdf {

// Every failure of a measurement file: the library's own failures (with its
// message), a bad unit, sensor or tachometer index, a stored value of an
// unexpected kind or shape, and a `datetime` text that is not an ISO date-time.
class HDF5Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

// Owns one open library object (data set) and closes it on destruction.
class ObjectId {
public:
    ObjectId() = default;
    explicit ObjectId(std::int64_t id) noexcept : id_(id) {}
    ObjectId(ObjectId&& other) noexcept : id_(std::exchange(other.id_, -1)) {}
    ObjectId& operator=(ObjectId&& other) noexcept;
    ObjectId(const ObjectId&) = delete;
    ObjectId& operator=(const ObjectId&) = delete;
    ~ObjectId();

    std::int64_t get() const noexcept { return id_; }

private:
    std::int64_t id_ = -1;
};

}  // namespace detail

// A unit named by side index (0 -> "A", 1 -> "B"; anything else throws
// HDF5Error) or by group name, used exactly as given.
class UnitIndex {
public:
    UnitIndex(int index);
    UnitIndex(QString name) : name_(std::move(name)) {}
    UnitIndex(const char* name) : name_(QString::fromUtf8(name)) {}

    const QString& name() const noexcept { return name_; }

private:
    QString name_;
};

// A sensor named by channel index (0..7 -> "1".."8"; anything else throws
// HDF5Error) or by group name, used exactly as given.
class SensorIndex {
public:
    SensorIndex(int index);
    SensorIndex(QString name) : name_(std::move(name)) {}
    SensorIndex(const char* name) : name_(QString::fromUtf8(name)) {}

    const QString& name() const noexcept { return name_; }

private:
    QString name_;
};

// The samples of one channel: a fixed-length float32 data set.
class VibrationDataset {
public:
    std::int64_t size() const noexcept { return size_; }

    std::vector<float> read_all() const;
    // Elements [a, b) that exist: empty when a >= size() or b <= a.
    std::vector<float> read_range(std::int64_t a, std::int64_t b) const;
    // Reads up to out.size() elements starting at a into out; returns how many
    // were read (fewer at the end of the data, none when a >= size()).
    std::size_t read_range_into(std::int64_t a, std::span<float> out) const;
    // Writes values at [offset, offset + values.size()), which must lie inside
    // the data set.
    void write_range(std::int64_t offset, std::span<const float> values);

private:
    friend class HDFFile;
    VibrationDataset(detail::ObjectId id, std::int64_t size) noexcept
        : id_(std::move(id)), size_(size) {}

    detail::ObjectId id_;
    std::int64_t size_ = 0;
};

// One tachometer pulse: the index of its first sample and its length.
using TachometerRow = std::pair<std::uint32_t, std::uint32_t>;

// The pulses of one tachometer: rows of (start, size), or no elements at all.
class TachometerDataset {
public:
    // The number of rows.
    std::int64_t size() const noexcept { return rows_; }
    std::vector<TachometerRow> rows() const;

private:
    friend class HDFFile;
    TachometerDataset(detail::ObjectId id, std::int64_t rows) noexcept
        : id_(std::move(id)), rows_(rows) {}

    detail::ObjectId id_;
    std::int64_t rows_ = 0;
};

// One open measurement file. Move-only; the file is closed by close() or on
// destruction. An object is used by one thread at a time.
class HDFFile {
public:
    static constexpr std::string_view file_type = "vorna_locomotive";
    static constexpr std::string_view file_version = "1.0";
    static constexpr std::string_view vibration_dataset_name = "vibration";
    static constexpr std::string_view tachometer_dataset_name = "tachometer";
    static constexpr std::string_view unit_type = "unit";
    static constexpr std::string_view sensor_type = "sensor";
    static constexpr std::string_view units_group_name = "units";
    static constexpr std::string_view sensors_group_name = "sensors";
    static constexpr std::array<std::string_view, board::SIDE_COUNT> unit_indices =
        board::SIDE_NAMES;
    static constexpr std::array<std::string_view, board::CHANNELS> sensor_indices = {
        "1", "2", "3", "4", "5", "6", "7", "8"};
    static constexpr std::array<std::string_view, board::TACHOMETER_COUNT> tachometer_names =
        board::TACHOMETER_NAMES;

    // Replaces any file at path.
    static HDFFile create_file(const std::filesystem::path& path);
    // Opens for reading and writing (writers).
    static HDFFile open_file(const std::filesystem::path& path);
    // Opens for reading only, so files on read-only media or without write
    // permission open too (readers).
    static HDFFile open_file_read_only(const std::filesystem::path& path);

    HDFFile(HDFFile&& other) noexcept;
    HDFFile& operator=(HDFFile&& other) noexcept;
    HDFFile(const HDFFile&) = delete;
    HDFFile& operator=(const HDFFile&) = delete;
    ~HDFFile();

    // Does nothing when already closed.
    void close();
    bool is_open() const noexcept { return hdf_file >= 0; }

    static QString convert_unit_index(int index);
    static QString convert_sensor_index(int index);

    // File attributes; a getter gives no value when its attribute is absent.
    std::optional<QDateTime> date_time() const;
    void set_date_time(const QDateTime& value);
    std::optional<std::int64_t> number_of_samples() const;
    void set_number_of_samples(std::int64_t value);
    std::optional<QString> train_type() const;
    void set_train_type(const QString& value);
    std::optional<QString> train_serial() const;
    void set_train_serial(const QString& value);
    std::optional<double> mileage() const;
    void set_mileage(double value);
    std::optional<QString> working_mode() const;
    void set_working_mode(const QString& value);
    std::optional<double> load_level() const;
    void set_load_level(double value);
    std::optional<QString> technical_condition() const;
    void set_technical_condition(const QString& value);

    // Units. The name defaults to the group name.
    void create_unit(const UnitIndex& unit, const std::optional<QString>& name = std::nullopt,
                     const std::optional<QDateTime>& datetime = std::nullopt);
    bool has_unit(const UnitIndex& unit) const;
    // Ascending by name, whatever the order of creation.
    QStringList available_units() const;
    std::optional<QString> get_unit_name(const UnitIndex& unit) const;
    std::optional<QDateTime> get_unit_datetime(const UnitIndex& unit) const;

    // Sensors and samples.
    void create_sensor(const UnitIndex& unit, const SensorIndex& sensor,
                       const std::optional<QString>& name = std::nullopt,
                       std::optional<std::int64_t> sample_rate = std::nullopt);
    bool has_sensor(const UnitIndex& unit, const SensorIndex& sensor) const;
    // Any stored numeric type is accepted.
    std::optional<double> get_sensor_sample_rate(const UnitIndex& unit,
                                                 const SensorIndex& sensor) const;
    // Created at full length; the samples are written range by range.
    VibrationDataset create_vibration_dataset(const UnitIndex& unit, const SensorIndex& sensor,
                                              std::int64_t number_of_samples);
    std::optional<VibrationDataset> get_vibration_dataset(const UnitIndex& unit,
                                                          const SensorIndex& sensor) const;

    // Tachometers, by index 0..3 into tachometer_names.
    TachometerDataset create_tachometer(const UnitIndex& unit, const SensorIndex& sensor,
                                        int tachometer_index, std::span<const TachometerRow> rows,
                                        const std::optional<QString>& name = std::nullopt,
                                        std::optional<std::int64_t> sample_rate = std::nullopt);
    // Indices whose entry in `tachometers` is not empty; empty for a file
    // without that attribute.
    std::vector<int> available_tachometers() const;
    // The data set's absolute path inside the file, or nothing when the file
    // has no such tachometer.
    std::optional<QString> get_tachometer_path(int tachometer_index) const;
    std::optional<TachometerDataset> get_tachometer_dataset(int tachometer_index) const;
    // The pulse starts; an empty array for a tachometer without pulses.
    std::optional<std::vector<std::uint32_t>> get_tachometer_start_array(
        int tachometer_index) const;
    std::optional<QString> get_tachometer_name(int tachometer_index) const;
    std::optional<double> get_tachometer_sample_rate(int tachometer_index) const;

private:
    explicit HDFFile(std::int64_t id) noexcept : hdf_file(id) {}

    std::int64_t file_id() const;

    std::int64_t hdf_file = -1;
};

}  // namespace vorna::hdf
