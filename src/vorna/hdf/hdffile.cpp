#include "vorna/hdf/hdffile.h"

#include <hdf5.h>

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <string>
#include <type_traits>

namespace vorna::api {

static_assert(std::is_same_v<hid_t, std::int64_t>, "the header stores library ids as int64");

namespace {

// --- Library access ---------------------------------------------------------

bool library_is_threadsafe() {
    static const bool threadsafe = [] {
        hbool_t flag = false;
        return H5is_library_threadsafe(&flag) >= 0 && flag;
    }();
    return threadsafe;
}

std::recursive_mutex& library_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Taken around every library call. Serialises them when the library itself
// does not (the collection worker writes while the GUI thread reads), and
// stops the library printing its error stack: in thread-safe builds that
// setting belongs to each thread.
class LibraryLock {
public:
    LibraryLock() {
        if (!library_is_threadsafe()) {
            lock_ = std::unique_lock(library_mutex());
        }
        thread_local const bool silenced = [] {
            H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
            return true;
        }();
        (void)silenced;
    }

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

herr_t append_error(unsigned /*n*/, const H5E_error2_t* error, void* data) {
    auto& text = *static_cast<std::string*>(data);
    if (!text.empty()) {
        text += "; ";
    }
    text += error->func_name ? error->func_name : "?";
    text += "(): ";
    text += error->desc ? error->desc : "";
    char minor[160] = {};
    if (H5Eget_msg(error->min_num, nullptr, minor, sizeof minor) > 0) {
        text += " (";
        text += minor;
        text += ')';
    }
    return 0;
}

// The library's error stack of this thread as one line; clears the stack.
std::string library_error_text() {
    std::string text;
    // Work on a copy: H5Eget_msg inside the walk would clear the live stack.
    const hid_t stack = H5Eget_current_stack();
    if (stack >= 0) {
        H5Ewalk2(stack, H5E_WALK_DOWNWARD, append_error, &text);
        H5Eclose_stack(stack);
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

[[noreturn]] void throw_library_error(std::string_view context) {
    const std::string text = library_error_text();
    std::string message(context);
    if (!text.empty()) {
        message += ": ";
        message += text;
    }
    throw HDF5Error(message);
}

void check(herr_t status, std::string_view context) {
    if (status < 0) {
        throw_library_error(context);
    }
}

bool check_tri(htri_t status, std::string_view context) {
    if (status < 0) {
        throw_library_error(context);
    }
    return status > 0;
}

// --- Handles ----------------------------------------------------------------

using Closer = herr_t (*)(hid_t);

// Owns one library id of any kind, closed with the function of its kind.
class Handle {
public:
    Handle() = default;
    Handle(hid_t id, Closer closer) noexcept : id_(id), closer_(closer) {}
    Handle(Handle&& other) noexcept
        : id_(std::exchange(other.id_, H5I_INVALID_HID)), closer_(other.closer_) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, H5I_INVALID_HID);
            closer_ = other.closer_;
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    hid_t get() const noexcept { return id_; }
    hid_t release() noexcept { return std::exchange(id_, H5I_INVALID_HID); }
    void reset() noexcept {
        if (id_ >= 0) {
            LibraryLock lock;
            closer_(id_);
        }
        id_ = H5I_INVALID_HID;
    }

private:
    hid_t id_ = H5I_INVALID_HID;
    Closer closer_ = nullptr;
};

void close_quietly(hid_t id, Closer closer) noexcept {
    Handle closing(id, closer);
}

Handle checked(hid_t id, Closer closer, std::string_view context) {
    if (id < 0) {
        throw_library_error(context);
    }
    return Handle(id, closer);
}

Handle scalar_space() {
    return checked(H5Screate(H5S_SCALAR), H5Sclose, "Cannot create a dataspace");
}

Handle simple_space(std::initializer_list<hsize_t> dims) {
    const std::vector<hsize_t> extent(dims);
    return checked(H5Screate_simple(static_cast<int>(extent.size()), extent.data(), nullptr),
                   H5Sclose, "Cannot create a dataspace");
}

Handle text_type(H5T_cset_t cset = H5T_CSET_UTF8) {
    Handle type = checked(H5Tcopy(H5T_C_S1), H5Tclose, "Cannot create a text type");
    check(H5Tset_size(type.get(), H5T_VARIABLE), "Cannot create a text type");
    check(H5Tset_cset(type.get(), cset), "Cannot create a text type");
    return type;
}

// Contiguous, unfiltered storage that is never pre-filled: every element is
// written by its owner, so filling would write the data twice.
Handle contiguous_unfilled() {
    Handle dcpl = checked(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "Cannot create a property list");
    check(H5Pset_layout(dcpl.get(), H5D_CONTIGUOUS), "Cannot set the data set layout");
    check(H5Pset_fill_time(dcpl.get(), H5D_FILL_TIME_NEVER), "Cannot set the data set fill time");
    return dcpl;
}

QString from_view(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string quoted(const std::string& name) {
    return '"' + name + '"';
}

// --- Groups and links -------------------------------------------------------

// True when every component of a relative path names an existing link.
bool path_exists(hid_t location, const std::string& path) {
    std::size_t end = 0;
    while (end != std::string::npos) {
        end = path.find('/', end + 1);
        const std::string prefix = path.substr(0, end);
        if (!check_tri(H5Lexists(location, prefix.c_str(), H5P_DEFAULT),
                       "Cannot look up " + quoted(prefix))) {
            return false;
        }
    }
    return true;
}

Handle open_group(hid_t location, const std::string& path) {
    return checked(H5Gopen2(location, path.c_str(), H5P_DEFAULT), H5Gclose,
                   "Cannot open group " + quoted(path));
}

std::optional<Handle> open_group_if_exists(hid_t location, const std::string& path) {
    if (!path_exists(location, path)) {
        return std::nullopt;
    }
    return open_group(location, path);
}

Handle create_group(hid_t parent, const std::string& name, std::string_view context) {
    Handle lcpl = checked(H5Pcreate(H5P_LINK_CREATE), H5Pclose, "Cannot create a property list");
    check(H5Pset_char_encoding(lcpl.get(), H5T_CSET_UTF8), "Cannot set the name encoding");
    return checked(H5Gcreate2(parent, name.c_str(), lcpl.get(), H5P_DEFAULT, H5P_DEFAULT), H5Gclose,
                   context);
}

// --- Attributes -------------------------------------------------------------

std::optional<Handle> open_attribute(hid_t object, const char* name) {
    const std::string context = std::string("Cannot open attribute ") + name;
    if (!check_tri(H5Aexists(object, name), context)) {
        return std::nullopt;
    }
    return checked(H5Aopen(object, name, H5P_DEFAULT), H5Aclose, context);
}

// Replaces any attribute of that name, whatever its old type or shape.
Handle create_attribute(hid_t object, const char* name, hid_t type, hid_t space) {
    const std::string context = std::string("Cannot write attribute ") + name;
    if (check_tri(H5Aexists(object, name), context)) {
        check(H5Adelete(object, name), context);
    }
    return checked(H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                   context);
}

void write_texts_attribute(hid_t object, const char* name, const std::vector<QString>& values,
                           bool scalar) {
    std::vector<QByteArray> utf8;
    std::vector<const char*> pointers;
    for (const QString& value : values) {
        utf8.push_back(value.toUtf8());
    }
    for (const QByteArray& bytes : utf8) {
        pointers.push_back(bytes.constData());
    }
    Handle type = text_type();
    Handle space = scalar ? scalar_space() : simple_space({values.size()});
    Handle attribute = create_attribute(object, name, type.get(), space.get());
    check(H5Awrite(attribute.get(), type.get(), pointers.data()),
          std::string("Cannot write attribute ") + name);
}

void write_text_attribute(hid_t object, const char* name, const QString& value) {
    write_texts_attribute(object, name, {value}, true);
}

template <typename T>
void write_number_attribute(hid_t object, const char* name, hid_t file_type, hid_t memory_type,
                            T value) {
    Handle space = scalar_space();
    Handle attribute = create_attribute(object, name, file_type, space.get());
    check(H5Awrite(attribute.get(), memory_type, &value),
          std::string("Cannot write attribute ") + name);
}

hssize_t element_count(hid_t attribute, const char* name) {
    Handle space =
        checked(H5Aget_space(attribute), H5Sclose, std::string("Cannot read attribute ") + name);
    const hssize_t count = H5Sget_simple_extent_npoints(space.get());
    if (count < 0) {
        throw_library_error(std::string("Cannot read attribute ") + name);
    }
    return count;
}

// Variable-length or fixed-length strings of any character set; other tools
// may write either.
std::vector<QString> read_texts(hid_t attribute, const char* name) {
    const std::string context = std::string("Cannot read attribute ") + name;
    Handle stored = checked(H5Aget_type(attribute), H5Tclose, context);
    if (H5Tget_class(stored.get()) != H5T_STRING) {
        throw HDF5Error(std::string("Attribute ") + name + " is not text");
    }
    const auto count = static_cast<std::size_t>(element_count(attribute, name));
    const H5T_cset_t cset = H5Tget_cset(stored.get());
    std::vector<QString> texts;
    texts.reserve(count);

    if (check_tri(H5Tis_variable_str(stored.get()), context)) {
        Handle memory = text_type(cset);
        Handle space = checked(H5Aget_space(attribute), H5Sclose, context);
        std::vector<char*> data(count, nullptr);
        check(H5Aread(attribute, memory.get(), data.data()), context);
        struct Reclaim {
            hid_t type, space;
            std::vector<char*>& data;
            ~Reclaim() { H5Dvlen_reclaim(type, space, H5P_DEFAULT, data.data()); }
        } reclaim{memory.get(), space.get(), data};
        for (const char* text : data) {
            texts.push_back(text ? QString::fromUtf8(text) : QString());
        }
        return texts;
    }

    const std::size_t size = H5Tget_size(stored.get());
    const H5T_str_t padding = H5Tget_strpad(stored.get());
    Handle memory = checked(H5Tcopy(H5T_C_S1), H5Tclose, context);
    check(H5Tset_size(memory.get(), size), context);
    check(H5Tset_cset(memory.get(), cset), context);
    check(H5Tset_strpad(memory.get(), padding), context);
    std::vector<char> data(count * size);
    check(H5Aread(attribute, memory.get(), data.data()), context);
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view text(data.data() + i * size, size);
        text = text.substr(0, text.find('\0'));
        if (padding == H5T_STR_SPACEPAD) {
            text = text.substr(0, text.find_last_not_of(' ') + 1);
        }
        texts.push_back(from_view(text));
    }
    return texts;
}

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
    const H5T_class_t kind = H5Tget_class(stored.get());
    if (kind != H5T_INTEGER && kind != H5T_FLOAT) {
        throw HDF5Error(std::string("Attribute ") + name + " is not a number");
    }
    if (element_count(attribute->get(), name) != 1) {
        throw HDF5Error(std::string("Attribute ") + name + " does not hold exactly one number");
    }
    T value{};
    check(H5Aread(attribute->get(), memory_type, &value), context);
    return value;
}

// --- Date and time ----------------------------------------------------------

QString iso_text(const QDateTime& value) {
    if (!value.isValid()) {
        throw HDF5Error("Cannot store an invalid date-time");
    }
    const QDate date = value.date();
    const QTime time = value.time();
    if (date.year() < 1 || date.year() > 9999) {
        throw HDF5Error("Cannot store a date-time outside the years 1 to 9999");
    }
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(),
                                     date.day(), time.hour(), time.minute(), time.second());
    if (time.msec() != 0) {
        text += QString::asprintf(".%06d", time.msec() * 1000);
    }
    return text;
}

// "yyyy-MM-ddTHH:mm:ss" with an optional fraction of 1 to 6 digits; a space
// is accepted in place of the "T". No zone. Fractions finer than a
// millisecond are dropped (QTime keeps milliseconds).
std::optional<QDateTime> parse_iso(const QString& text) {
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
    if (text.size() < 19 || !is(4, u'-') || !is(7, u'-') || !(is(10, u'T') || is(10, u' ')) ||
        !is(13, u':') || !is(16, u':')) {
        return std::nullopt;
    }
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    int microsecond = 0;
    if (text.size() > 19) {
        const qsizetype count = text.size() - 20;
        if (!is(19, u'.') || count < 1 || count > 6) {
            return std::nullopt;
        }
        microsecond = digits(20, count);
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
    if (!value) {
        throw HDF5Error("Attribute datetime is not an ISO date-time: \"" + text->toStdString() +
                        '"');
    }
    return value;
}

// --- Layout -----------------------------------------------------------------

std::string units_path() {
    return std::string(HDFFile::units_group_name);
}

std::string unit_path(const UnitIndex& unit) {
    return units_path() + '/' + unit.name().toStdString();
}

std::string sensors_path(const UnitIndex& unit) {
    return unit_path(unit) + '/' + std::string(HDFFile::sensors_group_name);
}

std::string sensor_path(const UnitIndex& unit, const SensorIndex& sensor) {
    return sensors_path(unit) + '/' + sensor.name().toStdString();
}

void check_tachometer_index(int index) {
    if (index < 0 || index >= static_cast<int>(HDFFile::tachometer_names.size())) {
        throw HDF5Error("Tachometer index " + std::to_string(index) + " is outside 0 to 3");
    }
}

constexpr const char* tachometers_attribute = "tachometers";

// The entries of `tachometers`, or none when the file lacks the attribute.
std::vector<QString> tachometer_entries(hid_t file) {
    const std::optional<Handle> attribute = open_attribute(file, tachometers_attribute);
    if (!attribute) {
        return {};
    }
    return read_texts(attribute->get(), tachometers_attribute);
}

// Rows of a tachometer data set: (n, 2), or no elements in any shape.
std::int64_t tachometer_rows(hid_t dataset, std::string_view path) {
    Handle space = checked(H5Dget_space(dataset), H5Sclose, "Cannot read the tachometer");
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank < 0) {
        throw_library_error("Cannot read the tachometer");
    }
    hsize_t dims[H5S_MAX_RANK] = {};
    H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    if (H5Sget_simple_extent_npoints(space.get()) == 0) {
        return 0;
    }
    if (rank != 2 || dims[1] != 2) {
        throw HDF5Error("Tachometer " + std::string(path) +
                        " is not a table of (start, size) rows");
    }
    return static_cast<std::int64_t>(dims[0]);
}

}  // namespace

// --- detail::ObjectId -------------------------------------------------------

detail::ObjectId& detail::ObjectId::operator=(ObjectId&& other) noexcept {
    if (this != &other) {
        close_quietly(std::exchange(id_, std::exchange(other.id_, -1)), H5Oclose);
    }
    return *this;
}

detail::ObjectId::~ObjectId() {
    close_quietly(id_, H5Oclose);
}

// --- Indices ----------------------------------------------------------------

UnitIndex::UnitIndex(int index) : name_(HDFFile::convert_unit_index(index)) {}

SensorIndex::SensorIndex(int index) : name_(HDFFile::convert_sensor_index(index)) {}

QString HDFFile::convert_unit_index(int index) {
    if (index < 0 || index >= static_cast<int>(unit_indices.size())) {
        throw HDF5Error("Unit index " + std::to_string(index) + " is outside 0 to 1");
    }
    return from_view(unit_indices[static_cast<std::size_t>(index)]);
}

QString HDFFile::convert_sensor_index(int index) {
    if (index < 0 || index >= static_cast<int>(sensor_indices.size())) {
        throw HDF5Error("Sensor index " + std::to_string(index) + " is outside 0 to 7");
    }
    return from_view(sensor_indices[static_cast<std::size_t>(index)]);
}

// --- VibrationDataset -------------------------------------------------------

std::vector<float> VibrationDataset::read_all() const {
    return read_range(0, size_);
}

std::vector<float> VibrationDataset::read_range(std::int64_t a, std::int64_t b) const {
    if (a < 0) {
        throw HDF5Error("Sample range starts before 0");
    }
    const std::int64_t end = std::min(b, size_);
    if (end <= a) {
        return {};
    }
    std::vector<float> values(static_cast<std::size_t>(end - a));
    read_range_into(a, values);
    return values;
}

std::size_t VibrationDataset::read_range_into(std::int64_t a, std::span<float> out) const {
    if (a < 0) {
        throw HDF5Error("Sample range starts before 0");
    }
    if (a >= size_ || out.empty()) {
        return 0;
    }
    const auto count = static_cast<hsize_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), size_ - a));
    const auto start = static_cast<hsize_t>(a);
    LibraryLock lock;
    Handle file_space = checked(H5Dget_space(id_.get()), H5Sclose, "Cannot read samples");
    check(H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr),
          "Cannot read samples");
    Handle memory_space =
        checked(H5Screate_simple(1, &count, nullptr), H5Sclose, "Cannot read samples");
    check(H5Dread(id_.get(), H5T_NATIVE_FLOAT, memory_space.get(), file_space.get(), H5P_DEFAULT,
                  out.data()),
          "Cannot read samples");
    return static_cast<std::size_t>(count);
}

