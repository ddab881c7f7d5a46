// vorna-cli report over stored measurement files, with the table's filters.

#include "clitestsupport.h"

#include <vorna/config/configfile.h>
#include <vorna/hdf/hdffile.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <ostream>

namespace vorna::cli::test {
namespace {

// Checks the report command end to end. SetUp fills the data folder with three measurement files
// for two trains on three consecutive days, plus one damaged .h5 file. Each parameter row runs the
// command with its date and train filters, then compares the exit code, standard error, standard
// output and the written .docx against the row. A row with a report names the train of the latest
// file the filters leave; a row without one expects a message and no report file.
// ReportCommandLine covers where --root may go and which arguments are usage errors.
struct Invocation {
    const char* name;
    QStringList args;
    int exit_code;
    const char* report;  // the train of the written report, or nullptr
    const char* err;     // expected in standard error, or nullptr
};

// googletest finds this through argument lookup, so a failing row is printed by its name rather
// than as raw bytes.
void PrintTo(const Invocation& c, std::ostream* out) {
    *out << c.name;
}

class Report : public CliTest, public testing::WithParamInterface<Invocation> {
protected:
    // Every row sees the same folder: a.h5 and b.h5 for ТЭ10 1234 on 5 and 6 March, and c.h5 for
    // ЧМЭ3 77 on 7 March, so each filter picks a known subset.
    void SetUp() override {
        CliTest::SetUp();
        write_config(std::nullopt, std::nullopt);
        ASSERT_TRUE(QDir().mkpath(data_dir()));
        store("a.h5", "2024-03-05T09:05:00", "ТЭ10", "1234");
        store("b.h5", "2024-03-06T10:00:00", "ТЭ10", "1234");
        store("c.h5", "2024-03-07T08:00:00", "ЧМЭ3", "77");
        // Plain text under an .h5 name, present in every row, including the rows that end with
        // code 1.
        QFile damaged(QDir(data_dir()).filePath(QStringLiteral("x.h5")));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a measurement file\n");
    }

    void store(const char* name, const char* iso, const QString& type, const QString& serial) {
        hdf::HDFFile file = hdf::HDFFile::create_file(
            QDir(data_dir()).filePath(QString::fromLatin1(name)).toStdString());
        const QDateTime time = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
        file.set_date_time(time);
        file.set_train_type(type);
        file.set_train_serial(serial);
        file.set_mileage(1000.0);
        file.set_working_mode(QStringLiteral("Холостой"));
        file.set_load_level(750.0);
        file.set_technical_condition(QStringLiteral("Норма"));
        file.create_unit(0, std::nullopt, time);
        file.close();
    }

    QString reports_dir() const {
        return path(QStringLiteral("home/Documents/Ворна/%1")
                        .arg(config::ConfigFile::reports_directory_name));
    }
};

TEST_P(Report, WritesTheReportOfTheFilteredFilesAndPrintsItsPath) {
    const Invocation& c = GetParam();
    // Taken before the run so that a run crossing midnight still passes: the name may carry this
    // date or the one read after the run.
    const QDate before = QDate::currentDate();

    const CliRun result = run(c.args);

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err.toStdString();
    // The damaged file is named and left out; it does not stop the report.
    EXPECT_TRUE(result.err.contains(QStringLiteral("x.h5"))) << result.err.toStdString();
    if (c.err != nullptr) {
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.err))) << result.err.toStdString();
    }
    // A row without a report expects nothing on standard output and no file in the reports folder,
    // so a failed filter must not leave a partial report behind.
    if (c.report == nullptr) {
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        EXPECT_TRUE(QDir(reports_dir()).isEmpty(QDir::Files));
        return;
    }
    ASSERT_EQ(result.out_lines().size(), 1) << result.out.toStdString();
    const QFileInfo report(result.out_lines().first());
    EXPECT_TRUE(report.isAbsolute());
    EXPECT_TRUE(report.exists()) << report.filePath().toStdString();
    EXPECT_EQ(report.absolutePath(), QFileInfo(reports_dir()).absoluteFilePath());
    // Named after the latest file in view, on the day it was made.
    const QString train = QString::fromUtf8(c.report);
    // Example: with no filter the latest file in view is c.h5, so the expected name is "Отчет ЧМЭ3
    // 77 ", then the day as yyyyMMdd, then ".docx".
    EXPECT_TRUE(report.fileName() == QStringLiteral("Отчет %1 %2.docx")
                                         .arg(train, before.toString(QStringLiteral("yyyyMMdd"))) ||
                report.fileName() ==
                    QStringLiteral("Отчет %1 %2.docx")
                        .arg(train, QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))))
        << report.fileName().toStdString();
}

