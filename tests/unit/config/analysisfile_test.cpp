/*
 * Tests for AnalysisFile, which reads the input unit, frequency band, block size and zone limits
 * from analysis.toml in the root and writes the shipped default text on first start. Zone limits
 * exist at three levels: global, per side and per channel. limits_for picks the most specific
 * level that is set. A value that cannot be used falls back to its default with a single warning,
 * and the file is not touched. set_settings checks everything first and throws invalid_argument on
 * bad input. Otherwise it rewrites only the keys it manages and keeps comments and unknown keys.
 */
#include "vorna/config/analysisfile.h"
#include "fixture.h"
#include "vorna/toml/tomldocument.h"

#include <stdexcept>

namespace vorna::config {
namespace {

using analysis::InputUnit;
using analysis::Settings;
using analysis::ZoneLimits;
using vorna::testing::count;
using vorna::testing::read_text;
using vorna::testing::write_text;

class AnalysisFileTest : public vorna::testing::TempRootTest {
protected:
    // The fixture gives each test a fresh root, so this path starts out absent.
    std::filesystem::path file_path() const { return root / "analysis.toml"; }

    // The shipped file with `from` replaced by `to`.
    std::string default_with(const std::string& from, const std::string& to) const {
        // Only the first occurrence of from is replaced.
        std::string text = AnalysisFile::default_text();
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // If from is missing, the EXPECT_NE above fails the test, and the unchanged text is
        // returned so the case still runs.
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }
};

TEST_F(AnalysisFileTest, FirstStartWritesTheDefaultsNamingTheLimitsSource) {
    // Constructing on an empty root creates analysis.toml from default_text.
    const AnalysisFile file(root);
    const Settings settings = file.settings();
    EXPECT_EQ(settings, AnalysisFile::default_settings());
    EXPECT_EQ(settings.unit, InputUnit::MetresPerSecondSquared);
    EXPECT_EQ(settings.band_low, 10.0);
    EXPECT_EQ(settings.band_high, 1000.0);
    EXPECT_EQ(settings.block, 16384);
    EXPECT_EQ(settings.limits, (ZoneLimits{3.5, 7.1, 11.0}));
    // With no side or channel limits, any channel gets the global limits.
    EXPECT_EQ(settings.limits_for(1, 7), (ZoneLimits{3.5, 7.1, 11.0}));

    const std::string text = read_text(file_path());
    EXPECT_EQ(text, AnalysisFile::default_text());
    EXPECT_NE(text.find("ISO 10816-3:2009, группа 1"), std::string::npos);
    EXPECT_NE(text.find("изготовителя двигателя"), std::string::npos);
    EXPECT_NE(text.find("limits = [3.5, 7.1, 11.0]"), std::string::npos);
    // Nothing to complain about in the file it wrote itself.
    EXPECT_EQ(AnalysisFile(root).settings(), settings);
    EXPECT_EQ(log_text().find("(WARNING)"), std::string::npos) << log_text();
}

// The most specific limits apply; channel keys are the legend's names, with
// the spellings the analysis accepts.
TEST_F(AnalysisFileTest, ChannelLimitsOverSideOverGlobal) {
    // Integer entries such as [1, 2, 3] and the 2 in band are accepted as floating-point values.
    write_text(file_path(), R"(unit = "g"
band = [2, 500.5]
block = 4096
[zones]
limits = [1, 2, 3]
[zones.B]
limits = [4.0, 5.0, 6.0]
[zones.channels]
"A 2" = [7.0, 8.0, 9.0]
"B 12" = [10.0, 11.0, 12.0]
A8 = [13.0, 14.0, 15.0]
"B 3" = [16.0, 17.0, 18.0]
)");
    const Settings settings = AnalysisFile(root).settings();
    EXPECT_EQ(settings.unit, InputUnit::G);
    EXPECT_EQ(settings.band_low, 2.0);
    EXPECT_EQ(settings.band_high, 500.5);
    EXPECT_EQ(settings.block, 4096);
    const ZoneLimits global{1, 2, 3};
    const ZoneLimits side_b{4, 5, 6};
    // Sides and channels are zero-based. "A 2" is side 0, channel 1, and A8 is side 0, channel 7.
    // Keys for side B accept both the side's own numbers (B 3 gives channel 2) and the running
    // legend numbers from 9 (B 12 gives channel 3). A channel without its own key takes side B's
    // limits on side 1 and the global limits on side 0.
    const struct {
        int side;
        int channel;
        ZoneLimits expected;
    } cases[] = {
        {0, 0, global},       {0, 1, {7, 8, 9}},    {0, 7, {13, 14, 15}}, {1, 0, side_b},
        {1, 3, {10, 11, 12}}, {1, 2, {16, 17, 18}}, {1, 7, side_b},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings.limits_for(c.side, c.channel), c.expected) << c.side << " " << c.channel;
    }
    EXPECT_EQ(log_text().find("(WARNING)"), std::string::npos) << log_text();
}

TEST_F(AnalysisFileTest, WithoutLimitsThereAreNoZones) {
    // Two ways to have no global limits: the default text with its limits line deleted, and a file
    // holding only a unit.
    for (const std::string& text :
         {default_with("limits = [3.5, 7.1, 11.0]\n", ""), std::string("unit = \"mm/s\"\n")}) {
        write_text(file_path(), text);
        const Settings settings = AnalysisFile(root).settings();
        EXPECT_FALSE(settings.limits.has_value()) << text;
        for (int side = 0; side < 2; ++side) {
            for (int channel = 0; channel < 8; ++channel) {
                // Without any limits, no channel on either side gets zones.
                EXPECT_FALSE(settings.limits_for(side, channel).has_value());
            }
        }
    }
    // A side's limits alone give zones to that side only.
    write_text(file_path(), "[zones.A]\nlimits = [1.0, 2.0, 3.0]\n");
    const Settings settings = AnalysisFile(root).settings();
    // Side 0 takes side A's limits; side 1 has neither side nor global limits.
    EXPECT_EQ(settings.limits_for(0, 4), (ZoneLimits{1, 2, 3}));
    EXPECT_FALSE(settings.limits_for(1, 4).has_value());
}

// A value that cannot be used is logged once with what is used instead; the
// file keeps what it holds.
TEST_F(AnalysisFileTest, UnusableValuesFallBackAndAreLogged) {
    // Each case edits the default text by replacing from with to, names a piece of the expected
    // log line, and checks the resulting settings. A reversed, zero, one-element or NaN band falls
    // back, as do the block sizes 10000, 128 and 2097152, the float 1024.0 and a missing block
    // key. Unordered or too short global limits fall back as well.
    const struct {
        std::string from;
        std::string to;
        std::string logged;
        std::function<bool(const Settings&)> check;
    } cases[] = {
        {"unit = \"m/s²\"", "unit = \"m/s2\"", "значение unit не подходит",
         [](const Settings& s) { return s.unit == InputUnit::MetresPerSecondSquared; }},
        {"unit = \"m/s²\"", "unit = 1", "значение unit не подходит",
         [](const Settings& s) { return s.unit == InputUnit::MetresPerSecondSquared; }},
        {"band = [10.0, 1000.0]", "band = [1000.0, 10.0]", "используется [10.0, 1000.0]",
         [](const Settings& s) { return s.band_low == 10.0 && s.band_high == 1000.0; }},
        {"band = [10.0, 1000.0]", "band = [0.0, 1000.0]", "значение band не подходит",
         [](const Settings& s) { return s.band_low == 10.0; }},
        {"band = [10.0, 1000.0]", "band = [5.0]", "значение band не подходит",
         [](const Settings& s) { return s.band_low == 10.0 && s.band_high == 1000.0; }},
        {"band = [10.0, 1000.0]", "band = [5.0, nan]", "значение band не подходит",
         [](const Settings& s) { return s.band_high == 1000.0; }},
        {"block = 16384", "block = 10000", "используется 16384",
         [](const Settings& s) { return s.block == 16384; }},
        {"block = 16384", "block = 128", "значение block не подходит",
         [](const Settings& s) { return s.block == 16384; }},
        {"block = 16384", "block = 2097152", "значение block не подходит",
         [](const Settings& s) { return s.block == 16384; }},
        {"block = 16384", "block = 1024.0", "значение block не подходит",
         [](const Settings& s) { return s.block == 16384; }},
        {"block = 16384", "", "нет ключа block",
         [](const Settings& s) { return s.block == 16384; }},
        {"limits = [3.5, 7.1, 11.0]", "limits = [7.1, 3.5, 11.0]",
         "используются границы по умолчанию [3.5, 7.1, 11.0]",
         [](const Settings& s) { return s.limits == AnalysisFile::DEFAULT_LIMITS; }},
        {"limits = [3.5, 7.1, 11.0]", "limits = [3.5, 7.1]", "значение zones.limits не подходит",
         [](const Settings& s) { return s.limits == AnalysisFile::DEFAULT_LIMITS; }},
        {"# [zones.A]\n# limits = [2.3, 4.5, 7.1]", "[zones.A]\nlimits = [-1.0, 4.5, 7.1]",
         "zones.A.limits не подходит",
         [](const Settings& s) {
             // The refused side entry leaves side_limits[0] empty, so side A falls through to the
             // global limits.
             return !s.side_limits[0] && s.limits_for(0, 0) == AnalysisFile::DEFAULT_LIMITS;
         }},
        {"# [zones.channels]\n# \"A 3\" = [1.4, 2.8, 4.5]",
         "[zones.channels]\n\"A 3\" = [1.4, \"2.8\", 4.5]", "zones.channels.\"A 3\" не подходит",
         [](const Settings& s) { return s.limits_for(0, 2) == AnalysisFile::DEFAULT_LIMITS; }},
        {"# [zones.channels]\n# \"A 3\" = [1.4, 2.8, 4.5]",
         "[zones.channels]\n\"B 17\" = [1.0, 2.0, 3.0]", "ключ zones.channels.\"B 17\" не называет",
         [](const Settings& s) { return s == AnalysisFile::default_settings(); }},
    };
    for (const auto& c : cases) {
        // default_with fails the test if from is absent, which ties each case to the shipped text.
        const std::string text = default_with(c.from, c.to);
        write_text(file_path(), text);
        const std::string log_before = log_text();
        const AnalysisFile file(root);
        EXPECT_TRUE(c.check(file.settings())) << c.to;
        // A second read must not log again, which the counts of one below confirm.
        file.settings();
        // Only the log written since this case began is counted, because all cases append to the
        // same run log.
        const std::string logged = log_text().substr(log_before.size());
        EXPECT_EQ(count(logged, c.logged), 1u) << c.to << "\n" << logged;
        EXPECT_EQ(count(logged, "(WARNING)"), 1u) << c.to << "\n" << logged;
        // A fallback never rewrites the file.
        EXPECT_EQ(read_text(file_path()), text);
    }
}

TEST_F(AnalysisFileTest, SavingKeepsCommentsAndHandWrittenKeys) {
    // The default text gains a trailing comment, an unknown operator_note key, and a channels
    // table holding a usable A1 and an unusable X = 5.
    const std::string hand_edited = default_with("block = 16384\n",
                                                 "block = 16384  # выбрано наладчиком\n"
                                                 "operator_note = \"ТЭ10\"\n") +
                                    "\n[zones.channels]\nA1 = [1.0, 2.0, 3.0]\nX = 5\n";
    write_text(file_path(), hand_edited);
    AnalysisFile file(root);

    Settings changed = file.settings();
    // The hand-written A1 key is side 0, channel 0.
    EXPECT_EQ(changed.limits_for(0, 0), (ZoneLimits{1, 2, 3}));
    changed.unit = InputUnit::MillimetresPerSecond;
    changed.band_low = 2.0;
    changed.band_high = 250.0;
    changed.block = 65536;
    changed.limits = ZoneLimits{2.8, 4.5, 7.1};
    changed.side_limits[1] = ZoneLimits{1.5, 3.0, 4.5};
    changed.channel_limits[0][0] = ZoneLimits{0.5, 1.0, 1.5};
    changed.channel_limits[1][7] = ZoneLimits{0.25, 0.75, 1.25};
    file.set_settings(changed);
    EXPECT_EQ(file.settings(), changed);
    // A new reader gets the same settings, so the written file round-trips.
    EXPECT_EQ(AnalysisFile(root).settings(), changed);

    std::string text = read_text(file_path());
    // Side 1, channel 7 is written under the running legend name B 16. The existing A1 key keeps
    // its spelling with the new values.
    for (const char* kept :
         {"# Общие границы по умолчанию взяты из ISO 10816-3:2009", "# выбрано наладчиком",
          "operator_note = \"ТЭ10\"", "# \"A 3\" = [1.4, 2.8, 4.5]", "X = 5", "unit = \"mm/s\"",
          "band = [2.0, 250.0]", "block = 65536", "limits = [2.8, 4.5, 7.1]",
          "[zones.B]\nlimits = [1.5, 3.0, 4.5]", "A1 = [0.5, 1.0, 1.5]",
          "\"B 16\" = [0.25, 0.75, 1.25]"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    }

    // Back to no limits at all: the keys go, the comments and the operator's keys stay.
    Settings cleared = changed;
    cleared.limits.reset();
    cleared.side_limits = {};
    cleared.channel_limits = {};
    // Clearing all three levels of limits removes their keys from the file.
    file.set_settings(cleared);
    EXPECT_EQ(AnalysisFile(root).settings(), cleared);
    text = read_text(file_path());
    for (const char* gone : {"limits = [2.8", "[zones.B]", "A1 =", "\"B 16\" ="}) {
        EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
    }
    // The zones.channels header stays along with the unknown X key.
    for (const char* kept :
         {"# Общие границы по умолчанию", "# выбрано наладчиком", "X = 5", "[zones.channels]"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    }
}

TEST_F(AnalysisFileTest, RefusedSettingsChangeNothing) {
    // A refused set_settings must leave both the settings in memory and the file as they were.
    AnalysisFile file(root);
    const std::string before = read_text(file_path());
    const Settings good = file.settings();
    // Five copies of the good settings, each broken in one way: a zero low band edge, an empty
    // band, a block of 3000, unordered side limits, and a zero limit on side 1, channel 2.
    std::vector<Settings> bad(5, good);
    bad[0].band_low = 0.0;
    bad[1].band_high = bad[1].band_low;
    bad[2].block = 3000;
    bad[3].side_limits[0] = ZoneLimits{3.0, 2.0, 4.0};
    bad[4].channel_limits[1][2] = ZoneLimits{0.0, 2.0, 4.0};
    for (const Settings& settings : bad) {
        EXPECT_THROW(file.set_settings(settings), std::invalid_argument);
        EXPECT_EQ(file.settings(), good);
        EXPECT_EQ(read_text(file_path()), before);
    }
}

// channel_key maps a legend name to a zero-based side and channel, allowing an optional inner
// space and surrounding spaces. Side A takes 1 to 8; side B takes 1 to 8 or 9 to 16. Lower case,
// another letter, a missing number, trailing characters, leading zeros and out-of-range numbers
// all give nullopt.
TEST(AnalysisChannelKey, LegendNamesAndTheirSpellings) {
    const struct {
        const char* key;
        std::optional<std::pair<int, int>> expected;
    } cases[] = {
        {"A 1", std::pair{0, 0}},  {"A8", std::pair{0, 7}},  {" B 9 ", std::pair{1, 0}},
        {"B 16", std::pair{1, 7}}, {"B 8", std::pair{1, 7}}, {"A 9", std::nullopt},
        {"A 0", std::nullopt},     {"B 17", std::nullopt},   {"C 1", std::nullopt},
        {"a 1", std::nullopt},     {"A", std::nullopt},      {"A 1x", std::nullopt},
        {"", std::nullopt},        {"A 001", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnalysisFile::channel_key(c.key), c.expected) << c.key;
    }
    // For all 16 channels, the text from channel_key_text must parse back to the same pair.
    for (int side = 0; side < 2; ++side) {
        for (int channel = 0; channel < 8; ++channel) {
            EXPECT_EQ(AnalysisFile::channel_key(AnalysisFile::channel_key_text(side, channel)),
                      (std::pair{side, channel}));
        }
    }
    // Side B is written with the running numbers, so its first channel is B 9.
    EXPECT_EQ(AnalysisFile::channel_key_text(1, 0), "B 9");
}

}  // namespace
}  // namespace vorna::config
