/*
 * Creates measurement files and fills them. A new file gets type and version attributes, an empty
 * units group and a tachometers list; then come units, their sensors, vibration data sets and
 * tachometer tables. Calls must follow the group layout: create_file, then create_unit, then
 * create_sensor for that unit, and only then create_vibration_dataset or create_tachometer for
 * that sensor, since each opens a group that the step before made. Every attribute write replaces
 * any attribute of that name. Text is stored as variable-length UTF-8, and numbers as
 * little-endian int64 or double. Data sets are created at full size without fill values, and
 * VibrationDataset::write_range stores the samples later.
 */
#include "vorna/hdf/hdffile.h"

#include "hdfhandles.h"

#include <initializer_list>
#include <string>
#include <vector>

// Everything that creates a measurement file or writes into one.
namespace vorna::hdf {
using namespace detail;

namespace {

// --- Building blocks --------------------------------------------------------

Handle scalar_space() {
    // A single-value space, used for every scalar text and number attribute.
    return checked(H5Screate(H5S_SCALAR), H5Sclose, "Cannot create a dataspace");
}

// Builds a fixed extent from the listed sizes: {n} for samples, {rows, 2} for a tachometer table,
// {0} for an empty one.
Handle simple_space(std::initializer_list<hsize_t> dims) {
    const std::vector<hsize_t> extent(dims);
    return checked(H5Screate_simple(static_cast<int>(extent.size()), extent.data(), nullptr),
                   H5Sclose, "Cannot create a dataspace");
}

// Contiguous, unfiltered storage that is never pre-filled: every element is
// written by its owner, so filling would write the data twice.
Handle contiguous_unfilled() {
    Handle dcpl = checked(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "Cannot create a property list");
    check(H5Pset_layout(dcpl.get(), H5D_CONTIGUOUS), "Cannot set the data set layout");
    check(H5Pset_fill_time(dcpl.get(), H5D_FILL_TIME_NEVER), "Cannot set the data set fill time");
    return dcpl;
}

Handle create_group(hid_t parent, const std::string& name, std::string_view context) {
    // Link names are marked as UTF-8, so unit and sensor names keep non-ASCII characters; the
    // reader decodes them as UTF-8.
    Handle lcpl = checked(H5Pcreate(H5P_LINK_CREATE), H5Pclose, "Cannot create a property list");
    check(H5Pset_char_encoding(lcpl.get(), H5T_CSET_UTF8), "Cannot set the name encoding");
    // H5Gcreate2 fails when the name already exists, so creating the same unit or sensor twice
    // throws with context.
    return checked(H5Gcreate2(parent, name.c_str(), lcpl.get(), H5P_DEFAULT, H5P_DEFAULT), H5Gclose,
                   context);
}

// --- Attributes -------------------------------------------------------------

// Replaces any attribute of that name, whatever its old type or shape.
Handle create_attribute(hid_t object, const char* name, hid_t type, hid_t space) {
    const std::string context = std::string("Cannot write attribute ") + name;
    // The old attribute is deleted first because H5Acreate2 fails on an existing name. This also
    // lets a value change type or shape, for example from a list to a single text.
    if (check_tri(H5Aexists(object, name), context)) {
        check(H5Adelete(object, name), context);
    }
    return checked(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                   context);
}

void write_texts_attribute(hid_t object, const char* name, const std::vector<QString>& values,
                           bool scalar) {
    // utf8 owns the converted bytes and must outlive H5Awrite, because pointers holds addresses
    // into its buffers. The pointers are collected only after every conversion is done.
    std::vector<QByteArray> utf8;
    std::vector<const char*> pointers;
    for (const QString& value : values) {
        utf8.push_back(value.toUtf8());
    }
    for (const QByteArray& bytes : utf8) {
        pointers.push_back(bytes.constData());
    }
    Handle type = text_type();
    // A scalar holds one text. Otherwise the space is a one-dimensional list of values.size()
    // entries, with one pointer each.
    Handle space = scalar ? scalar_space() : simple_space({values.size()});
    Handle attribute = create_attribute(object, name, type.get(), space.get());
    check(H5Awrite(attribute.get(), type.get(), pointers.data()),
          std::string("Cannot write attribute ") + name);
}

void write_text_attribute(hid_t object, const char* name, const QString& value) {
    // Single texts are stored as scalars, which read_text_attribute reads as exactly one text.
    write_texts_attribute(object, name, {value}, true);
}

template <typename T>
void write_number_attribute(hid_t object, const char* name, hid_t file_type, hid_t memory_type,
                            T value) {
    // The file type is given apart from the memory type, so the stored form stays fixed (for
    // example little-endian int64) while value is passed in native form and converted.
    Handle space = scalar_space();
    Handle attribute = create_attribute(object, name, file_type, space.get());
    check(H5Awrite(attribute.get(), memory_type, &value),
          std::string("Cannot write attribute ") + name);
}

// --- Date and time ----------------------------------------------------------

QString iso_text(const QDateTime& value) {
    // Checked before anything is written, so callers such as create_unit throw before the file
    // changes.
    if (!value.isValid()) {
        throw HDF5Error("Cannot store an invalid date-time");
    }
    const QDate date = value.date();
    const QTime time = value.time();
    // Only four-digit years fit the reader's fixed positions: year 10000 would shift every later
    // field by one character.
    if (date.year() < 1 || date.year() > 9999) {
        throw HDF5Error("Cannot store a date-time outside the years 1 to 9999");
    }
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(),
                                     date.day(), time.hour(), time.minute(), time.second());
    // Milliseconds are written as six digits, so 250 ms becomes ".250000", which parse_iso reads
    // back as 250000 microseconds, or 250 ms. A whole second gets no fraction.
    if (time.msec() != 0) {
        text += QString::asprintf(".%06d", time.msec() * 1000);
    }
    return text;
}

}  // namespace

