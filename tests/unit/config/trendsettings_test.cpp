// The trend settings in analysis.toml and the baseline starts in
// baselines.toml: defaults, refused values, and starts that survive a save.

#include "fixture.h"
#include "vorna/config/analysisfile.h"
#include "vorna/config/baselinesfile.h"

namespace vorna::config {
namespace {

using vorna::testing::read_text;
using vorna::testing::write_text;

class TrendSettingsTest : public vorna::testing::TempRootTest {};

TEST_F(TrendSettingsTest, TrendsTableTakesUsableValuesAndDefaultsTheRest) {
    const trends::TrendSettings defaults;
    struct Case {
        const char* table;
        trends::TrendSettings expected;
    };
    const Case cases[] = {
        {"", defaults},
        {"[trends]\nbaseline_count = 8\nchange = 0.5\nsigma = 0\nconfirm = 3\nfit = 10\n",
         {8, 0.5, 0.0, 3, 10}},
        // Refused: a count of 0, a negative share, a fit too short for a slope, text.
        {"[trends]\nbaseline_count = 0\nchange = -1.0\nsigma = \"3\"\nconfirm = 1\nfit = 2\n",
         {defaults.baseline_count, defaults.change, defaults.sigma, 1, defaults.fit}},
        {"trends = 5\n", defaults},
    };
    for (const Case& c : cases) {
        write_text(root / "analysis.toml", std::string("unit = \"mm/s\"\n") + c.table);
        const AnalysisFile file(root);
        EXPECT_EQ(file.trend_settings(), c.expected) << c.table;
    }
    // A new file states the defaults.
    std::filesystem::remove(root / "analysis.toml");
    EXPECT_EQ(AnalysisFile(root).trend_settings(), defaults);
    EXPECT_NE(read_text(root / "analysis.toml").find("[trends]"), std::string::npos);
}

TEST_F(TrendSettingsTest, BaselineStartsAreKeptPerLocomotiveAsLocalDates) {
    // Nothing is written until a start is set.
    {
        BaselinesFile file(root);
        EXPECT_TRUE(file.starts().empty());
        EXPECT_FALSE(std::filesystem::exists(root / "baselines.toml"));
        file.set_start(QStringLiteral("ТЭ10 1234"), QDate(2026, 5, 1));
        file.set_start(QStringLiteral("2ТЭ116 0457"), QDate(2026, 11, 30));
    }
    const std::string text = read_text(root / "baselines.toml");
    EXPECT_NE(text.find("[\"ТЭ10 1234\"]\nsince = 2026-05-01"), std::string::npos) << text;

    // A hand-written table beside them; one without a usable date is left out.
    write_text(root / "baselines.toml",
               text +
                   "\n# после ремонта\n[\"ТЭ3 0001\"]\nsince = 2025-02-03\n"
                   "[\"ТЭ3 0002\"]\nsince = \"вчера\"\n[\"ТЭ3 0003\"]\nsince = "
                   "2025-02-03T10:00:00\n");
    BaselinesFile file(root);
    const std::map<QString, QDate> expected = {{QStringLiteral("ТЭ10 1234"), QDate(2026, 5, 1)},
                                               {QStringLiteral("2ТЭ116 0457"), QDate(2026, 11, 30)},
                                               {QStringLiteral("ТЭ3 0001"), QDate(2025, 2, 3)}};
    EXPECT_EQ(file.starts(), expected);

    // Clearing one keeps the rest and the comment.
    file.set_start(QStringLiteral("ТЭ10 1234"), std::nullopt);
    EXPECT_FALSE(BaselinesFile(root).start(QStringLiteral("ТЭ10 1234")));
    EXPECT_EQ(BaselinesFile(root).start(QStringLiteral("ТЭ3 0001")), QDate(2025, 2, 3));
    EXPECT_NE(read_text(root / "baselines.toml").find("# после ремонта"), std::string::npos);
}

}  // namespace
}  // namespace vorna::config