void VibrationDataset::write_range(std::int64_t offset, std::span<const float> values) {
    if (offset < 0 || static_cast<std::int64_t>(values.size()) > size_ - offset) {
        throw HDF5Error("Samples [" + std::to_string(offset) + ", " +
                        std::to_string(offset + static_cast<std::int64_t>(values.size())) +
                        ") lie outside the data set of " + std::to_string(size_));
    }
    if (values.empty()) {
        return;
    }
    const auto start = static_cast<hsize_t>(offset);
    const auto count = static_cast<hsize_t>(values.size());
    LibraryLock lock;
    Handle file_space = checked(H5Dget_space(id_.get()), H5Sclose, "Cannot write samples");
    check(H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr),
          "Cannot write samples");
    Handle memory_space =
        checked(H5Screate_simple(1, &count, nullptr), H5Sclose, "Cannot write samples");
    check(H5Dwrite(id_.get(), H5T_NATIVE_FLOAT, memory_space.get(), file_space.get(), H5P_DEFAULT,
                   values.data()),
          "Cannot write samples");
}

// --- TachometerDataset ------------------------------------------------------

std::vector<TachometerRow> TachometerDataset::rows() const {
    if (rows_ == 0) {
        return {};
    }
    std::vector<std::uint32_t> flat(static_cast<std::size_t>(rows_) * 2);
    LibraryLock lock;
    check(H5Dread(id_.get(), H5T_NATIVE_UINT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, flat.data()),
          "Cannot read the tachometer");
    std::vector<TachometerRow> result;
    result.reserve(static_cast<std::size_t>(rows_));
    for (std::size_t i = 0; i < flat.size(); i += 2) {
        result.emplace_back(flat[i], flat[i + 1]);
    }
    return result;
}

