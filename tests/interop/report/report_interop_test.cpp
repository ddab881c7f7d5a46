/*
 * Writes DOCX reports from shared scenarios with generate_report and has check_report.py, run
 * under python-docx, judge each one by its exit code. The checker gets the scenario's name and the
 * file's path. The fixture gives every test a fresh temporary folder holding an Отчеты subfolder.
 */
#include "reportscenarios.h"
#include "vorna/utils/report.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using vorna::testing::ReportScenario;
using vorna::utils::generate_report;
using vorna::utils::report_file_name;

namespace {

// Runs check_report.py with python-docx; its output explains any failure.
void expect_checker_accepts(const QString& scenario, const QString& path) {
    QProcess process;
    // Merged channels let readAll carry both streams into the failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(VORNA_DOCX_PYTHON),
                  {QStringLiteral(VORNA_REPORT_CHECKER), scenario, path});
    // A failed ASSERT here ends only this helper; the test is still marked failed.
    ASSERT_TRUE(process.waitForFinished(120000)) << process.errorString().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
}

void write(const ReportScenario& scenario, const QString& path) {
    generate_report(scenario.fields, scenario.rows, path, scenario.levels);
}

class ReportInteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Отчеты")));
        reports_ = QDir(dir_.filePath(QStringLiteral("Отчеты")));
    }

    QTemporaryDir dir_;
    QDir reports_;
};

TEST_F(ReportInteropTest, SecondReportOfTheDayReplacesTheFirst) {
    const QString name =
        report_file_name(QStringLiteral("2ТЭ116"), QStringLiteral("0457"), QDate(2024, 3, 5));
    const QString path = reports_.filePath(name);
    write(vorna::testing::replaced_report(), path);
    write(vorna::testing::march_report(), path);

    // Hidden entries are listed too, so any second file left beside the report fails the test.
    EXPECT_EQ(reports_.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Отчет 2ТЭ116 0457 20240305.docx")});
    // The checker is told "march", so the file must hold the second scenario, not the replaced
    // one.
    expect_checker_accepts(QStringLiteral("march"), path);
}

TEST_F(ReportInteropTest, LevelsSectionHasATablePerFileBetweenResultsAndNotes) {
    const QString path = reports_.filePath(QStringLiteral("levels.docx"));
    write(vorna::testing::march_levels_report(), path);
    expect_checker_accepts(QStringLiteral("march-levels"), path);
}

TEST_F(ReportInteropTest, SingleFileReportWithoutRows) {
    const QString path = reports_.filePath(QStringLiteral("december.docx"));
    write(vorna::testing::december_report(), path);
    expect_checker_accepts(QStringLiteral("december"), path);
}

}  // namespace
