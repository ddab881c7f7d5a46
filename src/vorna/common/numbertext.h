#pragma once

#include <string>

namespace vorna {

// The text of a 64-bit float as the operator sees it and as files store it:
// the shortest decimal that reads back as the same double, with at least one
// digit after the point (123456 -> "123456.0", 0.1 -> "0.1"). Very large and
// very small magnitudes use an exponent ("1e+16", "1e-05"); non-finite values
// are "inf", "-inf" and "nan".
std::string number_text(double value);

}  // namespace vorna