// --- HDFFile: opening and closing -------------------------------------------

HDFFile HDFFile::create_file(const std::filesystem::path& path) {
    LibraryLock lock;
    Handle file = checked(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT),
                          H5Fclose, "Cannot create file " + quoted(path.string()));
    write_text_attribute(file.get(), "type", from_view(file_type));
    write_text_attribute(file.get(), "version", from_view(file_version));
    create_group(file.get(), units_path(), "Cannot create group units");
    write_texts_attribute(file.get(), tachometers_attribute,
                          std::vector<QString>(tachometer_names.size()), false);
    return HDFFile(file.release());
}

HDFFile HDFFile::open_file(const std::filesystem::path& path) {
    LibraryLock lock;
    Handle file = checked(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose,
                          "Cannot open file " + quoted(path.string()));
    return HDFFile(file.release());
}

HDFFile HDFFile::open_file_read_only(const std::filesystem::path& path) {
    LibraryLock lock;
    Handle file = checked(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose,
                          "Cannot open file " + quoted(path.string()));
    return HDFFile(file.release());
}

HDFFile::HDFFile(HDFFile&& other) noexcept : hdf_file(std::exchange(other.hdf_file, -1)) {}

HDFFile& HDFFile::operator=(HDFFile&& other) noexcept {
    if (this != &other) {
        close_quietly(std::exchange(hdf_file, std::exchange(other.hdf_file, -1)), H5Fclose);
    }
    return *this;
}

