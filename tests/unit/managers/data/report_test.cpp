/*
 * Tests report generation from DataManager's current view and from the content builder
 * make_report_content. The fixture writes four measurement files, three of one locomotive and one
 * of another. Each test fills the table, may filter and sort it, then calls run_report and checks
 * the reportGenerated and reportError signals, the document XML, the log and the error-file list.
 * The last two tests give make_report_content hand-built entries to check row order, header
 * fields, absent values and the inputs it refuses.
 */
#include "datatestsupport.h"

#include <vorna/config/reportfile.h>
#include <vorna/store/reportcontent.h>
#include <vorna/utils/report.h>

#include <QDir>
#include <QSignalSpy>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vorna::managers::test {
namespace {

using store::FileInfo;
using store::make_report_content;
using store::ReportEntry;

// Byte offset of the UTF-8 form of `what` in `text`, or npos when absent; npos compares greater
// than any real offset.
size_t position(const std::string& text, const QString& what) {
    return text.find(what.toStdString());
}

bool has(const std::string& text, const QString& what) {
    return position(text, what) != std::string::npos;
}

// Lists the direct entries of `dir`, used to count how many reports were written.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files.push_back(entry.path());
    }
    return files;
}

class ReportTest : public DataManagerTest {
protected:
    // Row times differ by file: r1 09:05, r2 10:15 (its 10:14 must never appear), r3 12:31 (its
    // own 12:30 is not shown), and other.h5 belongs to another locomotive.
    void SetUp() override {
        DataManagerTest::SetUp();
        write_file("r1.h5", measurement("2024-03-05T09:05:00", "ТЭ10", "1234", 1000.0, 300.0,
                                        "Замечание 1"));
        // Side B alone: the row shows the file's own time, not B's.
        Measurement r2 =
            measurement("2024-03-06T10:15:00", "ТЭ10", "1234", 1100.0, 400.5, "Замечание 2");
        r2.sides = {"B"};
        r2.unit_time = at("2024-03-06T10:14:00");
        write_file("r2.h5", r2);
        // Both sides: the row shows side A's time.
        Measurement r3 =
            measurement("2024-03-05T12:30:00", "ТЭ10", "1234", 1050.0, 350.0, "Замечание 3");
        r3.sides = {"A", "B"};
        r3.unit_time = at("2024-03-05T12:31:00");
        write_file("r3.h5", r3);
        write_file("other.h5",
                   measurement("2024-03-07T08:00:00", "ЧМЭ3", "77", 5.0, 6.0, "Замечание другого"));
    }

    // Selects the locomotive entry whose text equals `text`; index 0 is the "Нет" entry and -1
    // means not listed, so both fail the assertion, which only returns from this helper.
    void filter_locomotive(const QString& text) {
        const QVariantList list = manager.typeSerialFilterList();
        const auto index = list.indexOf(text);
        ASSERT_GE(index, 1) << text.toStdString();
        manager.typeSerialFilterChanged(static_cast<int>(index));
    }

    // The report name depends on the run date, so it is rebuilt here from today's date rather than
    // fixed.
    std::filesystem::path expected_report(const QString& type, const QString& serial) const {
        return reports_dir /
               utils::report_file_name(type, serial, QDate::currentDate()).toStdString();
    }
};

TEST_F(ReportTest, CoversExactlyTheRowsInViewLatestFirst) {
    manager.populateTable();
    filter_locomotive("ТЭ10 1234");
    // A view order other than collection order.
    manager.sort(3);
    manager.sort(3);
    ASSERT_EQ(names_in_view(), (QStringList{"r1.h5", "r3.h5", "r2.h5"}));

    QSignalSpy generated(&manager, &DataManager::reportGenerated);
    QSignalSpy failed(&manager, &DataManager::reportError);
    run_report(manager);
    ASSERT_EQ(generated.count(), 1);
    EXPECT_EQ(failed.count(), 0);

    const std::filesystem::path report = expected_report("ТЭ10", "1234");
    EXPECT_EQ(manager.last_report_path().toStdString(), report.string());
    ASSERT_TRUE(std::filesystem::exists(report));
    const std::string xml = document_xml(report);
    ASSERT_FALSE(xml.empty());
    // The report is ordered latest first by date-time, r2, r3, r1, the reverse of neither the view
    // nor the write order.
    EXPECT_LT(position(xml, "Замечание 2"), position(xml, "Замечание 3"));
    EXPECT_LT(position(xml, "Замечание 3"), position(xml, "Замечание 1"));
    EXPECT_FALSE(has(xml, "Замечание другого"));
    // The times of the rows, below the heading row of the results table.
    const std::string rows = xml.substr(std::min(xml.size(), position(xml, "состояние")));
    EXPECT_LT(position(rows, "10:15"), position(rows, "12:31"));
    EXPECT_LT(position(rows, "12:31"), position(rows, "09:05"));
    // The check above would pass with 09:05 absent, because npos is greater than any found
    // position; this one requires it.
    EXPECT_NE(position(rows, "09:05"), std::string::npos);
    EXPECT_FALSE(has(xml, "10:14"));
    // The mileage in the header is that of the latest file, r2.
    EXPECT_TRUE(has(xml, "Пробег локомотива - 1100.0 км"));
    // The period runs from the earliest row, r1, to the latest, r2.
    EXPECT_TRUE(has(xml, "05.03.2024 09:05"));
    EXPECT_TRUE(has(xml, "06.03.2024 10:15"));
}

