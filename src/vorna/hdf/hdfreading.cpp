/*
 * Reads measurement files: the file attributes, the unit and sensor groups under the units group,
 * the vibration samples and the tachometer tables. Besides what this program writes, it accepts
 * stored variants such as other numeric types or fixed-length strings. Each public method takes
 * the library lock and finds its object by a path built from UnitIndex and SensorIndex. It returns
 * no value when the group, data set or attribute is absent; a present but malformed value throws
 * HDF5Error. Tachometers are found through the file's tachometers attribute, whose entry at each
 * index is the absolute path of a data set or empty. The returned VibrationDataset and
 * TachometerDataset keep their data set open until destroyed and read it on demand under the same
 * lock.
 */
#include "vorna/hdf/hdffile.h"

#include "hdfhandles.h"

#include <algorithm>
#include <string>
#include <vector>

// Everything that reads a measurement file, whoever wrote it.
namespace vorna::hdf {
using namespace detail;

namespace {

// --- Groups and attributes --------------------------------------------------

std::optional<Handle> open_group_if_exists(hid_t location, const std::string& path) {
    // path_exists checks each component first, so a missing group gives no value instead of a
    // library error from open_group.
    if (!path_exists(location, path)) {
        return std::nullopt;
    }
    return open_group(location, path);
}

// Callback for H5Literate over the units group. It collects the names of links that lead to groups
// and skips other objects such as data sets. Returning -1 stops the iteration and makes H5Literate
// fail, which check turns into HDF5Error.
herr_t collect_group_name(hid_t group, const char* name, const H5L_info_t* /*info*/, void* data) {
    H5O_info_t object{};
    if (H5Oget_info_by_name2(group, name, &object, H5O_INFO_BASIC, H5P_DEFAULT) < 0) {
        return -1;
    }
    if (object.type == H5O_TYPE_GROUP) {
        // Names are decoded as UTF-8, the link name encoding that create_group sets on the writing
        // side.
        static_cast<QStringList*>(data)->append(QString::fromUtf8(name));
    }
    return 0;
}

// A text attribute must hold exactly one string; the writer stores such values as scalars. A list
// attribute such as tachometers, with one entry per tachometer, would throw here.
std::optional<QString> read_text_attribute(hid_t object, const char* name) {
    const std::optional<Handle> attribute = open_attribute(object, name);
    if (!attribute) {
        return std::nullopt;
    }
    std::vector<QString> texts = read_texts(attribute->get(), name);
    if (texts.size() != 1) {
        throw HDF5Error(std::string("Attribute ") + name + " holds " +
                        std::to_string(texts.size()) + " texts, expected one");
    }
    return std::move(texts.front());
}

// Any stored integer or float type; the library converts it.
template <typename T>
std::optional<T> read_number_attribute(hid_t object, const char* name, hid_t memory_type) {
    const std::optional<Handle> attribute = open_attribute(object, name);
    if (!attribute) {
        return std::nullopt;
    }
    const std::string context = std::string("Cannot read attribute ") + name;
    Handle stored = checked(H5Aget_type(attribute->get()), H5Tclose, context);
    // Checked before reading so that a text attribute is rejected with a clear message. Numeric
    // types are then converted by the library: sample_rate is written as int64 but read back
    // through H5T_NATIVE_DOUBLE.
    const H5T_class_t kind = H5Tget_class(stored.get());
    if (kind != H5T_INTEGER && kind != H5T_FLOAT) {
        throw HDF5Error(std::string("Attribute ") + name + " is not a number");
    }
    // Exactly one element is required because value has room for one.
    if (element_count(attribute->get(), name) != 1) {
        throw HDF5Error(std::string("Attribute ") + name + " does not hold exactly one number");
    }
    T value{};
    check(H5Aread(attribute->get(), memory_type, &value), context);
    return value;
}

// --- Date and time ----------------------------------------------------------

// "yyyy-MM-ddTHH:mm:ss" with an optional fraction of 1 to 6 digits; a space
// is accepted in place of the "T". No zone. Fractions finer than a
// millisecond are dropped (QTime keeps milliseconds).
std::optional<QDateTime> parse_iso(const QString& text) {
    // Gives the value of count decimal digits at position, or -1 when the text is too short or any
    // character is not a digit. Every field is checked for -1 afterwards.
    const auto digits = [&](qsizetype position, qsizetype count) -> int {
        if (position + count > text.size()) {
            return -1;
        }
        int value = 0;
        for (qsizetype i = position; i < position + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') {
                return -1;
            }
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const auto is = [&](qsizetype position, char16_t c) {
        return position < text.size() && text[position].unicode() == c;
    };
    // 19 characters is the length without a fraction. The separators are checked at fixed
    // positions before any field is converted.
    if (text.size() < 19 || !is(4, u'-') || !is(7, u'-') || !(is(10, u'T') || is(10, u' ')) ||
        !is(13, u':') || !is(16, u':')) {
        return std::nullopt;
    }
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    int microsecond = 0;
    // Anything after the seconds must be a dot followed by 1 to 6 digits. count is the number of
    // characters after the dot, so ".1234567" gives 7 and is rejected.
    if (text.size() > 19) {
        const qsizetype count = text.size() - 20;
        if (!is(19, u'.') || count < 1 || count > 6) {
            return std::nullopt;
        }
        microsecond = digits(20, count);
        // Scales the fraction to microseconds. ".5" has count 1, so 5 is multiplied by 10 five
        // times to give 500000 microseconds, which becomes 500 milliseconds below.
        for (qsizetype i = count; i < 6; ++i) {
            microsecond *= 10;
        }
    }
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
        microsecond < 0) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, microsecond / 1000);
    // QDate and QTime reject out-of-range fields such as month 13 or hour 24. Year 0 is refused as
    // well, matching the writer, which stores only years 1 to 9999.
    if (year == 0 || !date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time);
}

std::optional<QDateTime> read_datetime_attribute(hid_t object) {
    const std::optional<QString> text = read_text_attribute(object, "datetime");
    if (!text) {
        return std::nullopt;
    }
    std::optional<QDateTime> value = parse_iso(*text);
    // A present attribute that parse_iso rejects throws, quoting the stored text; only an absent
    // one gives no value.
    if (!value) {
        throw HDF5Error("Attribute datetime is not an ISO date-time: \"" + text->toStdString() +
                        '"');
    }
    return value;
}

// --- Tachometers ------------------------------------------------------------

// Rows of a tachometer data set: (n, 2), or no elements in any shape.
std::int64_t tachometer_rows(hid_t dataset, std::string_view path) {
    Handle space = checked(H5Dget_space(dataset), H5Sclose, "Cannot read the tachometer");
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 0) {
        throw_library_error("Cannot read the tachometer");
    }
    // Sized to the largest rank the library allows, so any stored rank fits.
    hsize_t dims[H5S_MAX_RANK] = {};
    H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    // An empty data set counts as zero rows whatever its rank, because the writer stores a
    // tachometer without pulses as a one-dimensional data set of length 0. Only a non-empty one
    // must be an (n, 2) table.
    if (H5Sget_simple_extent_npoints(space.get()) == 0) {
        return 0;
    }
    if (rank != 2 || dims[1] != 2) {
        throw HDF5Error("Tachometer " + std::string(path) +
                        " is not a table of (start, size) rows");
    }
    // The first dimension is the number of pulses: a 5 by 2 data set gives 5 rows.
    return static_cast<std::int64_t>(dims[0]);
}

}  // namespace