HDFFile::~HDFFile() {
    close_quietly(hdf_file, H5Fclose);
}

void HDFFile::close() {
    if (hdf_file < 0) {
        return;
    }
    LibraryLock lock;
    Handle file(std::exchange(hdf_file, -1), H5Fclose);
    // Flush first: a data set handle still alive would keep the file open past
    // H5Fclose, and a failed final write (disk full) must reach the caller.
    unsigned intent = 0;
    check(H5Fget_intent(file.get(), &intent), "Cannot close the file");
    if (intent & H5F_ACC_RDWR) {
        check(H5Fflush(file.get(), H5F_SCOPE_LOCAL), "Cannot write the file");
    }
    check(H5Fclose(file.release()), "Cannot close the file");
}

std::int64_t HDFFile::file_id() const {
    if (hdf_file < 0) {
        throw HDF5Error("The measurement file is closed");
    }
    return hdf_file;
}

// --- HDFFile: file attributes -----------------------------------------------

std::optional<QDateTime> HDFFile::date_time() const {
    LibraryLock lock;
    return read_datetime_attribute(file_id());
}

void HDFFile::set_date_time(const QDateTime& value) {
    LibraryLock lock;
    write_text_attribute(file_id(), "datetime", iso_text(value));
}

std::optional<std::int64_t> HDFFile::number_of_samples() const {
    LibraryLock lock;
    return read_number_attribute<std::int64_t>(file_id(), "number_of_samples", H5T_NATIVE_INT64);
}