const QString REPORT = QStringLiteral("report");
const QString DATE = QStringLiteral("--date");
const QString TRAIN = QStringLiteral("--train");

// The last lambda turns row names into test names. Traces: --date 2024-03-06 leaves only b.h5, and
// --date=2024-03-05 with the train leaves only a.h5, using the "=" form. 2024-03-07 with ТЭ10 1234
// leaves c.h5 by date and a.h5, b.h5 by train, so no file matches both; that case has its own
// message, apart from the one-filter messages.
INSTANTIATE_TEST_SUITE_P(
    Filters, Report,
    testing::Values(
        Invocation{"AllFiles", {REPORT}, 0, "ЧМЭ3 77", nullptr},
        Invocation{"Train", {REPORT, TRAIN, QStringLiteral("ТЭ10 1234")}, 0, "ТЭ10 1234", nullptr},
        Invocation{"Date", {REPORT, DATE, QStringLiteral("2024-03-06")}, 0, "ТЭ10 1234", nullptr},
        Invocation{
            "DateAndTrain",
            {REPORT, QStringLiteral("--date=2024-03-05"), TRAIN, QStringLiteral("ТЭ10 1234")},
            0,
            "ТЭ10 1234",
            nullptr},
        Invocation{"NoFilesThatDay",
                   {REPORT, DATE, QStringLiteral("2024-03-08")},
                   1,
                   nullptr,
                   "Нет файлов измерений за 2024-03-08"},
        Invocation{"UnknownTrain",
                   {REPORT, TRAIN, QStringLiteral("ТЭ10 99")},
                   1,
                   nullptr,
                   "Нет файлов измерений локомотива ТЭ10 99"},
        Invocation{"FiltersWithoutCommonFiles",
                   {REPORT, DATE, QStringLiteral("2024-03-07"), TRAIN, QStringLiteral("ТЭ10 1234")},
                   1,
                   nullptr,
                   "Нет файлов измерений для отчета"}),
    [](const testing::TestParamInfo<Invocation>& info) { return std::string(info.param.name); });

class ReportCommandLine : public CliTest {};

TEST_F(ReportCommandLine, RootMayFollowTheCommand) {
    QDir(path("root")).removeRecursively();
    // --root comes after the command name, and the folder was removed just before, so a
    // config.toml found there afterwards was made by this run.
    const CliRun result = run({REPORT, QStringLiteral("--root"), path("root")}, false);
    ASSERT_TRUE(result.finished);
    // An empty data folder: nothing to report on, but the settings were found there.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("Нет файлов измерений для отчета")));
    EXPECT_TRUE(QFile::exists(path("root/config.toml")));
}

TEST_F(ReportCommandLine, WrongArgumentsAreUsageErrors) {
    // Four rejected inputs: a day-first date, a date that does not exist, an empty train and an
    // unknown option. Each must exit 2 with nothing on standard output and the command's usage
    // line on standard error.
    for (const QStringList& args :
         {QStringList{REPORT, DATE, QStringLiteral("05.03.2024")},
          QStringList{REPORT, DATE, QStringLiteral("2024-02-30")},
          QStringList{REPORT, TRAIN, QString()}, QStringList{REPORT, QStringLiteral("--bogus")}}) {
        const CliRun result = run(args);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.contains(QStringLiteral("vorna-cli [--root ПАПКА] report")));
    }
    // --help is not an error: it exits 0 and prints the option list on standard output.
    const CliRun help = run({REPORT, QStringLiteral("--help")});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--date ГГГГ-ММ-ДД")));
}

}  // namespace
}  // namespace vorna::cli::test
