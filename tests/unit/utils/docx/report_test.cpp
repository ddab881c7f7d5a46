/*
 * Checks the report generator's helpers and the Word file it saves. month_convert gives genitive
 * month names, and report_file_name builds file names that stay inside the reports folder.
 * generate_report writes a protocol whose tables are read back from the saved package through
 * read_package and read_body. The GenerateReportTest fixture supplies a full set of header fields,
 * one five-value result row and a path in a temporary folder; each test changes what it needs and
 * regenerates the file. The vibration-level tests build their input with two_files and inspect the
 * result through SavedBody, comparing cell texts, paragraph flags and the byte order of texts in
 * word/document.xml.
 */
#include "vorna/utils/report.h"
#include "docxreadback.h"
#include "vorna/utils/docxwriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <stdexcept>

using vorna::testing::read_body;
using vorna::testing::read_package;
using vorna::utils::generate_report;
using vorna::utils::month_convert;
using vorna::utils::report_file_name;
using vorna::utils::ReportChannelLevels;
using vorna::utils::ReportFileLevels;
using vorna::utils::ReportLevels;
using vorna::utils::ReportUnit;

namespace {

TEST(MonthConvert, GenitiveNamesByNumber) {
    const QStringList names = {
        QStringLiteral("января"),  QStringLiteral("февраля"), QStringLiteral("марта"),
        QStringLiteral("апреля"),  QStringLiteral("мая"),     QStringLiteral("июня"),
        QStringLiteral("июля"),    QStringLiteral("августа"), QStringLiteral("сентября"),
        QStringLiteral("октября"), QStringLiteral("ноября"),  QStringLiteral("декабря"),
    };
    for (int month = 1; month <= 12; ++month) {
        // Month numbers are one-based, so month 1 maps to names[0]; streaming the number names the
        // failing month.
        EXPECT_EQ(month_convert(month), names[month - 1]) << month;
    }
    // Both neighbours of the valid range, 0 and 13, must throw out_of_range rather than wrap or
    // clamp.
    EXPECT_THROW(month_convert(0), std::out_of_range);
    EXPECT_THROW(month_convert(13), std::out_of_range);
}

TEST(ReportFileName, TrainAndEightDigitDate) {
    struct Case {
        QString type, serial;
        QDate date;
        QString name;
    };
    // In each case the date is written as yyyyMMdd, so 5 March 2024 becomes 20240305, and type,
    // serial and date are separated by single spaces; slashes and backslashes become underscores.
    const std::vector<Case> cases = {
        {QStringLiteral("2ТЭ116"), QStringLiteral("0457"), QDate(2024, 3, 5),
         QStringLiteral("Отчет 2ТЭ116 0457 20240305.docx")},
        {QStringLiteral("ТЭП70"), QStringLiteral("12"), QDate(2024, 12, 31),
         QStringLiteral("Отчет ТЭП70 12 20241231.docx")},
        // Placeholders in the values are not expanded a second time.
        {QStringLiteral("A%2"), QStringLiteral("B%1"), QDate(2025, 1, 9),
         QStringLiteral("Отчет A%2 B%1 20250109.docx")},
        // Typed texts cannot lead out of the reports folder.
        {QStringLiteral("../../ТЭ10/М"), QStringLiteral("1\\2"), QDate(2025, 1, 9),
         QStringLiteral("Отчет .._.._ТЭ10_М 1_2 20250109.docx")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report_file_name(c.type, c.serial, c.date), c.name);
    }
}

class GenerateReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If the temporary folder could not be made, every path below would be meaningless, so the
        // fixture stops here.
        ASSERT_TRUE(dir_.isValid());
        // Eleven header fields; the missing-key cases in BadRecordFailsAndKeepsThePreviousReport
        // remove each one in turn and expect a failure, so any key added here must be one the
        // generator insists on.
        fields = {
            {QStringLiteral("report_date"), QDate(2024, 3, 5)},
            {QStringLiteral("start_date"), QDateTime(QDate(2024, 3, 5), QTime(9, 5))},
            {QStringLiteral("end_date"), QDateTime(QDate(2024, 3, 5), QTime(14, 7))},
            {QStringLiteral("train_type"), QStringLiteral("2ТЭ116")},
            {QStringLiteral("train_serial"), QStringLiteral("0457")},
            {QStringLiteral("mileage"), 123456.0},
            {QStringLiteral("company_name"), QStringLiteral("Депо")},
            {QStringLiteral("company_city"), QStringLiteral("Город")},
            {QStringLiteral("user_name"), QStringLiteral("Иванов")},
            {QStringLiteral("device_name"), QStringLiteral("Прибор")},
            {QStringLiteral("device_serial"), QStringLiteral("42")},
        };
        // One results row of five values, matching the five headings of the results table.
        rows = {QVariantList{QStringLiteral("14:07"), 750.5, QStringLiteral("Полная"),
                             QStringLiteral("Нет"), QStringLiteral("норма")}};
        file = dir_.filePath(QStringLiteral("report.docx"));
    }

    QStringList entries() const {
        // Hidden entries are listed too, so a leftover temporary file from a failed save would
        // show up where the folder is expected unchanged.
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The cell texts of the results table (the third table) of the saved report.
    std::vector<std::vector<QString>> result_cells() const {
        const auto body =
            read_body(read_package(file).parts.at(QStringLiteral("word/document.xml")));
        // Without levels the protocol has exactly three tables, and index 2 is the results table.
        EXPECT_EQ(body.tables.size(), 3u);
        std::vector<std::vector<QString>> cells;
        for (const auto& row : body.tables.at(2).rows) {
            auto& texts = cells.emplace_back();
            for (const auto& cell : row) {
                // Only the first paragraph of each cell is read.
                texts.push_back(cell.at(0).text());
            }
        }
        return cells;
    }

    QTemporaryDir dir_;
    QVariantMap fields;
    QVariantList rows;
    QString file;
};

