// Cutting a spectrum down to the columns of a chart, and the texts of levels.

#include <vorna/qmlmanagers/analysismanager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vorna::managers::test {
namespace {

// 2^19 bins over 800 columns is about 655 bins per column, so a one-bin peak survives only as its
// column's maximum. Bins 1000 and 1003 share column 1, so 3.0 is hidden under 5.0. Bin 2^18 lands
// near column 400.
TEST(CurveColumns, KeepsEveryPeakOfALongCurve) {
    // 2^19 bins of noise floor with two one-bin peaks close together.
    std::vector<double> values(1 << 19, 0.01);
    values[1000] = 5.0;
    values[1003] = 3.0;
    values[1 << 18] = 2.0;

    // A step of 0.05 over 2^19 bins spans 0 to 26214.4 Hz.
    const CurveColumns columns = curve_columns(values, 0.05, 0.0, values.size() * 0.05, 800);

    ASSERT_EQ(columns.x.size(), 800u);
    EXPECT_EQ(columns.top, 5.0);
    EXPECT_EQ(std::count(columns.max.begin(), columns.max.end(), 5.0), 1);
    EXPECT_EQ(std::count(columns.max.begin(), columns.max.end(), 2.0), 1);
    // The minima keep the noise floor, so the peaks do not lift every column.
    EXPECT_EQ(*std::min_element(columns.min.begin(), columns.min.end()), 0.01);
    EXPECT_TRUE(std::is_sorted(columns.x.begin(), columns.x.end()));
    // Each column stands where its bins are.
    const auto peak = std::find(columns.max.begin(), columns.max.end(), 5.0) - columns.max.begin();
    // The tolerance is one column width: 26214.4 / 800 = 32.768 Hz around the peak's 50 Hz.
    EXPECT_NEAR(columns.x[peak], 1000 * 0.05, values.size() * 0.05 / 800);
}

TEST(CurveColumns, KeepsTheBinsOfARangeNarrowerThanTheColumns) {
    std::vector<double> values(100);
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k] = static_cast<double>(k);
    }

    // 2 Hz bins, 10.5 .. 21 Hz: bins 6 .. 10.
    const CurveColumns columns = curve_columns(values, 2.0, 10.5, 21.0, 300);

    // Five bins are fewer than 300 columns, so each bin becomes its own column at k * 2 Hz, with
    // equal min and max.
    EXPECT_EQ(columns.x, (std::vector<double>{12, 14, 16, 18, 20}));
    EXPECT_EQ(columns.min, (std::vector<double>{6, 7, 8, 9, 10}));
    EXPECT_EQ(columns.max, columns.min);
    // top is the largest value inside the range, 10, not the 99 of the whole vector.
    EXPECT_EQ(columns.top, 10.0);
}

TEST(CurveColumns, GivesNothingWhereThereIsNothingToDraw) {
    const std::vector<double> values{1, 2, 3, 4};
    struct Case {
        const char* what;
        std::vector<double> values;
        double step, from, to;
        int columns;
    };
    // Bins at step 1 cover 0 to 3 Hz, so 3.5 onward and anything below 0 hold no bin.
    for (const Case& c : {
             Case{"no values", {}, 1.0, 0.0, 10.0, 100},
             Case{"range past the last bin", values, 1.0, 3.5, 10.0, 100},
             Case{"range before the first bin", values, 1.0, -5.0, -1.0, 100},
             Case{"range upside down", values, 1.0, 3.0, 1.0, 100},
             Case{"no step", values, 0.0, 0.0, 10.0, 100},
             Case{"no columns", values, 1.0, 0.0, 10.0, 0},
         }) {
        const CurveColumns columns = curve_columns(c.values, c.step, c.from, c.to, c.columns);
        EXPECT_TRUE(columns.x.empty()) << c.what;
        EXPECT_TRUE(columns.max.empty()) << c.what;
    }
}

TEST(LevelText, ShowsThreeSignificantDigits) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c :
         {Case{0.0, "0"}, Case{0.0012345, "0.00123"}, Case{0.5, "0.500"}, Case{1.41421, "1.41"},
          Case{12.345, "12.3"}, Case{123.45, "123"}, Case{4567.8, "4568"}, Case{-0.25, "-0.250"},
          Case{std::numeric_limits<double>::quiet_NaN(), "—"},
          Case{std::numeric_limits<double>::infinity(), "—"}}) {
        // Values of 1000 or more keep all their integer digits, as in "4568". Zero prints as a
        // bare "0", and NaN and infinity both print as a dash.
        EXPECT_EQ(level_text(c.value).toStdString(), c.text) << c.value;
    }
}

}  // namespace
}  // namespace vorna::managers::test
