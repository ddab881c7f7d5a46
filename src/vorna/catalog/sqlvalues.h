#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

// How the record's values are kept in SQL columns and read back, so that
// every value returns exactly as it was put:
// - an absent optional is NULL;
// - a text is never NULL when present, even when it is empty;
// - a date-time is ISO 8601 with milliseconds and its offset, none for a
//   local time (as measurement files keep theirs);
// - a level (an always-present double) that is NaN is NULL: SQLite keeps no
//   NaN, and aggregates over a trend then skip it;
// - an optional double that is NaN is the text "NaN", apart from NULL;
// - an unsigned 64-bit number is kept in SQLite's signed integer bit for bit.
namespace vorna::catalog::sql_values {

QVariant from_text(const QString& text);
QVariant from_optional_text(const std::optional<QString>& text);
QVariant from_optional_date_time(const std::optional<QDateTime>& value);
QVariant from_level(double value);
QVariant from_optional_double(const std::optional<double>& value);
QVariant from_optional_int64(const std::optional<std::int64_t>& value);
QVariant from_uint64(std::uint64_t value);

QString to_text(const QVariant& value);
std::optional<QString> to_optional_text(const QVariant& value);
std::optional<QDateTime> to_optional_date_time(const QVariant& value);
double to_level(const QVariant& value);
std::optional<double> to_optional_double(const QVariant& value);
std::optional<std::int64_t> to_optional_int64(const QVariant& value);
std::uint64_t to_uint64(const QVariant& value);

}  // namespace vorna::catalog::sql_values
