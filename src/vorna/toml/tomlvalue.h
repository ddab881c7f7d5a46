#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorna::toml {

class TomlValue;

using TomlArray = std::vector<TomlValue>;

// A TOML table: keys in file order. Lookups are linear; the tables of our
// files hold a handful of keys.
class TomlTable {
public:
    using Entry = std::pair<std::string, TomlValue>;

    const TomlValue* find(const std::string& key) const;
    TomlValue* find(const std::string& key);
    bool contains(const std::string& key) const { return find(key) != nullptr; }
    // Replaces the value of `key`, or appends the key at the end of the table.
    TomlValue& set(const std::string& key, TomlValue value);
    bool erase(const std::string& key);

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>& entries() { return entries_; }
    bool empty() const;

    // Equal when both hold the same keys with equal values, in any order.
    friend bool operator==(const TomlTable&, const TomlTable&);

private:
    std::vector<Entry> entries_;
};

// A value that is neither of the kinds the system works with (a date or time
// written by hand): kept as its TOML literal so that it is written back as it was.
struct TomlOther {
    std::string literal;
    friend bool operator==(const TomlOther&, const TomlOther&) = default;
};

class TomlTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One TOML value of a parsed or built document.
class TomlValue {
public:
    enum class Kind { BOOLEAN, INTEGER, FLOAT, STRING, ARRAY, TABLE, OTHER };

    TomlValue() : data_(TomlTable{}) {}
    TomlValue(bool v) : data_(v) {}
    TomlValue(int v) : data_(std::int64_t{v}) {}
    TomlValue(std::int64_t v) : data_(v) {}
    TomlValue(double v) : data_(v) {}
    TomlValue(const char* v) : data_(std::string(v)) {}
    TomlValue(std::string v) : data_(std::move(v)) {}
    TomlValue(TomlArray v) : data_(std::move(v)) {}
    TomlValue(TomlTable v) : data_(std::move(v)) {}
    TomlValue(TomlOther v) : data_(std::move(v)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_boolean() const { return kind() == Kind::BOOLEAN; }
    bool is_integer() const { return kind() == Kind::INTEGER; }
    bool is_float() const { return kind() == Kind::FLOAT; }
    bool is_string() const { return kind() == Kind::STRING; }
    bool is_array() const { return kind() == Kind::ARRAY; }
    bool is_table() const { return kind() == Kind::TABLE; }

    // Each accessor throws TomlTypeError naming the expected kind on a mismatch.
    bool as_boolean() const;
    std::int64_t as_integer() const;
    double as_float() const;
    const std::string& as_string() const;
    const TomlArray& as_array() const;
    TomlArray& as_array();
    const TomlTable& as_table() const;
    TomlTable& as_table();
    const TomlOther& as_other() const;

    // Comment lines (without the leading '#') written above this value's key
    // when the system writes the key anew. Ignored by comparison.
    std::vector<std::string> comments;

    // Values are equal when kind and content are equal; comments do not count.
    // A NaN equals a NaN, so that a value read from a file equals itself.
    friend bool operator==(const TomlValue& a, const TomlValue& b);

private:
    // Order matches Kind.
    std::variant<bool, std::int64_t, double, std::string, TomlArray, TomlTable, TomlOther> data_;
};

// Out of the class: clang instantiates the vector's constexpr members where
// they are named, and TomlValue must be complete by then.
inline bool TomlTable::empty() const {
    return entries_.empty();
}

const char* kind_name(TomlValue::Kind kind);

}  // namespace vorna::toml