TEST_F(ReportTest, TheLatestFileNamesTheTrain) {
    manager.populateTable();
    run_report(manager);
    EXPECT_TRUE(std::filesystem::exists(expected_report("ЧМЭ3", "77")));
    // With no filter all four files are covered; other.h5 is the latest (7 March), so the report
    // is named ЧМЭ3 77.
    EXPECT_EQ(files_in(reports_dir).size(), 1u);
}

TEST_F(ReportTest, NothingInViewIsAnErrorAndWritesNothing) {
    // Without the data folder the fill gives an empty view.
    std::filesystem::remove_all(data_dir);
    manager.populateTable();
    QSignalSpy generated(&manager, &DataManager::reportGenerated);
    QSignalSpy failed(&manager, &DataManager::reportError);
    run_report(manager);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(generated.count(), 0);
    EXPECT_TRUE(files_in(reports_dir).empty());
    EXPECT_NE(log_text().find("Ошибка формирования отчета. ("), std::string::npos);
}

// One unreadable row costs only itself: the report covers the others, the
// row is named and offered for deletion, and the next fill lists it as an
// error file. Only a selection without one readable file writes nothing.
TEST_F(ReportTest, ARowThatCannotBeReadIsLeftOutAndOfferedForDeletion) {
    // x.h5 already fails at fill time, so it never enters the view.
    vorna::testing::write_text(data_dir / "x.h5", "not a measurement file\n");
    manager.populateTable();
    filter_locomotive("ТЭ10 1234");
    // r3 was readable at fill time, so it is still in the view and only fails while the report is
    // read.
    vorna::testing::write_text(data_dir / "r3.h5", "damaged since the table was filled\n");

    QSignalSpy generated(&manager, &DataManager::reportGenerated);
    QSignalSpy failed(&manager, &DataManager::reportError);
    QSignalSpy offered(&manager, &DataManager::fileOpenError);
    run_report(manager);
    ASSERT_EQ(generated.count(), 1);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(manager.reportLeftOut(), 1);
    const std::string xml = document_xml(expected_report("ТЭ10", "1234"));
    EXPECT_TRUE(has(xml, "Замечание 1"));
    EXPECT_TRUE(has(xml, "Замечание 2"));
    EXPECT_FALSE(has(xml, "Замечание 3"));
    EXPECT_FALSE(has(xml, "r3.h5"));
    EXPECT_NE(log_text().find("(WARNING) Файл r3.h5 не включен в отчет: "), std::string::npos);

    // Only the file of the report run is an error file now.
    ASSERT_EQ(offered.count(), 1);
    EXPECT_EQ(offered.at(0).at(0).toList(), QVariantList{"r3.h5"});
    // x.h5, the error file of the fill, is no longer listed; the report run's own list replaced
    // it.
    EXPECT_EQ(manager.error_files(), QStringList{QString::fromStdString((data_dir / "r3.h5"))});
    // This refill also clears the locomotive filter, so the view now holds r1, r2 and other.h5.
    manager.populateTable();
    EXPECT_FALSE(names_in_view().contains(QStringLiteral("r3.h5")));
    EXPECT_TRUE(manager.error_files().contains(QString::fromStdString((data_dir / "r3.h5"))));

    std::filesystem::remove(expected_report("ТЭ10", "1234"));
    for (const char* name : {"r1.h5", "r2.h5", "other.h5"}) {
        vorna::testing::write_text(data_dir / name, "damaged as well\n");
    }
    run_report(manager);
    // Spies count from their creation, so these totals include the first run: one more failure, no
    // new report.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(generated.count(), 1);
    EXPECT_TRUE(files_in(reports_dir).empty());
    EXPECT_NE(
        log_text().find("Ошибка формирования отчета. (Ни один файл отчета не удалось прочитать)"),
        std::string::npos);
    // r1, r2 and other.h5, every row in view, are the error files now.
    EXPECT_EQ(manager.error_files().size(), 3);
}

TEST_F(ReportTest, AReportThatCannotBeSavedIsAnError) {
    // Without the reports folder the document cannot be saved, which is logged at ERROR level.
    std::filesystem::remove_all(reports_dir);
    manager.populateTable();
    QSignalSpy generated(&manager, &DataManager::reportGenerated);
    QSignalSpy failed(&manager, &DataManager::reportError);
    run_report(manager);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(generated.count(), 0);
    EXPECT_NE(log_text().find("(ERROR) Ошибка формирования отчета. ("), std::string::npos);
}