// --- VibrationDataset -------------------------------------------------------

std::vector<float> VibrationDataset::read_all() const {
    // Passing size_ as the end sends the whole data set through the same clipping path.
    return read_range(0, size_);
}

std::vector<float> VibrationDataset::read_range(std::int64_t a, std::int64_t b) const {
    if (a < 0) {
        throw HDF5Error("Sample range starts before 0");
    }
    // b is clipped to the end of the data. With size 100, a = 90 and b = 120, this reads 10
    // values; a >= 100 gives an empty vector.
    const std::int64_t end = std::min(b, size_);
    if (end <= a) {
        return {};
    }
    // values is sized to the clipped range, so read_range_into fills it completely.
    std::vector<float> values(static_cast<std::size_t>(end - a));
    read_range_into(a, values);
    return values;
}

std::size_t VibrationDataset::read_range_into(std::int64_t a, std::span<float> out) const {
    if (a < 0) {
        throw HDF5Error("Sample range starts before 0");
    }
    // Past the end or into an empty span, the library is not called at all.
    if (a >= size_ || out.empty()) {
        return 0;
    }
    // count is clipped to both the span and what remains. With size 100, a = 95 and a span of 10,
    // this reads 5 elements and leaves the other 5 untouched.
    const auto count = static_cast<hsize_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), size_ - a));
    const auto start = static_cast<hsize_t>(a);
    // The lock is taken only after the argument checks. range is declared after it, so its spaces
    // are closed while the lock is still held.
    LibraryLock lock;
    const SampleRange range = select_samples(id_.get(), start, count, "Cannot read samples");
    // The memory space and the file selection both hold count elements, so the library copies just
    // that range into the front of out.
    check(H5Dread(id_.get(), H5T_NATIVE_FLOAT, range.memory_space.get(), range.file_space.get(),
                  H5P_DEFAULT, out.data()),
          "Cannot read samples");
    return static_cast<std::size_t>(count);
}

// --- TachometerDataset ------------------------------------------------------