void HDFFile::set_number_of_samples(std::int64_t value) {
    LibraryLock lock;
    write_number_attribute(file_id(), "number_of_samples", H5T_STD_I64LE, H5T_NATIVE_INT64, value);
}

std::optional<QString> HDFFile::train_type() const {
    LibraryLock lock;
    return read_text_attribute(file_id(), "train_type");
}

void HDFFile::set_train_type(const QString& value) {
    LibraryLock lock;
    write_text_attribute(file_id(), "train_type", value);
}

std::optional<QString> HDFFile::train_serial() const {
    LibraryLock lock;
    return read_text_attribute(file_id(), "train_serial");
}

void HDFFile::set_train_serial(const QString& value) {
    LibraryLock lock;
    write_text_attribute(file_id(), "train_serial", value);
}

std::optional<double> HDFFile::mileage() const {
    LibraryLock lock;
    return read_number_attribute<double>(file_id(), "mileage", H5T_NATIVE_DOUBLE);
}

void HDFFile::set_mileage(double value) {
    LibraryLock lock;
    write_number_attribute(file_id(), "mileage", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, value);
}

std::optional<QString> HDFFile::working_mode() const {
    LibraryLock lock;
    return read_text_attribute(file_id(), "working_mode");
}

void HDFFile::set_working_mode(const QString& value) {
    LibraryLock lock;
    write_text_attribute(file_id(), "working_mode", value);
}

