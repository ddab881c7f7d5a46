// vorna-demo-history on a temporary data folder, as the demo's first start
// runs it, with fewer samples per channel to stay quick.
#include <vorna/acquisition/measurementname.h>
#include <vorna/analysis/fileanalysis.h>
#include <vorna/config/analysisfile.h>
#include <vorna/hdf/hdffile.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vorna::demo {
namespace {

// The base-2 exponent of the sample count: each file must hold 1 << 13 = 8192 samples per channel.
constexpr int POWER = 13;
// Three locomotives with 40 files each give the 120 files the tool must report.
constexpr int LOCOMOTIVE_FILES = 40;
// The only locomotive whose last file must fall into zone D, on the channels in FAULT_CHANNELS.
const QString FAULT_TRAIN = QStringLiteral("2ТЭ116 0457");
const std::set<std::string> FAULT_CHANNELS{"A 3", "A 4"};

// The parts of one file's header that the tests compare across a locomotive's history.
struct StoredFile {
    std::filesystem::path path;
    QDateTime time;
    double mileage = 0;
    QString working_mode;
    double load_level = 0;
};

// One run of the tool for every test of the suite; the files of each
// locomotive ("type serial") in order of time.
class DemoHistory : public testing::Test {
protected:
    // Starts the tool on the folder "Данные" with --seed 5 and --power 13, and waits up to 120 s.
    // It keeps whether the tool finished, its exit code and both outputs in static fields, and
    // each test checks them.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<QTemporaryDir>();
        QProcess tool;
        tool.start(QStringLiteral(VORNA_DEMO_HISTORY_EXECUTABLE),
                   {folder_->filePath(QStringLiteral("Данные")), QStringLiteral("--seed"),
                    QStringLiteral("5"), QStringLiteral("--power"), QString::number(POWER)});
        finished_ = tool.waitForFinished(120000);
        exit_code_ = tool.exitCode();
        output_ = QString::fromUtf8(tool.readAllStandardOutput());
        errors_ = QString::fromUtf8(tool.readAllStandardError());
    }

    // Destroying the QTemporaryDir removes the folder together with everything the tool wrote.
    static void TearDownTestSuite() { folder_.reset(); }

    // A subfolder the test does not create beforehand; the tool makes it.
    static std::filesystem::path data_folder() {
        return folder_->filePath(QStringLiteral("Данные")).toStdString();
    }

    // Every file's summary, checking that it is complete on the way.
    static std::map<QString, std::vector<StoredFile>> locomotives() {
        std::map<QString, std::vector<StoredFile>> trains;
        // Every entry in the folder is opened as a measurement file.
        for (const auto& entry : std::filesystem::directory_iterator(data_folder())) {
            const hdf::HDFFile file = hdf::HDFFile::open_file_read_only(entry.path());
            const QString type = file.train_type().value_or(QString());
            const QString serial = file.train_serial().value_or(QString());
            const QDateTime time = file.date_time().value_or(QDateTime());
            const std::string where = entry.path().filename().string();
            // The name must be the one measurement_file_name builds from the stored type, serial
            // and time, so file names and headers agree.
            EXPECT_EQ(entry.path().filename().string(),
                      acquisition::measurement_file_name(type, serial, time, false).toStdString());
            // 1 << POWER, computed as int64: 8192.
            EXPECT_EQ(file.number_of_samples(), std::int64_t{1} << POWER) << where;
            EXPECT_EQ(file.technical_condition(), QStringLiteral("Норма")) << where;
            EXPECT_EQ(file.available_units(), (QStringList{"A", "B"})) << where;
            // Two sides with eight channels each give the 16 channels that zones expects.
            for (int side = 0; side < 2; ++side) {
                for (int channel = 0; channel < 8; ++channel) {
                    const auto samples = file.get_vibration_dataset(side, channel);
                    EXPECT_TRUE(samples && samples->size() == std::int64_t{1} << POWER)
                        << where << " side " << side << " channel " << channel;
                    EXPECT_EQ(file.get_sensor_sample_rate(side, channel), 26367.0) << where;
                }
            }
            // The default preset: crankshaft 1 on A 1, camshaft 1 on B 11.
            EXPECT_EQ(file.available_tachometers(), (std::vector<int>{0, 2})) << where;
            EXPECT_EQ(file.get_tachometer_path(0), QStringLiteral("/units/A/sensors/1/tachometer"));
            EXPECT_EQ(file.get_tachometer_path(2), QStringLiteral("/units/B/sensors/3/tachometer"));
            // The key is "type serial", the same form as FAULT_TRAIN. load_level becomes -1 when
            // absent, so a missing value matches neither setting checked later.
            trains[type + u' ' + serial].push_back({entry.path(), time, file.mileage().value_or(0),
                                                    file.working_mode().value_or(QString()),
                                                    file.load_level().value_or(-1)});
        }
        // Directory iteration order is unspecified. Sorting by time is what makes front, back and
        // the checks on consecutive files meaningful.
        for (auto& [train, files] : trains) {
            std::sort(files.begin(), files.end(),
                      [](const StoredFile& a, const StoredFile& b) { return a.time < b.time; });
        }
        return trains;
    }

