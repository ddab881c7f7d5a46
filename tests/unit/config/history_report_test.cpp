/*
 * Tests for three file classes. HistoryFile keeps recent values typed into each input field as
 * string arrays in the INPUT table of history.toml. LocomotivesFile is created as an empty file.
 * ReportFile reads five report texts from report.toml and uses placeholders in braces for any it
 * cannot read. After each history append, a fresh reader checks that the file holds the same list.
 */
#include "fixture.h"
#include "vorna/config/historyfile.h"
#include "vorna/config/locomotivesfile.h"
#include "vorna/config/reportfile.h"

namespace vorna::config {
namespace {

using vorna::testing::count;
using vorna::testing::read_text;
using vorna::testing::write_text;

class HistoryTest : public vorna::testing::TempRootTest {
protected:
    std::filesystem::path history_path() const { return root / "history.toml"; }
};

TEST_F(HistoryTest, FirstStartFiles) {
    HistoryFile history(root);
    LocomotivesFile locomotives(root);
    // The first start writes only the INPUT table header.
    EXPECT_EQ(read_text(history_path()), "[INPUT]\n");
    EXPECT_TRUE(std::filesystem::exists(root / "locomotives.toml"));
    EXPECT_EQ(std::filesystem::file_size(root / "locomotives.toml"), 0u);
    // The locomotives file is created empty and parses to an empty root table.
    EXPECT_TRUE(locomotives.document().root().empty());
}

TEST_F(HistoryTest, AskingForAFieldRegistersIt) {
    HistoryFile history(root);
    // get_last on an unknown field returns empty text and adds the field to the file with an empty
    // array.
    EXPECT_EQ(history.get_last("Серия локомотива"), "");
    EXPECT_EQ(read_text(history_path()), "[INPUT]\n\"Серия локомотива\" = []\n");
    EXPECT_TRUE(HistoryFile(root).get_list("Серия локомотива").isEmpty());
}

TEST_F(HistoryTest, RecordingMovesCaseInsensitiveMatchesToTheEnd) {
    // One earlier entry that matches ignoring case is moved to the end with its stored spelling,
    // not the typed one. In the second case only A moves and a stays, and typing тэ10 leaves ТЭ10.
    const struct {
        QStringList before;
        QString typed;
        QStringList after;
    } cases[] = {
        {{"Альфа", "Бета"}, "альфа", {"Бета", "Альфа"}},
        {{"A", "B", "a"}, "A", {"B", "a", "A"}},
        {{"ТЭ10"}, "тэ10", {"ТЭ10"}},
        {{"x"}, "y", {"x", "y"}},
        {{}, "Первый", {"Первый"}},
    };
    for (const auto& c : cases) {
        // Each array is built with a trailing comma, which the TOML reader accepts.
        std::string text = "[INPUT]\nfield = [";
        for (const QString& value : c.before) {
            text += "\"" + value.toStdString() + "\", ";
        }
        write_text(history_path(), text + "]\n");
        HistoryFile history(root);
        ASSERT_EQ(history.get_list("field"), c.before);
        history.append_list("field", c.typed);
        EXPECT_EQ(history.get_list("field"), c.after) << c.typed.toStdString();
        EXPECT_EQ(HistoryFile(root).get_list("field"), c.after);
        EXPECT_EQ(history.get_last("field"), c.after.last());
        // Removing the file gives the next case a fresh start.
        std::filesystem::remove(history_path());
    }
}

TEST_F(HistoryTest, ListIsCappedRemovingAtMostOneEntry) {
    HistoryFile history(root);
    // With 21 appends to a list capped at 20, only the first entry drops out.
    for (int i = 1; i <= 21; ++i) {
        history.append_list("n", QString::number(i));
    }
    const QStringList list = history.get_list("n");
    ASSERT_EQ(list.size(), 20);
    EXPECT_EQ(list.first(), "2");
    EXPECT_EQ(list.last(), "21");

    // A hand-made list longer than the cap keeps its length.
    std::string text = "[INPUT]\nlong = [";
    for (int i = 0; i < 25; ++i) {
        text += "\"v" + std::to_string(i) + "\", ";
    }
    write_text(history_path(), text + "]\n");
    HistoryFile edited(root);
    // Only the oldest entry, v0, makes room for the new one.
    edited.append_list("long", "new");
    EXPECT_EQ(edited.get_list("long").size(), 25);
    EXPECT_EQ(edited.get_list("long").first(), "v1");
}

TEST_F(HistoryTest, MissingInputTableAndNonTextEntries) {
    write_text(history_path(), "# история\n[OTHER]\nkeep = 1\n");
    HistoryFile history(root);
    history.append_list("field", "value");
    // The missing INPUT table is appended after a blank line, leaving the comment and the other
    // table as they were.
    EXPECT_EQ(read_text(history_path()),
              "# история\n[OTHER]\nkeep = 1\n\n[INPUT]\nfield = [\"value\"]\n");

    write_text(history_path(), "[INPUT]\nfield = [\"a\", 5, \"b\"]\nother = \"text\"\n");
    HistoryFile odd(root);
    // Non-text array entries are skipped, and a key that is not an array reads as an empty list.
    EXPECT_EQ(odd.get_list("field"), (QStringList{"a", "b"}));
    EXPECT_TRUE(odd.get_list("other").isEmpty());
}

class ReportFileTest : public vorna::testing::TempRootTest {};

TEST_F(ReportFileTest, UnreadableFileGivesPlaceholdersAndOneLogLine) {
    // Three unreadable inputs: no file at all, a key without a value, and a string holding a byte
    // that is not valid UTF-8.
    for (const char* text :
         {static_cast<const char*>(nullptr), "company_name = \n", "company_name = \"\xff\"\n"}) {
        if (text != nullptr) {
            write_text(root / "report.toml", text);
        }
        const auto before = count(log_text(), "Ошибка чтения параметров отчета. ");
        ReportFile report(root);
        EXPECT_EQ(report.company_name, "{Название предприятия}");
        EXPECT_EQ(report.company_city, "{Город}");
        EXPECT_EQ(report.user_name, "{Имя пользователя}");
        EXPECT_EQ(report.device_name, "{Имя устройства}");
        EXPECT_EQ(report.device_serial, "{Серийный номер устройства}");
        // Each failed read logs exactly one error line.
        EXPECT_EQ(count(log_text(), "(ERROR) Ошибка чтения параметров отчета. "), before + 1)
            << log_text();
    }
    EXPECT_NE(log_text().find("report.toml"), std::string::npos);
}

TEST_F(ReportFileTest, ReadsTheFiveTexts) {
    write_text(root / "report.toml",
               "company_name = \"ТЧ-1\"\ncompany_city = \"Омск\"\nuser_name = \"Иванов И. И.\"\n"
               "device_name = \"Ворна\"\n# нет серийного номера\n");
    ReportFile report(root);
    EXPECT_EQ(report.company_name, "ТЧ-1");
    EXPECT_EQ(report.company_city, "Омск");
    EXPECT_EQ(report.user_name, "Иванов И. И.");
    EXPECT_EQ(report.device_name, "Ворна");
    // A missing key gets its placeholder alone while the other keys are read, and its name is
    // logged.
    EXPECT_EQ(report.device_serial, "{Серийный номер устройства}");
    EXPECT_NE(log_text().find("device_serial"), std::string::npos);
}

// A value typed without quotes stands for its text in the signed document;
// only a list or a table leaves the placeholder.
TEST_F(ReportFileTest, NonTextValuesAreTakenAsTheirText) {
    // Numbers, booleans and dates are taken as text. Hex and underscored integers come out in
    // decimal, and floats keep at least one decimal place, so 1e3 gives 1000.0. Only an array or
    // an inline table keeps the placeholder, with a warning.
    const struct {
        const char* toml;
        const char* text;  // nullptr: the placeholder
    } cases[] = {
        {"12345", "12345"},
        {"-7", "-7"},
        {"0x1F", "31"},
        {"1_000_000", "1000000"},
        {"9223372036854775807", "9223372036854775807"},
        {"2.5", "2.5"},
        {"3.0", "3.0"},
        {"1e3", "1000.0"},
        {"0.1", "0.1"},
        {"true", "true"},
        {"false", "false"},
        {"2024-03-01", "2024-03-01"},
        {"\"А-17\"", "А-17"},
        {"[1, 2]", nullptr},
        {"{ number = 1 }", nullptr},
    };
    for (const auto& c : cases) {
        write_text(root / "report.toml",
                   std::string("company_name = \"ТЧ-1\"\ndevice_serial = ") + c.toml + "\n");
        const auto warnings = count(log_text(),
                                    "(WARNING) В файле report.toml нет текстового ключа "
                                    "device_serial");
        ReportFile report(root);
        EXPECT_EQ(report.company_name, "ТЧ-1");
        EXPECT_EQ(report.device_serial, c.text != nullptr
                                            ? QString::fromUtf8(c.text)
                                            : QStringLiteral("{Серийный номер устройства}"))
            << c.toml;
        // The warning is logged only for the cases that keep the placeholder.
        EXPECT_EQ(count(log_text(),
                        "(WARNING) В файле report.toml нет текстового ключа "
                        "device_serial"),
                  warnings + (c.text != nullptr ? 0 : 1))
            << c.toml;
    }
}

}  // namespace
}  // namespace vorna::config
