#include "decimal.h"

#include <QRegularExpression>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace vorna {

std::optional<double> parse_decimal(const QString& text) {
    // Checked by pattern first: the number parsers accept more than this
    // (locale group separators, "inf", "nan", hexadecimal).
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$)"));
    QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    if (trimmed.startsWith(u'+')) {
        trimmed.remove(0, 1);
    }
    const std::string ascii = trimmed.toStdString();
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double round_decimals(double value, int decimals) {
    if (!std::isfinite(value)) {
        return value;
    }
    // Fixed-point text of the exact binary value, read back: the rounding a
    // person expects from the digits, locale-independent.
    std::array<char, 400> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, decimals);
    double rounded = value;
    std::from_chars(buffer.data(), written.ptr, rounded);
    return rounded;
}

}  // namespace vorna