// --- HDFFile: creating ------------------------------------------------------

HDFFile HDFFile::create_file(const std::filesystem::path& path) {
    LibraryLock lock;
    // H5F_ACC_TRUNC replaces an existing file at path. If a later step throws, file closes the
    // partly written file.
    Handle file = checked(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT),
                          H5Fclose, "Cannot create file " + quoted(path.string()));
    write_text_attribute(file.get(), "type", from_view(file_type));
    write_text_attribute(file.get(), "version", from_view(file_version));
    // create_unit opens this group, so it must exist from the start.
    create_group(file.get(), units_path(), "Cannot create group units");
    // One empty entry per tachometer name gives the attribute its full length from the start. An
    // empty entry means that tachometer is absent.
    write_texts_attribute(file.get(), tachometers_attribute,
                          std::vector<QString>(tachometer_names.size()), false);
    // release hands the id to the HDFFile, so the Handle's destructor does not close it.
    return HDFFile(file.release());
}

// --- VibrationDataset -------------------------------------------------------

void VibrationDataset::write_range(std::int64_t offset, std::span<const float> values) {
    // Compared against size_ - offset instead of summing. With size 100, offset 90 and 20 values,
    // 20 > 10 throws. An offset past the end throws even with no values, while no values at offset
    // 100 are accepted.
    if (offset < 0 || static_cast<std::int64_t>(values.size()) > size_ - offset) {
        throw HDF5Error("Samples [" + std::to_string(offset) + ", " +
                        std::to_string(offset + static_cast<std::int64_t>(values.size())) +
                        ") lie outside the data set of " + std::to_string(size_));
    }
    // Empty ranges return before taking the lock or calling the library.
    if (values.empty()) {
        return;
    }
    const auto start = static_cast<hsize_t>(offset);
    const auto count = static_cast<hsize_t>(values.size());
    LibraryLock lock;
    // The spaces are selected, used and closed while the lock is held.
    const SampleRange range = select_samples(id_.get(), start, count, "Cannot write samples");
    check(H5Dwrite(id_.get(), H5T_NATIVE_FLOAT, range.memory_space.get(), range.file_space.get(),
                   H5P_DEFAULT, values.data()),
          "Cannot write samples");
}