TEST_F(ReportTest, ASlashInTheTrainValuesStaysInTheReportsFolder) {
    std::filesystem::remove_all(data_dir);
    std::filesystem::create_directories(data_dir);
    write_file("slash.h5", measurement("2024-03-05T09:05:00", "ТЭ10/М", "12/34", 1.0, 2.0, "Н"));
    manager.populateTable();
    QSignalSpy generated(&manager, &DataManager::reportGenerated);
    run_report(manager);
    EXPECT_EQ(generated.count(), 1);
    // Slashes in type and serial become underscores in the file name.
    EXPECT_TRUE(std::filesystem::exists(expected_report("ТЭ10_М", "12_34")));
    // The document itself keeps the values as typed.
    EXPECT_TRUE(has(document_xml(expected_report("ТЭ10_М", "12_34")), "серии ТЭ10/М № 12/34"));
}

// The header and rows, from records alone.
ReportEntry entry(std::optional<QDateTime> date_time, const QString& condition,
                  std::optional<QString> type = QStringLiteral("ТЭ10")) {
    // The path is set to the condition so each entry can be told apart in the rows.
    FileInfo info;
    info.path = condition;
    info.date_time = date_time;
    info.train_type = std::move(type);
    info.train_serial = QStringLiteral("1234");
    info.mileage = 10.0;
    info.work_mode = QStringLiteral("Холостой");
    info.load_level = 750.0;
    info.technical_condition = condition;
    // The second member is the row's own time, which may differ from info.date_time.
    return {info, date_time};
}

// Index 3 of a row holds the technical condition, as the expectations here read it.
QStringList conditions(const QVariantList& rows) {
    QStringList result;
    for (const QVariant& row : rows) {
        result << row.toList().at(3).toString();
    }
    return result;
}

using ReportContentTest = DataManagerTest;

TEST_F(ReportContentTest, OrdersByDateTimeStablyWithUndatedFilesOldest) {
    const config::ReportFile& parameters = config::report_file();
    const QDate today(2024, 3, 9);
    // In view order: equal date-times keep it, undated files count as oldest.
    const auto content = make_report_content(
        {entry(at("2024-03-05T10:00:00"), "b"), entry(at("2024-03-05T09:00:00"), "a"),
         entry(std::nullopt, "undated", QStringLiteral("ЧМЭ3")),
         entry(at("2024-03-05T10:00:00"), "d", QStringLiteral("2ТЭ116"))},
        parameters, today);
    // Latest first: d and b share 10:00, yet d, last in the input, comes first; the undated entry
    // comes last.
    EXPECT_EQ(conditions(content.rows), (QStringList{"d", "b", "a", "undated"}));
    // The period uses dated entries only: 09:00 to 10:00.
    EXPECT_EQ(content.fields["start_date"].toDateTime(), at("2024-03-05T09:00:00"));
    EXPECT_EQ(content.fields["end_date"].toDateTime(), at("2024-03-05T10:00:00"));
    // Type and file name come from the first row, d, giving 2ТЭ116.
    EXPECT_EQ(content.fields["train_type"].toString(), "2ТЭ116");
    EXPECT_EQ(content.fields["report_date"].toDate(), today);
    EXPECT_EQ(content.fields["company_name"].toString(), parameters.company_name);
    // The undated row's time cell reads "Отсутствует".
    EXPECT_EQ(content.rows.back().toList().at(0).toString(), "Отсутствует");
    EXPECT_EQ(content.file_name, "Отчет 2ТЭ116 1234 20240309.docx");
}

TEST_F(ReportContentTest, AbsentValuesAreWrittenAsAbsentAndUndatedReportsAreRefused) {
    const config::ReportFile& parameters = config::report_file();
    // Every attribute is absent except the two times; the row shows 09:07 from the entry, not
    // 09:00 from the file.
    ReportEntry bare{FileInfo{}, at("2024-03-05T09:07:00")};
    bare.info.date_time = at("2024-03-05T09:00:00");
    const auto content = make_report_content({bare}, parameters, QDate(2024, 3, 9));
    EXPECT_EQ(content.rows.at(0).toList(),
              (QVariantList{"09:07", "Отсутствует", "Отсутствует", "Отсутствует", "норма"}));
    EXPECT_EQ(content.fields["mileage"].toString(), "Отсутствует");
    EXPECT_EQ(content.file_name, "Отчет Отсутствует Отсутствует 20240309.docx");

    // Entries exist but none has a date, which throws runtime_error; an empty list throws
    // invalid_argument instead.
    EXPECT_THROW(make_report_content({entry(std::nullopt, "a")}, parameters, QDate(2024, 3, 9)),
                 std::runtime_error);
    EXPECT_THROW(make_report_content({}, parameters, QDate(2024, 3, 9)), std::invalid_argument);
}

}  // namespace
}  // namespace vorna::managers::test