    // Analyses a file with the default analysis settings and maps each channel name to its zone. A
    // channel without a zone fails the test and is recorded as D, so it also fails any health
    // check.
    static std::map<std::string, analysis::Zone> zones(const std::filesystem::path& path) {
        std::map<std::string, analysis::Zone> result;
        const analysis::FileLevels levels =
            analysis::analyze_file(path, config::AnalysisFile::default_settings());
        for (const analysis::ChannelResult& channel : levels.channels) {
            EXPECT_TRUE(channel.zone) << channel.name;
            result[channel.name] = channel.zone.value_or(analysis::Zone::D);
        }
        EXPECT_EQ(result.size(), 16U);
        return result;
    }

    // static inline lets the suite-wide state be defined inside the class and shared by every
    // test.
    static inline std::unique_ptr<QTemporaryDir> folder_;
    static inline bool finished_ = false;
    static inline int exit_code_ = -1;
    static inline QString output_;
    static inline QString errors_;
};

TEST_F(DemoHistory, WritesAYearOfCompleteFilesOfThreeLocomotivesInTwoSettings) {
    ASSERT_TRUE(finished_);
    ASSERT_EQ(exit_code_, 0) << errors_.toStdString();
    // The whole standard output must be one line: "120 files in" followed by the seconds with one
    // decimal digit.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^120 files in \\d+\\.\\d s\\n$"))
                    .match(output_)
                    .hasMatch())
        << output_.toStdString();
    // Nothing else: no file left half-written under another name.
    EXPECT_EQ(QDir(QString::fromStdString(data_folder().string()))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              3 * LOCOMOTIVE_FILES);

    const std::map<QString, std::vector<StoredFile>> trains = locomotives();
    ASSERT_EQ(trains.size(), 3U);
    EXPECT_TRUE(trains.contains(FAULT_TRAIN));
    // Taken once, so every file is compared with the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& [train, files] : trains) {
        ASSERT_EQ(files.size(), static_cast<std::size_t>(LOCOMOTIVE_FILES)) << train.toStdString();
        EXPECT_LT(files.back().time, now);
        // The first file is less than 370 days old and the history spans more than 350 days, all
        // of it before now.
        EXPECT_GT(files.front().time, now.addDays(-370));
        EXPECT_GT(files.front().time.daysTo(files.back().time), 350);
        std::set<std::pair<QString, double>> settings;
        for (std::size_t i = 0; i < files.size(); ++i) {
            settings.emplace(files[i].working_mode, files[i].load_level);
            if (i > 0) {
                // Between consecutive files the mileage must grow by 300 to 800, and the time must
                // strictly increase.
                const double run = files[i].mileage - files[i - 1].mileage;
                EXPECT_GE(run, 300) << train.toStdString() << " file " << i;
                EXPECT_LE(run, 800) << train.toStdString() << " file " << i;
                EXPECT_GT(files[i].time, files[i - 1].time);
            }
        }
        // The set must hold exactly these two pairs: idle at load 0 and nominal at load 100. A
        // third pair or a missing one fails.
        EXPECT_EQ(settings, (std::set<std::pair<QString, double>>{
                                {QStringLiteral("Холостой ход"), 0.0},
                                {QStringLiteral("Номинальный режим"), 100.0}}))
            << train.toStdString();
    }
}