std::vector<TachometerRow> TachometerDataset::rows() const {
    // A tachometer without pulses has no elements to read, so the library is not called.
    if (rows_ == 0) {
        return {};
    }
    // The table is read in row order as flat pairs: start0, size0, start1, size1, and so on, for
    // twice rows_ elements.
    std::vector<std::uint32_t> flat(static_cast<std::size_t>(rows_) * 2);
    LibraryLock lock;
    // H5S_ALL reads the whole data set, converted to native uint32 whatever integer type was
    // stored.
    check(H5Dread(id_.get(), H5T_NATIVE_UINT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, flat.data()),
          "Cannot read the tachometer");
    std::vector<TachometerRow> result;
    result.reserve(static_cast<std::size_t>(rows_));
    for (std::size_t i = 0; i < flat.size(); i += 2) {
        result.emplace_back(flat[i], flat[i + 1]);
    }
    return result;
}

// --- HDFFile: file attributes -----------------------------------------------

std::optional<QDateTime> HDFFile::date_time() const {
    // Every attribute getter takes the lock before file_id(). It gives no value for an absent
    // attribute and throws for one of the wrong kind or shape.
    LibraryLock lock;
    return read_datetime_attribute(file_id());
}

std::optional<std::int64_t> HDFFile::number_of_samples() const {
    LibraryLock lock;
    // Read as int64 whatever integer or float type was stored; the library does the conversion.
    return read_number_attribute<std::int64_t>(file_id(), "number_of_samples", H5T_NATIVE_INT64);
}

std::optional<QString> HDFFile::train_type() const {
    LibraryLock lock;
    return read_text_attribute(file_id(), "train_type");
}

std::optional<QString> HDFFile::train_serial() const {
    LibraryLock lock;
    return read_text_attribute(file_id(), "train_serial");
}

std::optional<double> HDFFile::mileage() const {
    LibraryLock lock;
    return read_number_attribute<double>(file_id(), "mileage", H5T_NATIVE_DOUBLE);
}

std::optional<QString> HDFFile::working_mode() const {
    LibraryLock lock;
    return read_text_attribute(file_id(), "working_mode");
}

std::optional<double> HDFFile::load_level() const {
    LibraryLock lock;
    return read_number_attribute<double>(file_id(), "load_level", H5T_NATIVE_DOUBLE);
}

std::optional<QString> HDFFile::technical_condition() const {
    LibraryLock lock;
    return read_text_attribute(file_id(), "technical_condition");
}

// --- HDFFile: units ---------------------------------------------------------

bool HDFFile::has_unit(const UnitIndex& unit) const {
    LibraryLock lock;
    // Only checks that the path exists, not that it leads to a group.
    return path_exists(file_id(), unit_path(unit));
}

QStringList HDFFile::available_units() const {
    LibraryLock lock;
    // A file without the units group lists no units rather than failing.
    const std::optional<Handle> units = open_group_if_exists(file_id(), units_path());
    QStringList names;
    if (units) {
        // The name index iterates in ascending byte order of the names.
        check(H5Literate(units->get(), H5_INDEX_NAME, H5_ITER_INC, nullptr, collect_group_name,
                         &names),
              "Cannot list the units");
    }
    return names;
}

std::optional<QString> HDFFile::get_unit_name(const UnitIndex& unit) const {
    LibraryLock lock;
    const std::optional<Handle> group = open_group_if_exists(file_id(), unit_path(unit));
    // An absent unit and a unit without a name attribute both give no value.
    return group ? read_text_attribute(group->get(), "name") : std::nullopt;
}

std::optional<QDateTime> HDFFile::get_unit_datetime(const UnitIndex& unit) const {
    LibraryLock lock;
    const std::optional<Handle> group = open_group_if_exists(file_id(), unit_path(unit));
    // A unit created without a date-time has no attribute and gives no value; a malformed one
    // throws.
    return group ? read_datetime_attribute(group->get()) : std::nullopt;
}

// --- HDFFile: sensors and samples -------------------------------------------

bool HDFFile::has_sensor(const UnitIndex& unit, const SensorIndex& sensor) const {
    LibraryLock lock;
    return path_exists(file_id(), sensor_path(unit, sensor));
}

std::optional<double> HDFFile::get_sensor_sample_rate(const UnitIndex& unit,
                                                      const SensorIndex& sensor) const {
    LibraryLock lock;
    const std::optional<Handle> group = open_group_if_exists(file_id(), sensor_path(unit, sensor));
    // Any stored numeric type is converted to double; the writer stores int64.
    return group ? read_number_attribute<double>(group->get(), "sample_rate", H5T_NATIVE_DOUBLE)
                 : std::nullopt;
}