// --- HDFFile: file attributes -----------------------------------------------

void HDFFile::set_date_time(const QDateTime& value) {
    LibraryLock lock;
    // Stored as ISO text without a zone, in the form that date_time parses back.
    write_text_attribute(file_id(), "datetime", iso_text(value));
}

void HDFFile::set_number_of_samples(std::int64_t value) {
    LibraryLock lock;
    // Stored as little-endian int64; number_of_samples reads any numeric type back.
    write_number_attribute(file_id(), "number_of_samples", H5T_STD_I64LE, H5T_NATIVE_INT64, value);
}

void HDFFile::set_train_type(const QString& value) {
    LibraryLock lock;
    write_text_attribute(file_id(), "train_type", value);
}

void HDFFile::set_train_serial(const QString& value) {
    LibraryLock lock;
    write_text_attribute(file_id(), "train_serial", value);
}

void HDFFile::set_mileage(double value) {
    LibraryLock lock;
    // Stored as little-endian double.
    write_number_attribute(file_id(), "mileage", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, value);
}

void HDFFile::set_working_mode(const QString& value) {
    LibraryLock lock;
    write_text_attribute(file_id(), "working_mode", value);
}

void HDFFile::set_load_level(double value) {
    LibraryLock lock;
    write_number_attribute(file_id(), "load_level", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, value);
}

void HDFFile::set_technical_condition(const QString& value) {
    LibraryLock lock;
    write_text_attribute(file_id(), "technical_condition", value);
}

// --- HDFFile: units ---------------------------------------------------------

void HDFFile::create_unit(const UnitIndex& unit, const std::optional<QString>& name,
                          const std::optional<QDateTime>& datetime) {
    LibraryLock lock;
    // Formatted before any group is created, so an invalid or out-of-range date-time throws with
    // the file unchanged.
    const std::optional<QString> datetime_text =
        datetime ? std::optional(iso_text(*datetime)) : std::nullopt;
    // Throws if the units group is missing; create_file makes it.
    Handle units = open_group(file_id(), units_path());
    Handle group = create_group(units.get(), unit.name().toStdString(),
                                "Cannot create unit " + quoted(unit.name().toStdString()));
    // The sensors group is created with the unit, so that create_sensor can open it.
    create_group(group.get(), std::string(sensors_group_name),
                 "Cannot create the sensors of unit " + quoted(unit.name().toStdString()));
    // The name falls back to the group name, for example "A" for side index 0.
    write_text_attribute(group.get(), "name", name.value_or(unit.name()));
    write_text_attribute(group.get(), "type", from_view(unit_type));
    if (datetime_text) {
        write_text_attribute(group.get(), "datetime", *datetime_text);
    }
}

// --- HDFFile: sensors and samples -------------------------------------------

void HDFFile::create_sensor(const UnitIndex& unit, const SensorIndex& sensor,
                            const std::optional<QString>& name,
                            std::optional<std::int64_t> sample_rate) {
    LibraryLock lock;
    // create_unit for this unit must come first, because its sensors group is opened here.
    Handle sensors = open_group(file_id(), sensors_path(unit));
    Handle group = create_group(sensors.get(), sensor.name().toStdString(),
                                "Cannot create sensor " + quoted(sensor_path(unit, sensor)));
    write_text_attribute(group.get(), "name", name.value_or(sensor.name()));
    write_text_attribute(group.get(), "type", from_view(sensor_type));
    if (sample_rate) {
        // Stored as int64; get_sensor_sample_rate reads it back as double.
        write_number_attribute(group.get(), "sample_rate", H5T_STD_I64LE, H5T_NATIVE_INT64,
                               *sample_rate);
    }
}