std::optional<double> HDFFile::load_level() const {
    LibraryLock lock;
    return read_number_attribute<double>(file_id(), "load_level", H5T_NATIVE_DOUBLE);
}

void HDFFile::set_load_level(double value) {
    LibraryLock lock;
    write_number_attribute(file_id(), "load_level", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, value);
}

std::optional<QString> HDFFile::technical_condition() const {
    LibraryLock lock;
    return read_text_attribute(file_id(), "technical_condition");
}

void HDFFile::set_technical_condition(const QString& value) {
    LibraryLock lock;
    write_text_attribute(file_id(), "technical_condition", value);
}

// --- HDFFile: units ---------------------------------------------------------

void HDFFile::create_unit(const UnitIndex& unit, const std::optional<QString>& name,
                          const std::optional<QDateTime>& datetime) {
    LibraryLock lock;
    const std::optional<QString> datetime_text =
        datetime ? std::optional(iso_text(*datetime)) : std::nullopt;
    Handle units = open_group(file_id(), units_path());
    Handle group = create_group(units.get(), unit.name().toStdString(),
                                "Cannot create unit " + quoted(unit.name().toStdString()));
    create_group(group.get(), std::string(sensors_group_name),
                 "Cannot create the sensors of unit " + quoted(unit.name().toStdString()));
    write_text_attribute(group.get(), "name", name.value_or(unit.name()));
    write_text_attribute(group.get(), "type", from_view(unit_type));
    if (datetime_text) {
        write_text_attribute(group.get(), "datetime", *datetime_text);
    }
}

