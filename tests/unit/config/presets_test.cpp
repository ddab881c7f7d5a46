/*
 * Tests TachometersPresetsFile, which keeps a list of tachometer presets in tachometers.toml under
 * the fixture's root. Building the object writes a default preset when the file is absent. After
 * that, create, edit and delete change only the in-memory document until save_toml_file writes it,
 * and replace_document with load_toml_file throws those changes away. Reading converts
 * hand-written values of other types. An index outside the list gives an all-disabled preset named
 * "Нет", and a save leaves keys and comments the model does not hold in place.
 */
#include "fixture.h"
#include "vorna/config/tachometerspresetsfile.h"

namespace vorna::config {
namespace {

using vorna::testing::read_text;
using vorna::testing::write_text;

class PresetsTest : public vorna::testing::TempRootTest {
protected:
    // The file the tests read and write, and the one TachometersPresetsFile uses under the same
    // root.
    std::filesystem::path presets_path() const { return root / "tachometers.toml"; }
    // Each entry is {enabled, side, channel}, in the order of the TOML keys enabled, side and
    // sensor. Every one of the four entries differs from the matching default entry, so an
    // equality check shows whether stored values or defaults were read.
    static TachometerPreset preset(const QString& name) {
        return {name, {{true, 1, 3}, {false, 0, 0}, {true, 0, 7}, {false, 1, 1}}};
    }
};

TEST_F(PresetsTest, FirstStartWritesTheDefaultPreset) {
    TachometersPresetsFile presets(root);
    // With no file under root, the constructor writes one that holds only the default preset.
    EXPECT_EQ(presets.preset_names(), QStringList{"Базовый пресет"});
    const TachometerPreset expected{"Базовый пресет",
                                    {{true, 0, 0}, {false, 0, 1}, {true, 1, 2}, {false, 1, 3}}};
    EXPECT_EQ(presets.get_preset(0), expected);
    EXPECT_EQ(TachometersPresetsFile(root).get_preset(0), expected);  // read back from the file
    const std::string text = read_text(presets_path());
    // rfind(..., 0) returns 0 only when the text starts with the string. So the file must begin
    // with the preset table, its name, a blank line and the first tachometers entry.
    EXPECT_EQ(
        text.rfind(
            "[[preset]]\nname = \"Базовый пресет\"\n\n[[preset.tachometers]]\nenabled = true\n", 0),
        0u)
        << text;
}

TEST_F(PresetsTest, IndexOutsideTheListGivesTheFallback) {
    TachometersPresetsFile presets(root);
    const TachometerPreset none{"Нет",
                                {{false, 0, 0}, {false, 0, 0}, {false, 0, 0}, {false, 0, 0}}};
    // Both -1 and 1 lie outside a one-preset list, and each gives the same fallback.
    EXPECT_EQ(presets.get_preset(-1), none);
    EXPECT_EQ(presets.get_preset(1), none);
    EXPECT_EQ(presets.get_preset(1).to_map()["name"], "Нет");
}

TEST_F(PresetsTest, ChangesStayInMemoryUntilSaved) {
    TachometersPresetsFile presets(root);
    // The text as the constructor wrote it, compared after the in-memory changes.
    const std::string on_disk = read_text(presets_path());

    presets.create_preset(preset("Второй"));
    presets.create_preset(preset("Третий"));
    EXPECT_TRUE(presets.edit_preset(0, preset("Первый")));
    // After two creates and the edit, the list is Первый, Второй, Третий. Deleting index 1 removes
    // Второй and moves Третий down to index 1.
    EXPECT_TRUE(presets.delete_preset(1));
    EXPECT_EQ(presets.preset_names(), (QStringList{"Первый", "Третий"}));
    EXPECT_EQ(presets.get_preset(1), preset("Третий"));
    EXPECT_EQ(read_text(presets_path()), on_disk);

    // Reload discards the changes.
    presets.replace_document(presets.load_toml_file());
    EXPECT_EQ(presets.preset_names(), QStringList{"Базовый пресет"});

    presets.create_preset(preset("Второй"));
    // Only the save writes, so a new object reading the file then sees both presets.
    presets.save_toml_file();
    EXPECT_EQ(TachometersPresetsFile(root).preset_names(),
              (QStringList{"Базовый пресет", "Второй"}));
}

TEST_F(PresetsTest, RefusedEditAndDeleteChangeNothing) {
    TachometersPresetsFile presets(root);
    // -1 lies below the single-preset list, 1 is one past its end and 5 is well beyond. Each must
    // return false from both edit and delete.
    for (int index : {-1, 1, 5}) {
        EXPECT_FALSE(presets.edit_preset(index, preset("X"))) << index;
        EXPECT_FALSE(presets.delete_preset(index)) << index;
    }
    EXPECT_EQ(presets.preset_names(), QStringList{"Базовый пресет"});
}

TEST_F(PresetsTest, DocumentWithoutPresetsAndShortPresets) {
    // A file that exists but holds only a comment: the constructor keeps it, writes no default,
    // and the list is empty.
    write_text(presets_path(), "# пусто\n");
    TachometersPresetsFile presets(root);
    EXPECT_TRUE(presets.preset_names().isEmpty());
    EXPECT_EQ(presets.get_preset(0).name, "Нет");
    EXPECT_FALSE(presets.edit_preset(0, preset("X")));
    EXPECT_FALSE(presets.delete_preset(0));
    presets.create_preset(preset("Новый"));
    presets.save_toml_file();
    // The save keeps the comment at the start and adds the new preset after it.
    EXPECT_EQ(read_text(presets_path()).rfind("# пусто\n", 0), 0u);
    EXPECT_EQ(TachometersPresetsFile(root).get_preset(0), preset("Новый"));

    // A preset with two tachometer entries instead of four.
    write_text(
        presets_path(),
        "[[preset]]\nname = \"Два\"\n[[preset.tachometers]]\nenabled = true\nside = 1\nsensor = 2\n"
        "[[preset.tachometers]]\nenabled = false\nside = 0\nsensor = 1\n");
    const TachometerPreset two = TachometersPresetsFile(root).get_preset(0);
    // It reads back as exactly two entries, not padded to four.
    EXPECT_EQ(two, (TachometerPreset{"Два", {{true, 1, 2}, {false, 0, 1}}}));
}

// A hand-edited entry may hold its values as another type; what cannot be
// converted reads as the fallback's value (disabled, side 0, channel 0).
TEST_F(PresetsTest, HandWrittenValuesOfAnotherTypeAreConverted) {
    // Each case pairs the fields of one tachometer entry with the entry it must read as.
    const struct {
        const char* fields;
        TachometerEntry entry;
    } cases[] = {
        {"enabled = true\nside = 1\nsensor = 2", {true, 1, 2}},
        {"enabled = 1\nside = 1.0\nsensor = 3.0", {true, 1, 3}},
        {"enabled = 0\nside = 1\nsensor = 2", {false, 1, 2}},
        {"enabled = -2\nside = 0\nsensor = 0", {true, 0, 0}},
        {"enabled = 1.0\nside = 0\nsensor = 0", {true, 0, 0}},
        {"enabled = 0.0\nside = 1\nsensor = 1", {false, 1, 1}},
        {"enabled = nan\nside = 1\nsensor = 1", {false, 1, 1}},
        {"enabled = \"true\"\nside = 1\nsensor = 1", {false, 1, 1}},
        // A number drops its fraction, as every conversion to an integer does.
        {"enabled = true\nside = 1.9\nsensor = -0.5", {true, 1, 0}},
        {"enabled = true\nside = \" 1 \"\nsensor = \"7\"", {true, 1, 7}},
        {"enabled = true\nside = \"1.5\"\nsensor = \"A\"", {true, 0, 0}},
        {"enabled = true\nside = true\nsensor = [2]", {true, 0, 0}},
        {"enabled = true\nside = inf\nsensor = 1e300", {true, 0, 0}},
        {"enabled = true\nside = 4294967297\nsensor = -4294967297", {true, 0, 0}},
        {"side = 1", {false, 1, 0}},
    };
    // Each case rewrites the file and reads it with a new object, so nothing from the previous
    // case carries over.
    for (const auto& c : cases) {
        write_text(
            presets_path(),
            std::string("[[preset]]\nname = \"Р\"\n[[preset.tachometers]]\n") + c.fields + "\n");
        const TachometerPreset read = TachometersPresetsFile(root).get_preset(0);
        // ASSERT stops the case before indexing when the entry is missing.
        ASSERT_EQ(read.tachometers.size(), 1u) << c.fields;
        // Traced from the cases: a nonzero integer such as -2 reads as enabled, while nan and the
        // string "true" read as disabled. The string " 1 " reads as 1, but "1.5" and "A" read as
        // 0. 4294967297 would wrap to 1 in 32 bits, yet it reads as 0, as do inf and 1e300. A
        // missing key takes the fallback's value.
        EXPECT_EQ(read.tachometers[0], c.entry) << c.fields;
    }
}

TEST_F(PresetsTest, EditKeepsHandWrittenKeysAndComments) {
    // A leading comment, a trailing comment after the name, and a key "note" that the preset model
    // does not hold.
    const std::string text =
        "# Пресеты\n[[preset]]\nname = \"Базовый\"  # основной\nnote = \"от руки\"\n\n"
        "[[preset.tachometers]]\nenabled = true\nside = 0\nsensor = 0\n";
    write_text(presets_path(), text);
    TachometersPresetsFile presets(root);
    EXPECT_TRUE(presets.edit_preset(0, {"Базовый", {{false, 0, 0}}}));
    presets.save_toml_file();
    std::string expected = text;
    // 14 is the length of "enabled = true". The expected text is the original with only that value
    // changed, so the note, both comments and the layout must survive byte for byte.
    expected.replace(expected.find("enabled = true"), 14, "enabled = false");
    EXPECT_EQ(read_text(presets_path()), expected);
}

TEST_F(PresetsTest, MapConversionRoundTrips) {
    const TachometerPreset original = preset("Карта");
    // to_map followed by from_map gives back an equal preset.
    EXPECT_EQ(TachometerPreset::from_map(original.to_map()), original);
    QVariantMap from_ui = original.to_map();
    QVariantList entries = from_ui["tachometers"].toList();
    QVariantMap first = entries[0].toMap();
    first["side"] = 1.0;  // numbers from the UI may arrive as doubles
    entries[0] = first;
    from_ui["tachometers"] = entries;
    // The side given as the double 1.0 converts to the integer 1.
    EXPECT_EQ(TachometerPreset::from_map(from_ui), original);
    from_ui.remove("name");
    // Without the name key, from_map throws rather than using a default name.
    EXPECT_THROW(TachometerPreset::from_map(from_ui), std::invalid_argument);
}

}  // namespace
}  // namespace vorna::config
