/*
 * Wraps the HDF5 C library for measurement files. Opening and closing take a LibraryLock, which
 * serializes access when the library lacks thread safety and turns off the library's automatic
 * error printing. check, check_tri and checked turn failed calls into HDF5Error, whose message
 * joins the caller's context with the thread's error stack. Handles own library ids and close
 * them. HDFFile takes its file id from a released Handle on open and gives it back to one on
 * close.
 */
#include "vorna/hdf/hdffile.h"

#include "hdfhandles.h"

#include <algorithm>
#include <mutex>
#include <string>

// Opening and closing a measurement file, the index conversions, and the
// helpers of hdfhandles.h that the writing and the reading side share.
namespace vorna::hdf {

namespace detail {

namespace {

// --- Library access ---------------------------------------------------------

bool library_is_threadsafe() {
    // Asked once and cached; a failing query counts as not thread-safe, so the mutex is then used.
    static const bool threadsafe = [] {
        hbool_t flag = false;
        return H5is_library_threadsafe(&flag) >= 0 && flag;
    }();
    return threadsafe;
}

std::recursive_mutex& library_mutex() {
    // Recursive, so a function holding the lock can call another that takes a LibraryLock on the
    // same thread.
    static std::recursive_mutex mutex;
    return mutex;
}

// Called for each stack entry. Appends "func(): desc (minor)" with "; " between entries; returning
// 0 lets the walk continue.
herr_t append_error(unsigned /*n*/, const H5E_error2_t* error, void* data) {
    auto& text = *static_cast<std::string*>(data);
    if (!text.empty()) {
        text += "; ";
    }
    text += error->func_name ? error->func_name : "?";
    text += "(): ";
    text += error->desc ? error->desc : "";
    // A minor message longer than the buffer is cut short, and a zero or negative length adds no
    // parentheses.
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

}  // namespace

LibraryLock::LibraryLock() {
    if (!library_is_threadsafe()) {
        // With a thread-safe library no lock is taken, and lock_ stays empty.
        lock_ = std::unique_lock(library_mutex());
    }
    // thread_local runs the lambda on the first LibraryLock of each thread, turning off the
    // default stack printing so errors are reported through HDF5Error text rather than printed.
    thread_local const bool silenced = [] {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        return true;
    }();
    (void)silenced;
}

[[noreturn]] void throw_library_error(std::string_view context) {
    const std::string text = library_error_text();
    std::string message(context);
    // With an empty stack the message is the context alone; otherwise it reads "context: func():
    // desc".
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

Handle checked(hid_t id, Closer closer, std::string_view context) {
    // A negative id is a failure; a valid one is handed to a Handle that closes it with `closer`.
    if (id < 0) {
        throw_library_error(context);
    }
    return Handle(id, closer);
}

SampleRange select_samples(hid_t dataset, hsize_t start, hsize_t count, std::string_view context) {
    SampleRange range;
    range.file_space = checked(H5Dget_space(dataset), H5Sclose, context);
    // Selects `count` elements from `start` of a one-dimensional data set; for example start 100
    // and count 50 select elements 100 to 149. The memory space has exactly `count` elements to
    // match.
    check(H5Sselect_hyperslab(range.file_space.get(), H5S_SELECT_SET, &start, nullptr, &count,
                              nullptr),
          context);
    range.memory_space = checked(H5Screate_simple(1, &count, nullptr), H5Sclose, context);
    return range;
}

Handle text_type(H5T_cset_t cset) {
    Handle type = checked(H5Tcopy(H5T_C_S1), H5Tclose, "Cannot create a text type");
    check(H5Tset_size(type.get(), H5T_VARIABLE), "Cannot create a text type");
    check(H5Tset_cset(type.get(), cset), "Cannot create a text type");
    return type;
}

QString from_view(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string quoted(const std::string& name) {
    return '"' + name + '"';
}

// --- Groups and attributes --------------------------------------------------

bool path_exists(hid_t location, const std::string& path) {
    std::size_t end = 0;
    while (end != std::string::npos) {
        // Starting the search at end + 1 skips a leading slash. For "a/b/c" the prefixes checked
        // are "a", "a/b" and the whole path, since H5Lexists needs every intermediate group to
        // exist.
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

std::optional<Handle> open_attribute(hid_t object, const char* name) {
    const std::string context = std::string("Cannot open attribute ") + name;
    // An absent attribute gives no value; only a failing lookup throws.
    if (!check_tri(H5Aexists(object, name), context)) {
        return std::nullopt;
    }
    return checked(H5Aopen(object, name, H5P_DEFAULT), H5Aclose, context);
}

hssize_t element_count(hid_t attribute, const char* name) {
    Handle space =
        checked(H5Aget_space(attribute), H5Sclose, std::string("Cannot read attribute ") + name);
    // A scalar attribute counts as one element.
    const hssize_t count = H5Sget_simple_extent_npoints(space.get());
    if (count < 0) {
        throw_library_error(std::string("Cannot read attribute ") + name);
    }
    return count;
}

std::vector<QString> read_texts(hid_t attribute, const char* name) {
    const std::string context = std::string("Cannot read attribute ") + name;
    Handle stored = checked(H5Aget_type(attribute), H5Tclose, context);
    // Only string-class attributes are read; a numeric attribute throws instead of being
    // converted.
    if (H5Tget_class(stored.get()) != H5T_STRING) {
        throw HDF5Error(std::string("Attribute ") + name + " is not text");
    }
    const auto count = static_cast<std::size_t>(element_count(attribute, name));
    const H5T_cset_t cset = H5Tget_cset(stored.get());
    std::vector<QString> texts;
    texts.reserve(count);

    if (check_tri(H5Tis_variable_str(stored.get()), context)) {
        // For variable-length strings the library allocates each string on read, and Reclaim frees
        // them when the function leaves.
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

    // For fixed-length strings the memory type copies the stored size, character set and padding,
    // so the bytes arrive unchanged, `size` bytes per element.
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
        // Each element is cut at its first NUL, and a space-padded one also loses trailing spaces.
        // For example "ABC     " gives "ABC", and an all-space element gives an empty text because
        // npos + 1 wraps to 0.
        text = text.substr(0, text.find('\0'));
        if (padding == H5T_STR_SPACEPAD) {
            text = text.substr(0, text.find_last_not_of(' ') + 1);
        }
        texts.push_back(from_view(text));
    }
    return texts;
}

// --- Layout -----------------------------------------------------------------

std::string units_path() {
    return std::string(HDFFile::units_group_name);
}

// Paths join the units group, the unit's name, the sensors group and the sensor's name with '/'.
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

std::vector<QString> tachometer_entries(hid_t file) {
    const std::optional<Handle> attribute = open_attribute(file, tachometers_attribute);
    // A file without the tachometer attribute gives an empty list rather than an error.
    if (!attribute) {
        return {};
    }
    return read_texts(attribute->get(), tachometers_attribute);
}

}  // namespace detail

using namespace detail;

namespace {

void close_quietly(hid_t id, Closer closer) noexcept {
    // The temporary Handle closes the id when it goes out of scope, so destructors and noexcept
    // moves need no closing code of their own.
    Handle closing(id, closer);
}

}  // namespace

// --- detail::ObjectId -------------------------------------------------------

detail::ObjectId& detail::ObjectId::operator=(ObjectId&& other) noexcept {
    if (this != &other) {
        // The inner exchange leaves -1 in `other`, the outer one takes its id, and the old id is
        // closed. The self check keeps an object from closing its own id.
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
    // An index outside unit_indices throws before any path is built.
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

// --- HDFFile: opening and closing -------------------------------------------

HDFFile HDFFile::open_file(const std::filesystem::path& path) {
    LibraryLock lock;
    // Read-write. The lock is held through H5Fopen, and the Handle is released only after success,
    // so HDFFile owns the id from then on.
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
    // The Handle takes the id and hdf_file becomes -1 before anything can throw. A failed flush
    // therefore still closes the file through the Handle, and the object counts as closed.
    Handle file(std::exchange(hdf_file, -1), H5Fclose);
    // Flush first: a data set handle still alive would keep the file open past
    // H5Fclose, and a failed final write (disk full) must reach the caller.
    unsigned intent = 0;
    check(H5Fget_intent(file.get(), &intent), "Cannot close the file");
    if (intent & H5F_ACC_RDWR) {
        check(H5Fflush(file.get(), H5F_SCOPE_LOCAL), "Cannot write the file");
    }
    // release() hands the id to H5Fclose so the Handle does not close it a second time.
    check(H5Fclose(file.release()), "Cannot close the file");
}

std::int64_t HDFFile::file_id() const {
    // Asking for the id of a closed file throws rather than returning -1.
    if (hdf_file < 0) {
        throw HDF5Error("The measurement file is closed");
    }
    return hdf_file;
}

}  // namespace vorna::hdf
