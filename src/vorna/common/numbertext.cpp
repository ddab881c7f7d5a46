/*
 * Formats a double for display and for files from the shortest round-trip digits that
 * std::to_chars gives, then moves the decimal point into place by hand.
 */
#include "numbertext.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace vorna {

std::string number_text(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // Shortest round-trip digits in scientific form, then laid out in fixed
    // notation for decimal exponents -4..15, as the operator expects to read them.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string scientific(buffer, result.ptr);

    const auto e_pos = scientific.find('e');
    std::string mantissa = scientific.substr(0, e_pos);
    const int exponent = std::atoi(scientific.c_str() + e_pos + 1);
    const bool negative = mantissa.front() == '-';
    if (negative) {
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }

    std::string text;
    // Example 123456: "1.23456e+05" gives digits 123456 and exponent 5; six digits fill six
    // places, so the result is "123456.0". For 12.5 the digits are 125 with exponent 1, so "12.5".
    // For 0.1 the exponent is -1 and no zeros are added, so "0.1".
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            text = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            text =
                digits + std::string(static_cast<size_t>(exponent + 1) - digits.size(), '0') + ".0";
        } else {
            text = digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
                   digits.substr(static_cast<size_t>(exponent + 1));
        }
    } else {
        // Example 1e16: digits "1" and exponent 16 give "1e+16"; %02d pads the exponent of 1e-5 to
        // "1e-05".
        text = digits.substr(0, 1);
        if (digits.size() > 1) {
            text += "." + digits.substr(1);
        }
        char exp_text[16];
        std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        text += exp_text;
    }
    // Zero reads as "0.0" and negative zero as "-0.0", since to_chars keeps the sign.
    return negative ? "-" + text : text;
}

}  // namespace vorna