VibrationDataset HDFFile::create_vibration_dataset(const UnitIndex& unit, const SensorIndex& sensor,
                                                   std::int64_t number_of_samples) {
    // Checked before the cast to hsize_t, where a negative length would wrap to a huge unsigned
    // size.
    if (number_of_samples < 0) {
        throw HDF5Error("A vibration data set cannot have a negative length");
    }
    LibraryLock lock;
    // create_sensor for this unit and sensor must come first.
    Handle group = open_group(file_id(), sensor_path(unit, sensor));
    Handle space = simple_space({static_cast<hsize_t>(number_of_samples)});
    Handle dcpl = contiguous_unfilled();
    const std::string name(vibration_dataset_name);
    Handle dataset =
        checked(H5Dcreate2(group.get(), name.c_str(), H5T_IEEE_F32LE, space.get(), H5P_DEFAULT,
                           dcpl.get(), H5P_DEFAULT),
                H5Dclose, "Cannot create " + quoted(sensor_path(unit, sensor) + '/' + name));
    // The Handle's ownership passes to an ObjectId, so the data set stays open for write_range
    // until the returned object is destroyed.
    return VibrationDataset(detail::ObjectId(dataset.release()), number_of_samples);
}

// --- HDFFile: tachometers ---------------------------------------------------

TachometerDataset HDFFile::create_tachometer(const UnitIndex& unit, const SensorIndex& sensor,
                                             int tachometer_index,
                                             std::span<const TachometerRow> rows,
                                             const std::optional<QString>& name,
                                             std::optional<std::int64_t> sample_rate) {
    check_tachometer_index(tachometer_index);
    LibraryLock lock;
    const hid_t file = file_id();
    Handle group = open_group(file, sensor_path(unit, sensor));
    const std::string dataset_name(tachometer_dataset_name);
    // An absolute path from the file root. It is stored in the tachometers attribute, so readers
    // open the data set without knowing the unit or sensor.
    const std::string path = '/' + sensor_path(unit, sensor) + '/' + dataset_name;

    // No pulses: a one-dimensional data set of length 0.
    Handle space = rows.empty() ? simple_space({0}) : simple_space({rows.size(), 2});
    Handle dcpl = contiguous_unfilled();
    // A sensor that already has a tachometer data set fails here, because the data set name is
    // fixed.
    Handle dataset = checked(H5Dcreate2(group.get(), dataset_name.c_str(), H5T_STD_U32LE,
                                        space.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT),
                             H5Dclose, "Cannot create " + quoted(path));
    if (!rows.empty()) {
        std::vector<std::uint32_t> flat;
        flat.reserve(rows.size() * 2);
        // Rows are flattened into (start, size) pairs in row order, matching the (rows, 2) shape.
        for (const auto& [start, size] : rows) {
            flat.push_back(start);
            flat.push_back(size);
        }
        check(
            H5Dwrite(dataset.get(), H5T_NATIVE_UINT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, flat.data()),
            "Cannot write " + quoted(path));
    }
    const auto index = static_cast<std::size_t>(tachometer_index);
    // The default name is this index's entry in tachometer_names.
    write_text_attribute(dataset.get(), "name", name.value_or(from_view(tachometer_names[index])));

    // The list is read, extended and rewritten so that other tachometers' entries are kept. resize
    // pads a file that lacks the attribute or has a shorter list, and an existing entry at this
    // index is overwritten.
    std::vector<QString> entries = tachometer_entries(file);
    entries.resize(tachometer_names.size());
    entries[index] = QString::fromStdString(path);
    write_texts_attribute(file, tachometers_attribute, entries, false);

    if (sample_rate) {
        write_number_attribute(dataset.get(), "sample_rate", H5T_STD_I64LE, H5T_NATIVE_INT64,
                               *sample_rate);
    }
    // The row count is the number of pulses written, 0 for the empty data set.
    return TachometerDataset(detail::ObjectId(dataset.release()),
                             static_cast<std::int64_t>(rows.size()));
}

}  // namespace vorna::hdf
