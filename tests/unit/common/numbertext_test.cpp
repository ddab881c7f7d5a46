#include <vorna/common/numbertext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace {

struct NumberTextCase {
    double value;
    std::string text;
};

// Names the case after its expected text in test listings.
void PrintTo(const NumberTextCase& c, std::ostream* out) {
    *out << c.text;
}

class NumberText : public testing::TestWithParam<NumberTextCase> {};

TEST_P(NumberText, IsShortestRoundTripWithAPoint) {
    EXPECT_EQ(vorna::number_text(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, NumberText,
    testing::Values(NumberTextCase{123456, "123456.0"}, NumberTextCase{0.1, "0.1"},
                    NumberTextCase{707, "707.0"}, NumberTextCase{1e16, "1e+16"},
                    NumberTextCase{1.5e-5, "1.5e-05"}, NumberTextCase{0.0001, "0.0001"},
                    NumberTextCase{-0.0, "-0.0"}, NumberTextCase{2.49, "2.49"},
                    NumberTextCase{1 / 3.0, "0.3333333333333333"},
                    NumberTextCase{1e15 + 0.5, "1000000000000000.5"},
                    NumberTextCase{std::numeric_limits<double>::infinity(), "inf"},
                    NumberTextCase{-std::numeric_limits<double>::infinity(), "-inf"},
                    NumberTextCase{std::nan(""), "nan"}));

}  // namespace
