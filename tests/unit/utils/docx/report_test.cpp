#include "vorna/utils/report.h"
#include "docxreadback.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using vorna::testing::read_body;
using vorna::testing::read_package;
using vorna::utils::generate_report;
using vorna::utils::month_convert;
using vorna::utils::report_file_name;

namespace {

TEST(MonthConvert, GenitiveNamesByNumber) {
    const QStringList names = {
        QStringLiteral("января"),  QStringLiteral("февраля"), QStringLiteral("марта"),
        QStringLiteral("апреля"),  QStringLiteral("мая"),     QStringLiteral("июня"),
        QStringLiteral("июля"),    QStringLiteral("августа"), QStringLiteral("сентября"),
        QStringLiteral("октября"), QStringLiteral("ноября"),  QStringLiteral("декабря"),
    };
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(month_convert(month), names[month - 1]) << month;
    }
    EXPECT_THROW(month_convert(0), std::out_of_range);
    EXPECT_THROW(month_convert(13), std::out_of_range);
}

TEST(ReportFileName, TrainAndEightDigitDate) {
    struct Case {
        QString type, serial;
        QDate date;
        QString name;
    };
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
        ASSERT_TRUE(dir_.isValid());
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
        rows = {QVariantList{QStringLiteral("14:07"), 750.5, QStringLiteral("Полная"),
                             QStringLiteral("Нет"), QStringLiteral("норма")}};
        file = dir_.filePath(QStringLiteral("report.docx"));
    }

    QStringList entries() const {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The cell texts of the results table (the third table) of the saved report.
    std::vector<std::vector<QString>> result_cells() const {
        const auto body =
            read_body(read_package(file).parts.at(QStringLiteral("word/document.xml")));
        EXPECT_EQ(body.tables.size(), 3u);
        std::vector<std::vector<QString>> cells;
        for (const auto& row : body.tables.at(2).rows) {
            auto& texts = cells.emplace_back();
            for (const auto& cell : row) {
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
    generate_report(fields, rows, file);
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
    generate_report(fields, {}, file);
    const auto cells = result_cells();
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].front(), QStringLiteral("время"));
}

TEST_F(GenerateReportTest, BadRecordFailsAndKeepsThePreviousReport) {
    {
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
    for (const QString& key : fields.keys()) {
        QVariantMap missing = fields;
        missing.remove(key);
        cases.push_back({"missing key", missing, rows, key.toStdString()});
    }
    for (const char* key : {"report_date", "start_date", "end_date"}) {
        QVariantMap unreadable = fields;
        unreadable[QString::fromLatin1(key)] = QStringLiteral("вчера");
        cases.push_back({"unreadable date", unreadable, rows, key});
    }
    cases.push_back({"short row", fields, {QVariantList{QStringLiteral("14:07"), 1.0}}, "row 1"});
    cases.push_back({"not a row", fields, {QStringLiteral("14:07")}, "row 1"});

    for (const Case& c : cases) {
        try {
            generate_report(c.fields, c.rows, file);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
    QFile previous(file);
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), QByteArray("previous report"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("report.docx")});
}

TEST_F(GenerateReportTest, MissingReportsFolderFailsNamingThePath) {
    const QString target = dir_.filePath(QStringLiteral("Отчеты/report.docx"));
    try {
        generate_report(fields, rows, target);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(QString::fromUtf8(error.what()).indexOf(target), -1) << error.what();
    }
    EXPECT_TRUE(entries().isEmpty());
}

}  // namespace