TEST_F(GenerateReportTest, RowValuesAreWrittenAsTexts) {
    rows = {
        QVariantList{QStringLiteral("14:07"), 750.5, QStringLiteral("Полная"), QString(),
                     QStringLiteral("норма")},
        QVariantList{QTime(9, 5), 15, QStringLiteral(" два\nслова "), 1e16,
                     QStringLiteral("норма")},
    };
    // Values of mixed types all become text: QTime(9, 5) is written "09:05", the integer 15 "15.0"
    // and 1e16 "1e+16", while the padded two-line string keeps its spaces and line break.
    generate_report(fields, rows, file);
    // The first expected row is the table's fixed headings, which precede the data rows.
    const std::vector<std::vector<QString>> expected = {
        {QStringLiteral("время"), QStringLiteral("обороты"), QStringLiteral("нагрузка"),
         QStringLiteral("замечания"), QStringLiteral("состояние")},
        {QStringLiteral("14:07"), QStringLiteral("750.5"), QStringLiteral("Полная"), QString(),
         QStringLiteral("норма")},
        {QStringLiteral("09:05"), QStringLiteral("15.0"), QStringLiteral(" два\nслова "),
         QStringLiteral("1e+16"), QStringLiteral("норма")},
    };
    EXPECT_EQ(result_cells(), expected);
}

TEST_F(GenerateReportTest, NoRowsStillGiveTheHeadings) {
    // An empty row list still writes the heading row, so the table has one row rather than none.
    generate_report(fields, {}, file);
    const auto cells = result_cells();
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].front(), QStringLiteral("время"));
}

