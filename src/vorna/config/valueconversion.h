#pragma once

#include "vorna/toml/tomlvalue.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// Conversions of the values the UI sends into TOML values. Each throws
// std::invalid_argument naming the problem.
namespace vorna::config {

const QVariant& required(const QVariantMap& map, const QString& key);
// A number drops its fraction (toward zero); a text must hold a whole decimal number.
std::int64_t to_integer(const QVariant& value);
// A number, or a decimal text.
double to_float(const QVariant& value);
// A boolean, taken as it is.
bool to_boolean(const QVariant& value);

// The same rules for a value of a hand-edited file, which may be written as
// another type than the key's: no value when it cannot be converted.
std::optional<std::int64_t> file_integer(const toml::TomlValue& value);
// A boolean, or a number: anything but zero is true.
std::optional<bool> file_boolean(const toml::TomlValue& value);

}  // namespace vorna::config
