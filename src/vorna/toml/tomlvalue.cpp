/*
 * Implements the value tree. A table is a vector of key/value pairs searched linearly, so
 * insertion order survives, and a value is a variant whose index doubles as its Kind. The typed
 * accessors check the kind first and throw TomlTypeError with a message built from kind_name.
 * Equality ignores key order and comments and treats two NaNs as equal.
 */
#include "tomlvalue.h"

#include <algorithm>
#include <cmath>

namespace vorna::toml {

namespace {

// The message reads, for example, "expected integer, found string".
[[noreturn]] void throw_kind_mismatch(TomlValue::Kind expected, TomlValue::Kind found) {
    throw TomlTypeError(std::string("expected ") + kind_name(expected) + ", found " +
                        kind_name(found));
}

}  // namespace

// Returns the first entry whose key matches, or nullptr. The pointer refers into entries_ and goes
// stale when the vector reallocates, as on a later append by set.
const TomlValue* TomlTable::find(const std::string& key) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.first == key; });
    return it == entries_.end() ? nullptr : &it->second;
}

// Reuses the const lookup; casting constness away is valid because *this is not const here.
TomlValue* TomlTable::find(const std::string& key) {
    return const_cast<TomlValue*>(std::as_const(*this).find(key));
}

TomlValue& TomlTable::set(const std::string& key, TomlValue value) {
    // Replacing keeps the key's position, and the whole value is assigned, so its comments are
    // replaced too.
    if (TomlValue* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
}

bool TomlTable::erase(const std::string& key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.first == key; });
    // Only the first matching entry is removed, and the others keep their order.
    if (it == entries_.end()) {
        return false;
    }
    entries_.erase(it);
    return true;
}

// Key order does not count: a TOML table is unordered, and a file keeps a
// table's plain keys above its sub-table sections whatever order the tree has.
bool operator==(const TomlTable& a, const TomlTable& b) {
    if (a.entries_.size() != b.entries_.size()) {
        return false;
    }
    // With equal sizes, each key of a must be found in b with an equal value.
    return std::all_of(a.entries_.begin(), a.entries_.end(), [&](const TomlTable::Entry& entry) {
        const TomlValue* other = b.find(entry.first);
        return other != nullptr && *other == entry.second;
    });
}

bool operator==(const TomlValue& a, const TomlValue& b) {
    // For floats, NaN equals NaN and, as with double ==, 0.0 equals -0.0. Other values compare
    // through the variant, which needs the same alternative and equal contents and recurses into
    // arrays and tables, so integer 1 and float 1.0 differ.
    if (a.is_float() && b.is_float()) {
        const double x = std::get<double>(a.data_);
        const double y = std::get<double>(b.data_);
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a.data_ == b.data_;
}

bool TomlValue::as_boolean() const {
    if (!is_boolean()) {
        throw_kind_mismatch(Kind::BOOLEAN, kind());
    }
    return std::get<bool>(data_);
}

std::int64_t TomlValue::as_integer() const {
    if (!is_integer()) {
        throw_kind_mismatch(Kind::INTEGER, kind());
    }
    return std::get<std::int64_t>(data_);
}

double TomlValue::as_float() const {
    if (!is_float()) {
        throw_kind_mismatch(Kind::FLOAT, kind());
    }
    return std::get<double>(data_);
}

const std::string& TomlValue::as_string() const {
    if (!is_string()) {
        throw_kind_mismatch(Kind::STRING, kind());
    }
    return std::get<std::string>(data_);
}

const TomlArray& TomlValue::as_array() const {
    if (!is_array()) {
        throw_kind_mismatch(Kind::ARRAY, kind());
    }
    return std::get<TomlArray>(data_);
}

TomlArray& TomlValue::as_array() {
    return const_cast<TomlArray&>(std::as_const(*this).as_array());
}

const TomlTable& TomlValue::as_table() const {
    if (!is_table()) {
        throw_kind_mismatch(Kind::TABLE, kind());
    }
    return std::get<TomlTable>(data_);
}

TomlTable& TomlValue::as_table() {
    return const_cast<TomlTable&>(std::as_const(*this).as_table());
}

const TomlOther& TomlValue::as_other() const {
    // OTHER has no is_ helper, so the kind is compared directly.
    if (kind() != Kind::OTHER) {
        throw_kind_mismatch(Kind::OTHER, kind());
    }
    return std::get<TomlOther>(data_);
}

const char* kind_name(TomlValue::Kind kind) {
    switch (kind) {
        case TomlValue::Kind::BOOLEAN:
            return "boolean";
        case TomlValue::Kind::INTEGER:
            return "integer";
        case TomlValue::Kind::FLOAT:
            return "float";
        case TomlValue::Kind::STRING:
            return "string";
        case TomlValue::Kind::ARRAY:
            return "array";
        case TomlValue::Kind::TABLE:
            return "table";
        case TomlValue::Kind::OTHER:
            return "date-time";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

}  // namespace vorna::toml