bool HDFFile::has_unit(const UnitIndex& unit) const {
    LibraryLock lock;
    return path_exists(file_id(), unit_path(unit));
}

namespace {

herr_t collect_group_name(hid_t group, const char* name, const H5L_info_t* /*info*/, void* data) {
    H5O_info_t object{};
    if (H5Oget_info_by_name2(group, name, &object, H5O_INFO_BASIC, H5P_DEFAULT) < 0) {
        return -1;
    }
    if (object.type == H5O_TYPE_GROUP) {
        static_cast<QStringList*>(data)->append(QString::fromUtf8(name));
    }
    return 0;
}

}  // namespace

QStringList HDFFile::available_units() const {
    LibraryLock lock;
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
    return group ? read_text_attribute(group->get(), "name") : std::nullopt;
}

std::optional<QDateTime> HDFFile::get_unit_datetime(const UnitIndex& unit) const {
    LibraryLock lock;
    const std::optional<Handle> group = open_group_if_exists(file_id(), unit_path(unit));
    return group ? read_datetime_attribute(group->get()) : std::nullopt;
}

// --- HDFFile: sensors and samples -------------------------------------------

void HDFFile::create_sensor(const UnitIndex& unit, const SensorIndex& sensor,
                            const std::optional<QString>& name,
                            std::optional<std::int64_t> sample_rate) {
    LibraryLock lock;
    Handle sensors = open_group(file_id(), sensors_path(unit));
    Handle group = create_group(sensors.get(), sensor.name().toStdString(),
                                "Cannot create sensor " + quoted(sensor_path(unit, sensor)));
    write_text_attribute(group.get(), "name", name.value_or(sensor.name()));
    write_text_attribute(group.get(), "type", from_view(sensor_type));
    if (sample_rate) {
        write_number_attribute(group.get(), "sample_rate", H5T_STD_I64LE, H5T_NATIVE_INT64,
                               *sample_rate);
    }
}

bool HDFFile::has_sensor(const UnitIndex& unit, const SensorIndex& sensor) const {
    LibraryLock lock;
    return path_exists(file_id(), sensor_path(unit, sensor));
}

std::optional<double> HDFFile::get_sensor_sample_rate(const UnitIndex& unit,
                                                      const SensorIndex& sensor) const {
    LibraryLock lock;
    const std::optional<Handle> group = open_group_if_exists(file_id(), sensor_path(unit, sensor));
    return group ? read_number_attribute<double>(group->get(), "sample_rate", H5T_NATIVE_DOUBLE)
                 : std::nullopt;
}