std::optional<VibrationDataset> HDFFile::get_vibration_dataset(const UnitIndex& unit,
                                                               const SensorIndex& sensor) const {
    LibraryLock lock;
    const std::string path = sensor_path(unit, sensor) + '/' + std::string(vibration_dataset_name);
    if (!path_exists(file_id(), path)) {
        return std::nullopt;
    }
    Handle dataset = checked(H5Dopen2(file_id(), path.c_str(), H5P_DEFAULT), H5Dclose,
                             "Cannot open " + quoted(path));
    Handle space = checked(H5Dget_space(dataset.get()), H5Sclose, "Cannot open " + quoted(path));
    // Only one-dimensional data sets are accepted, so the point count below is the sample count.
    if (H5Sget_simple_extent_ndims(space.get()) != 1) {
        throw HDF5Error("Vibration data set " + quoted(path) + " is not one-dimensional");
    }
    const hssize_t size = H5Sget_simple_extent_npoints(space.get());
    // release keeps the Handle from closing the data set here. The ObjectId now owns it and closes
    // it when the VibrationDataset is destroyed.
    return VibrationDataset(detail::ObjectId(dataset.release()), size);
}

// --- HDFFile: tachometers ---------------------------------------------------

std::vector<int> HDFFile::available_tachometers() const {
    LibraryLock lock;
    const std::vector<QString> entries = tachometer_entries(file_id());
    std::vector<int> indices;
    // Only the first tachometer_names.size() entries count. Extra entries in a longer attribute
    // are ignored, and a file without the attribute lists none.
    for (std::size_t i = 0; i < std::min(entries.size(), tachometer_names.size()); ++i) {
        if (!entries[i].isEmpty()) {
            indices.push_back(static_cast<int>(i));
        }
    }
    return indices;
}

std::optional<QString> HDFFile::get_tachometer_path(int tachometer_index) const {
    // Validated before the lock, so a bad index throws HDF5Error rather than giving no value.
    check_tachometer_index(tachometer_index);
    LibraryLock lock;
    const std::vector<QString> entries = tachometer_entries(file_id());
    const auto index = static_cast<std::size_t>(tachometer_index);
    // An entry may be missing when the attribute is shorter than tachometer_names, or empty when
    // that tachometer was never created. Both give no value.
    if (index >= entries.size() || entries[index].isEmpty()) {
        return std::nullopt;
    }
    return entries[index];
}

std::optional<TachometerDataset> HDFFile::get_tachometer_dataset(int tachometer_index) const {
    // The mutex is recursive, so get_tachometer_path can take the lock again inside this call.
    LibraryLock lock;
    const std::optional<QString> entry = get_tachometer_path(tachometer_index);
    if (!entry) {
        return std::nullopt;
    }
    // The entry is an absolute path, so it is opened from the file rather than from a group.
    const std::string path = entry->toStdString();
    Handle dataset = checked(H5Dopen2(file_id(), path.c_str(), H5P_DEFAULT), H5Dclose,
                             "Cannot open tachometer " + quoted(path));
    // The shape is checked while the Handle still owns the data set, so a malformed table throws
    // and the data set is closed.
    const std::int64_t rows = tachometer_rows(dataset.get(), path);
    return TachometerDataset(detail::ObjectId(dataset.release()), rows);
}

std::optional<std::vector<std::uint32_t>> HDFFile::get_tachometer_start_array(
    int tachometer_index) const {
    // Opens the data set and reads all its rows. get_tachometer_dataset and rows() each take the
    // lock.
    const std::optional<TachometerDataset> dataset = get_tachometer_dataset(tachometer_index);
    if (!dataset) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> starts;
    starts.reserve(static_cast<std::size_t>(dataset->size()));
    for (const TachometerRow& row : dataset->rows()) {
        // Only the start of each pulse is kept. A tachometer without pulses gives an empty vector,
        // unlike an absent one, which gives no value.
        starts.push_back(row.first);
    }
    return starts;
}

std::optional<QString> HDFFile::get_tachometer_name(int tachometer_index) const {
    LibraryLock lock;
    const std::optional<TachometerDataset> dataset = get_tachometer_dataset(tachometer_index);
    // The name is read from the tachometer data set itself. HDFFile is a friend of
    // TachometerDataset and so reaches id_. The data set closes when dataset goes out of scope.
    return dataset ? read_text_attribute(dataset->id_.get(), "name") : std::nullopt;
}

std::optional<double> HDFFile::get_tachometer_sample_rate(int tachometer_index) const {
    LibraryLock lock;
    const std::optional<TachometerDataset> dataset = get_tachometer_dataset(tachometer_index);
    // sample_rate is optional on the data set; if it is absent, no value is returned.
    return dataset
               ? read_number_attribute<double>(dataset->id_.get(), "sample_rate", H5T_NATIVE_DOUBLE)
               : std::nullopt;
}

}  // namespace vorna::hdf
