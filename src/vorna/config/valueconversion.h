#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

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

}  // namespace vorna::config