VibrationDataset HDFFile::create_vibration_dataset(const UnitIndex& unit, const SensorIndex& sensor,
                                                   std::int64_t number_of_samples) {
    if (number_of_samples < 0) {
        throw HDF5Error("A vibration data set cannot have a negative length");
    }
    LibraryLock lock;
    Handle group = open_group(file_id(), sensor_path(unit, sensor));
    Handle space = simple_space({static_cast<hsize_t>(number_of_samples)});
    Handle dcpl = contiguous_unfilled();
    const std::string name(vibration_dataset_name);
    Handle dataset =
        checked(H5Dcreate2(group.get(), name.c_str(), H5T_IEEE_F32LE, space.get(), H5P_DEFAULT,
                           dcpl.get(), H5P_DEFAULT),
                H5Dclose, "Cannot create " + quoted(sensor_path(unit, sensor) + '/' + name));
    return VibrationDataset(detail::ObjectId(dataset.release()), number_of_samples);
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
    if (H5Sget_simple_extent_ndims(space.get()) != 1) {
        throw HDF5Error("Vibration data set " + quoted(path) + " is not one-dimensional");
    }
    const hssize_t size = H5Sget_simple_extent_npoints(space.get());
    return VibrationDataset(detail::ObjectId(dataset.release()), size);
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
    const std::string path = '/' + sensor_path(unit, sensor) + '/' + dataset_name;

    // No pulses: a one-dimensional data set of length 0.
    Handle space = rows.empty() ? simple_space({0}) : simple_space({rows.size(), 2});
    Handle dcpl = contiguous_unfilled();
    Handle dataset = checked(H5Dcreate2(group.get(), dataset_name.c_str(), H5T_STD_U32LE,
                                        space.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT),
                             H5Dclose, "Cannot create " + quoted(path));
    if (!rows.empty()) {
        std::vector<std::uint32_t> flat;
        flat.reserve(rows.size() * 2);
        for (const auto& [start, size] : rows) {
            flat.push_back(start);
            flat.push_back(size);
        }
        check(
            H5Dwrite(dataset.get(), H5T_NATIVE_UINT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, flat.data()),
            "Cannot write " + quoted(path));
    }
    const auto index = static_cast<std::size_t>(tachometer_index);
    write_text_attribute(dataset.get(), "name", name.value_or(from_view(tachometer_names[index])));

    std::vector<QString> entries = tachometer_entries(file);
    entries.resize(tachometer_names.size());
    entries[index] = QString::fromStdString(path);
    write_texts_attribute(file, tachometers_attribute, entries, false);

    if (sample_rate) {
        write_number_attribute(dataset.get(), "sample_rate", H5T_STD_I64LE, H5T_NATIVE_INT64,
                               *sample_rate);
    }
    return TachometerDataset(detail::ObjectId(dataset.release()),
                             static_cast<std::int64_t>(rows.size()));
}

std::vector<int> HDFFile::available_tachometers() const {
    LibraryLock lock;
    const std::vector<QString> entries = tachometer_entries(file_id());
    std::vector<int> indices;
    for (std::size_t i = 0; i < std::min(entries.size(), tachometer_names.size()); ++i) {
        if (!entries[i].isEmpty()) {
            indices.push_back(static_cast<int>(i));
        }
    }
    return indices;
}

std::optional<QString> HDFFile::get_tachometer_path(int tachometer_index) const {
    check_tachometer_index(tachometer_index);
    LibraryLock lock;
    const std::vector<QString> entries = tachometer_entries(file_id());
    const auto index = static_cast<std::size_t>(tachometer_index);
    if (index >= entries.size() || entries[index].isEmpty()) {
        return std::nullopt;
    }
    return entries[index];
}

std::optional<TachometerDataset> HDFFile::get_tachometer_dataset(int tachometer_index) const {
    LibraryLock lock;
    const std::optional<QString> entry = get_tachometer_path(tachometer_index);
    if (!entry) {
        return std::nullopt;
    }
    const std::string path = entry->toStdString();
    Handle dataset = checked(H5Dopen2(file_id(), path.c_str(), H5P_DEFAULT), H5Dclose,
                             "Cannot open tachometer " + quoted(path));
    const std::int64_t rows = tachometer_rows(dataset.get(), path);
    return TachometerDataset(detail::ObjectId(dataset.release()), rows);
}

std::optional<std::vector<std::uint32_t>> HDFFile::get_tachometer_start_array(
    int tachometer_index) const {
    const std::optional<TachometerDataset> dataset = get_tachometer_dataset(tachometer_index);
    if (!dataset) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> starts;
    starts.reserve(static_cast<std::size_t>(dataset->size()));
    for (const TachometerRow& row : dataset->rows()) {
        starts.push_back(row.first);
    }
    return starts;
}

std::optional<QString> HDFFile::get_tachometer_name(int tachometer_index) const {
    LibraryLock lock;
    const std::optional<TachometerDataset> dataset = get_tachometer_dataset(tachometer_index);
    return dataset ? read_text_attribute(dataset->id_.get(), "name") : std::nullopt;
}

std::optional<double> HDFFile::get_tachometer_sample_rate(int tachometer_index) const {
    LibraryLock lock;
    const std::optional<TachometerDataset> dataset = get_tachometer_dataset(tachometer_index);
    return dataset
               ? read_number_attribute<double>(dataset->id_.get(), "sample_rate", H5T_NATIVE_DOUBLE)
               : std::nullopt;
}

}  // namespace vorna::api