TEST_F(DemoHistory, TheShaftSpeedsAreThoseOfTheSetting) {
    ASSERT_EQ(exit_code_, 0) << errors_.toStdString();
    for (const auto& [train, files] : locomotives()) {
        // Only the first and the last file of each locomotive are analysed here.
        for (const StoredFile& file : {files.front(), files.back()}) {
            const analysis::FileLevels levels =
                analysis::analyze_file(file.path, config::AnalysisFile::default_settings());
            // Two speed results, the first taken as the crankshaft and the second as the camshaft.
            ASSERT_EQ(levels.tachometers.size(), 2U);
            const auto& crank = levels.tachometers[0].speed;
            const auto& cam = levels.tachometers[1].speed;
            ASSERT_TRUE(crank && cam) << file.path;
            // At load 0 the crankshaft must be near 400 rpm, within 8. At any other load it must
            // lie between 700 and 1050.
            if (file.load_level == 0) {
                EXPECT_NEAR(crank->rpm_mean, 400, 8) << file.path;
            } else {
                EXPECT_GE(crank->rpm_mean, 700) << file.path;
                EXPECT_LE(crank->rpm_mean, 1050) << file.path;
            }
            // The camshaft turns once per engine cycle of two revolutions.
            EXPECT_NEAR(cam->rpm_mean, crank->rpm_mean / 2, 0.01 * crank->rpm_mean) << file.path;
        }
    }
}

TEST_F(DemoHistory, OneLocomotiveEndsInZoneDOnTwoChannelsTheRestStayInZonesAAndB) {
    ASSERT_EQ(exit_code_, 0) << errors_.toStdString();
    // Zones compare in order, so this accepts A and B and refuses C and D.
    const auto healthy = [](analysis::Zone zone) { return zone <= analysis::Zone::B; };
    for (const auto& [train, files] : locomotives()) {
        for (const auto& [name, zone] : zones(files.front().path)) {
            EXPECT_TRUE(healthy(zone)) << train.toStdString() << " first file, " << name;
        }
        for (const auto& [name, zone] : zones(files.back().path)) {
            // Only the last file of FAULT_TRAIN, on A 3 and A 4, must be D. Its first file and
            // every other channel must stay healthy.
            if (train == FAULT_TRAIN && FAULT_CHANNELS.contains(name)) {
                EXPECT_EQ(zone, analysis::Zone::D) << name;
            } else {
                EXPECT_TRUE(healthy(zone)) << train.toStdString() << " last file, " << name;
            }
        }
    }
}

// A synthetic fleet for the depot's pages: the demo's three, then
// locomotives of several types, each with its own serial and history.
TEST(DemoFleet, WritesTheAskedNumberOfLocomotivesAndCollections) {
    constexpr int LOCOMOTIVES = 14;
    constexpr int COLLECTIONS = 3;
    QTemporaryDir folder;
    QProcess tool;
    // --power 10 gives 1024 samples per channel. No seed is passed; the test asks for 14
    // locomotives with 3 files each.
    tool.start(QStringLiteral(VORNA_DEMO_HISTORY_EXECUTABLE),
               {folder.path(), QStringLiteral("--power"), QStringLiteral("10"),
                QStringLiteral("--locomotives"), QString::number(LOCOMOTIVES),
                QStringLiteral("--collections"), QString::number(COLLECTIONS)});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    std::map<QString, int> files;
    std::set<QString> types;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path().toStdString())) {
        const hdf::HDFFile file = hdf::HDFFile::open_file_read_only(entry.path());
        const QString type = file.train_type().value_or(QString());
        types.insert(type);
        // Counts the files of each "type serial".
        ++files[type + u' ' + file.train_serial().value_or(QString())];
    }
    ASSERT_EQ(files.size(), static_cast<std::size_t>(LOCOMOTIVES));
    for (const auto& [train, count] : files) {
        EXPECT_EQ(count, COLLECTIONS) << train.toStdString();
    }
    // The demo's locomotive with the fault is among the fleet.
    EXPECT_TRUE(files.contains(FAULT_TRAIN));
    // The fleet must span at least six train types.
    EXPECT_GE(types.size(), 6U);

    // Out of range: a usage error, nothing written.
    for (const QString& wrong :
         {QStringLiteral("0"), QStringLiteral("1001"), QStringLiteral("x")}) {
        // A new directory for each wrong value. The target "d" inside it must not appear.
        QTemporaryDir empty;
        tool.start(QStringLiteral(VORNA_DEMO_HISTORY_EXECUTABLE),
                   {empty.filePath(QStringLiteral("d")), QStringLiteral("--locomotives"), wrong});
        ASSERT_TRUE(tool.waitForFinished(30000));
        // 0, 1001 and text are each refused with exit code 2.
        EXPECT_EQ(tool.exitCode(), 2) << wrong.toStdString();
        EXPECT_FALSE(QDir(empty.filePath(QStringLiteral("d"))).exists());
    }
}

}  // namespace
}  // namespace vorna::demo
