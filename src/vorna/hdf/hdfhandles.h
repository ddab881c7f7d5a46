#pragma once

// Private to this folder's .cpp files: the HDF5 C API and the handles and
// helpers that the writing and the reading side share. Defined in hdffile.cpp.

#include "vorna/hdf/hdffile.h"

#include <hdf5.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorna::hdf::detail {

static_assert(std::is_same_v<hid_t, std::int64_t>, "the header stores library ids as int64");

// --- Library access ---------------------------------------------------------

// Taken around every library call. Serialises them when the library itself
// does not (the collection worker writes while the GUI thread reads), and
// stops the library printing its error stack: in thread-safe builds that
// setting belongs to each thread.
class LibraryLock {
public:
    LibraryLock();

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// Throws HDF5Error: the context, then the library's error stack of this
// thread.
[[noreturn]] void throw_library_error(std::string_view context);
void check(herr_t status, std::string_view context);
// The answer of a library yes/no query.
bool check_tri(htri_t status, std::string_view context);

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

// Takes ownership of id, or throws when the call that made it failed.
Handle checked(hid_t id, Closer closer, std::string_view context);

// The data spaces of a transfer of `count` samples from sample `start` of a
// one-dimensional data set: the file's with that range selected, and the
// memory's. Called under the library lock.
struct SampleRange {
    Handle file_space;
    Handle memory_space;
};
SampleRange select_samples(hid_t dataset, hsize_t start, hsize_t count, std::string_view context);
// A variable-length string type.
Handle text_type(H5T_cset_t cset = H5T_CSET_UTF8);

QString from_view(std::string_view text);
std::string quoted(const std::string& name);

// --- Groups, attributes and layout ------------------------------------------

// True when every component of a relative path names an existing link.
bool path_exists(hid_t location, const std::string& path);
Handle open_group(hid_t location, const std::string& path);

// No value when the object has no attribute of that name.
std::optional<Handle> open_attribute(hid_t object, const char* name);
// The number of elements an attribute holds.
hssize_t element_count(hid_t attribute, const char* name);
// Variable-length or fixed-length strings of any character set; other tools
// may write either.
std::vector<QString> read_texts(hid_t attribute, const char* name);

std::string units_path();
std::string unit_path(const UnitIndex& unit);
std::string sensors_path(const UnitIndex& unit);
std::string sensor_path(const UnitIndex& unit, const SensorIndex& sensor);

void check_tachometer_index(int index);

inline constexpr const char* tachometers_attribute = "tachometers";

// The entries of `tachometers`, or none when the file lacks the attribute.
std::vector<QString> tachometer_entries(hid_t file);

}  // namespace vorna::hdf::detail
