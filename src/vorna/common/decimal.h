#pragma once

#include <QString>

#include <optional>

namespace vorna {

// The number a text holds in decimal notation with a point (optional sign
// and exponent, white space around it allowed), or nothing. Comma decimals,
// empty texts, "inf", "nan" and non-Latin digits are refused.
std::optional<double> parse_decimal(const QString& text);

// `value` rounded to `decimals` places by its exact binary value, ties to
// even: the value whose shortest text is the rounded decimal.
double round_decimals(double value, int decimals);

}  // namespace vorna