TEST_F(GenerateReportTest, BadRecordFailsAndKeepsThePreviousReport) {
    {
        // Seeds the target with known bytes so the test can show that failed runs neither replace
        // nor remove the existing report.
        QFile previous(file);
        ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
        previous.write("previous report");
    }
    struct Case {
        const char* what;
        QVariantMap fields;
        QVariantList rows;
        std::string message_part;
    };
    std::vector<Case> cases;
    // One case per header field with that field removed; the error text must name the key.
    for (const QString& key : fields.keys()) {
        QVariantMap missing = fields;
        missing.remove(key);
        cases.push_back({"missing key", missing, rows, key.toStdString()});
    }
    // Each date field set to a text that is not a date must fail and name that field.
    for (const char* key : {"report_date", "start_date", "end_date"}) {
        QVariantMap unreadable = fields;
        unreadable[QString::fromLatin1(key)] = QStringLiteral("вчера");
        cases.push_back({"unreadable date", unreadable, rows, key});
    }
    // A row of two values instead of five and a row that is a string rather than a list both fail
    // with "row 1", so rows are counted from one.
    cases.push_back({"short row", fields, {QVariantList{QStringLiteral("14:07"), 1.0}}, "row 1"});
    cases.push_back({"not a row", fields, {QStringLiteral("14:07")}, "row 1"});

    for (const Case& c : cases) {
        try {
            generate_report(c.fields, c.rows, file);
            // Returning normally counts as a failure of its own; only std::runtime_error is
            // caught.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
    QFile previous(file);
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    // After every failing case the old content is still intact.
    EXPECT_EQ(previous.readAll(), QByteArray("previous report"));
    // The folder holds only the original file, so nothing written on the way to a failure is left
    // behind.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("report.docx")});
}

TEST_F(GenerateReportTest, MissingReportsFolderFailsNamingThePath) {
    // The Отчеты subfolder is never created, so the target's parent does not exist.
    const QString target = dir_.filePath(QStringLiteral("Отчеты/report.docx"));
    try {
        generate_report(fields, rows, target);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // The message must contain the full target path, which is compared as UTF-8 because it
        // holds Cyrillic letters.
        EXPECT_NE(QString::fromUtf8(error.what()).indexOf(target), -1) << error.what();
    }
    // The generator neither creates the missing folder nor leaves anything in the temporary
    // folder.
    EXPECT_TRUE(entries().isEmpty());
}

// Two files, latest first: one with its levels, one whose levels are missing.
ReportLevels two_files(ReportUnit unit) {
    // Channel values follow the table's columns: name, velocity RMS, acceleration RMS, peak, crest
    // factor, zone, baseline level and state.
    ReportFileLevels measured{
        QStringLiteral("VM_20240305_140700.h5"),
        QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
        {
            {QStringLiteral("A 1"), 1.234, 0.5, 2.0, 4.0, 'A', 1.0549, QStringLiteral("Норма")},
            {QStringLiteral("A 2"), 7.1, 12.3456, 40.0, 3.2404, 'B', 2.5,
             QStringLiteral("Предупреждение")},
            // Not in the catalogue: neither is known.
            {QStringLiteral("B 16"), 15.0, 0.0004, 0.001, 2.5, std::nullopt, std::nullopt,
             QString()},
        },
        {}};
    // A file without levels has no channels and carries the reason, which the report appends after
    // the file line and a colon.
    ReportFileLevels missing{QStringLiteral("VM_20240305_090500.h5"),
                             QDateTime(QDate(2024, 3, 5), QTime(9, 5)),
                             {},
                             QStringLiteral("уровни вибрации не рассчитаны")};
    // The measured file comes first because it is the later collection, 14:07 against 09:05.
    return {unit, {measured, missing}};
}

// The body of the saved report, its document part and the cell texts of
// every table.
struct SavedBody {
    QByteArray xml;
    vorna::testing::ReadBody body;

    // Reads the package once; xml keeps the raw bytes for order checks, while body holds the
    // parsed tables and paragraphs.
    explicit SavedBody(const QString& file)
        : xml(read_package(file).parts.at(QStringLiteral("word/document.xml"))),
          body(read_body(xml)) {}

    std::vector<std::vector<QString>> cells(std::size_t table) const {
        std::vector<std::vector<QString>> texts;
        for (const auto& row : body.tables.at(table).rows) {
            auto& row_texts = texts.emplace_back();
            for (const auto& cell : row) {
                // As in result_cells, only each cell's first paragraph is read.
                row_texts.push_back(cell.at(0).text());
            }
        }
        return texts;
    }

    // The top-level paragraph whose text is `text`, or nullptr.
    const vorna::testing::ReadParagraph* paragraph(const QString& text) const {
        for (const auto& paragraph : body.paragraphs) {
            // Table cells are skipped, so a cell that happens to hold the same text is never
            // returned.
            if (!paragraph.in_table && paragraph.text() == text) {
                return &paragraph;
            }
        }
        return nullptr;
    }
};

TEST_F(GenerateReportTest, LevelsFollowTheResultsTableOneTablePerFile) {
    // Passing levels adds a fourth table after the three protocol tables; only the file with
    // channels gets one.
    generate_report(fields, rows, file, two_files(ReportUnit::MetresPerSecondSquared));
    const SavedBody saved(file);
    ASSERT_TRUE(saved.body.error.isEmpty());
    // The protocol's three tables and the one file that has levels.
    ASSERT_EQ(saved.body.tables.size(), 4u);
    const auto& table = saved.body.tables[3];
    EXPECT_EQ(table.style, QStringLiteral("TableGrid"));
    ASSERT_EQ(table.grid.size(), 8u);
    int width = 0;
    // Every grid column must have a positive width, and together they fill the text width of the
    // default DocxPageSetup.
    for (int column : table.grid) {
        EXPECT_GT(column, 0);
        width += column;
    }
    EXPECT_EQ(width, vorna::utils::DocxPageSetup{}.text_width());
    // Numbers keep two decimals, so 1.0549 reads "1.05" and 0.0004 reads "0.00"; the channel with
    // no zone, baseline or state shows a dash in each.
    const std::vector<std::vector<QString>> expected = {
        {"Канал", "СКЗ виброскорости, мм/с", "СКЗ ускорения, м/с²", "Пик, м/с²", "Пик-фактор",
         "Зона", "Базовый уровень", "Состояние"},
        {"A 1", "1.23", "0.50", "2.00", "4.00", "A", "1.05", "Норма"},
        {"A 2", "7.10", "12.35", "40.00", "3.24", "B", "2.50", "Предупреждение"},
        {"B 16", "15.00", "0.00", "0.00", "2.50", "—", "—", "—"},
    };
    EXPECT_EQ(saved.cells(3), expected);

    // The section heading is a single bold run, centred and kept with the next paragraph.
    const auto* heading = saved.paragraph(QStringLiteral("Уровни вибрации"));
    ASSERT_NE(heading, nullptr);
    ASSERT_EQ(heading->runs.size(), 1u);
    EXPECT_TRUE(heading->runs[0].bold);
    EXPECT_TRUE(heading->keep_with_next);
    EXPECT_EQ(heading->alignment, QStringLiteral("center"));
    const QString measured = QStringLiteral("Файл VM_20240305_140700.h5, сбор 05.03.2024 14:07");
    const QString missing = QStringLiteral(
        "Файл VM_20240305_090500.h5, сбор 05.03.2024 09:05: уровни вибрации не рассчитаны");
    ASSERT_NE(saved.paragraph(measured), nullptr);
    ASSERT_NE(saved.paragraph(missing), nullptr);
    // A file's line and its table stay on one page.
    EXPECT_TRUE(saved.paragraph(measured)->keep_with_next);
    // Every row but the last is kept with the next, so the table stays with its file line; of four
    // rows, rows 0 to 2 expect true and row 3 false.
    for (std::size_t row = 0; row < table.rows.size(); ++row) {
        for (const auto& cell : table.rows[row]) {
            EXPECT_EQ(cell.at(0).keep_with_next, row + 1 < table.rows.size()) << row;
        }
    }

    // In the document's order: results, heading, the latest file and its
    // table, the earlier file, then the notes.
    const auto at = [&](const QString& text) { return saved.xml.indexOf(text.toUtf8()); };
    // Byte offsets of each text in the document XML; each must be found and lie strictly after the
    // one before.
    std::vector<qsizetype> order = {at(QStringLiteral("состояние")),
                                    at(QStringLiteral("Уровни вибрации")),
                                    at(measured),
                                    at(QStringLiteral("Пик-фактор")),
                                    at(missing),
                                    at(QStringLiteral("Примечание"))};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_GE(order[i], 0) << i;
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
}

TEST_F(GenerateReportTest, UnitNamesTheColumnsAndSetsTheDecimals) {
    struct Case {
        ReportUnit unit;
        QString unit_text;
        QString a_rms;  // 12.3456 as written
    };
    // Only g switches to three decimals: 12.3456 becomes "12.346" there and "12.35" in the other
    // two units.
    const std::vector<Case> cases = {
        {ReportUnit::MetresPerSecondSquared, QStringLiteral("м/с²"), QStringLiteral("12.35")},
        {ReportUnit::G, QStringLiteral("g"), QStringLiteral("12.346")},
        {ReportUnit::MillimetresPerSecond, QStringLiteral("мм/с"), QStringLiteral("12.35")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vorna::utils::report_unit_text(c.unit), c.unit_text);
        // Each unit regenerates the same file, overwriting the previous run's report.
        generate_report(fields, rows, file, two_files(c.unit));
        const auto cells = SavedBody(file).cells(3);
        EXPECT_EQ(cells[0][2], QStringLiteral("СКЗ ускорения, ") + c.unit_text);
        EXPECT_EQ(cells[0][3], QStringLiteral("Пик, ") + c.unit_text);
        // Row 2 is channel A 2, whose acceleration RMS is 12.3456.
        EXPECT_EQ(cells[2][2], c.a_rms) << c.unit_text.toStdString();
        // The velocity is in mm/s whatever the samples are in.
        EXPECT_EQ(cells[0][1], QStringLiteral("СКЗ виброскорости, мм/с"));
        EXPECT_EQ(cells[2][1], QStringLiteral("7.10"));
    }
}

TEST_F(GenerateReportTest, ValuesThatAreNotNumbersReadAsDashes) {
    ReportLevels levels = two_files(ReportUnit::MetresPerSecondSquared);
    // The first channel of the measured file, shown in row 1 of its table.
    ReportChannelLevels& channel = levels.files[0].channels[0];
    channel.v_rms = std::numeric_limits<double>::quiet_NaN();
    channel.crest = std::numeric_limits<double>::infinity();
    generate_report(fields, rows, file, levels);
    // NaN and infinity both read as the dash used for unknown values, while the other columns keep
    // their numbers.
    const auto cells = SavedBody(file).cells(3);
    EXPECT_EQ(cells[1],
              (std::vector<QString>{"A 1", "—", "0.50", "2.00", "—", "A", "1.05", "Норма"}));
}

// The protocol around the new section stays as it was, byte for byte.
TEST_F(GenerateReportTest, WithoutItsLevelsSectionTheDocumentIsTheProtocolAlone) {
    generate_report(fields, rows, file);
    // The report without levels is the reference for every comparison below.
    const auto plain = read_package(file);
    for (const ReportUnit unit : {ReportUnit::MetresPerSecondSquared, ReportUnit::G}) {
        generate_report(fields, rows, file, two_files(unit));
        const auto with_levels = read_package(file);
        // The part names must match in the same order, so the section adds no package part.
        EXPECT_EQ(with_levels.names, plain.names);
        for (const auto& [name, bytes] : plain.parts) {
            // The creation time differs from run to run.
            if (name != QStringLiteral("docProps/core.xml") &&
                name != QStringLiteral("word/document.xml")) {
                EXPECT_EQ(with_levels.parts.at(name), bytes) << name.toStdString();
            }
        }
        QByteArray xml = with_levels.parts.at(QStringLiteral("word/document.xml"));
        const qsizetype heading = xml.indexOf(QStringLiteral("Уровни вибрации").toUtf8());
        const qsizetype notes = xml.indexOf(QStringLiteral("Примечание").toUtf8());
        ASSERT_GT(heading, 0);
        ASSERT_GT(notes, heading);
        // Removing everything from the last "<w:p>" before the heading to the last one before the
        // notes takes out the section's paragraphs and tables and leaves the notes paragraph
        // whole.
        const qsizetype from = xml.lastIndexOf("<w:p>", heading);
        const qsizetype to = xml.lastIndexOf("<w:p>", notes);
        ASSERT_GT(from, 0);
        ASSERT_GT(to, from);
        xml.remove(from, to - from);
        EXPECT_EQ(xml, plain.parts.at(QStringLiteral("word/document.xml")));
    }
    // No files, no section.
    generate_report(fields, rows, file, ReportLevels{});
    // An empty ReportLevels yields the same document part as passing no levels at all.
    EXPECT_EQ(read_package(file).parts.at(QStringLiteral("word/document.xml")),
              plain.parts.at(QStringLiteral("word/document.xml")));
}

}  // namespace
