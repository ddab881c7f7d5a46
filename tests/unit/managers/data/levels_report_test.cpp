// The vibration levels of a report: computed from the stored samples off the
// GUI thread, one table per file, latest file first.

#include "datatestsupport.h"
#include "docxreadback.h"

#include <vorna/analysis/fileanalysis.h>
#include <vorna/catalog/catalog.h>
#include <vorna/config/analysisfile.h>
#include <vorna/store/catalogscan.h>
#include <vorna/store/reportcontent.h>
#include <vorna/store/trendquery.h>
#include <vorna/utils/report.h>

#include <QSignalSpy>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace vorna::managers::test {
namespace {

using store::ReportEntry;

constexpr double SAMPLE_RATE = 26367.0;
constexpr double STEP = 0.01;  // radians per sample of channel 1; channel k runs k times faster

// Both boards with 2^16 samples; channel k (1..8 on either board) a sine of
// `amplitude` m/s² at k × 42 Hz.
void write_sine_file(const std::filesystem::path& path, const QDateTime& time, double amplitude) {
    constexpr std::int64_t samples = 1 << 16;
    hdf::HDFFile file = hdf::HDFFile::create_file(path);
    file.set_date_time(time);
    file.set_number_of_samples(samples);
    file.set_train_type(QStringLiteral("ТЭ10"));
    file.set_train_serial(QStringLiteral("1234"));
    std::vector<float> values(static_cast<std::size_t>(samples));
    for (int side = 0; side < 2; ++side) {
        file.create_unit(side, std::nullopt, time);
        for (int channel = 0; channel < 8; ++channel) {
            file.create_sensor(side, channel, std::nullopt, static_cast<std::int64_t>(SAMPLE_RATE));
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = static_cast<float>(
                    amplitude * std::sin(STEP * (channel + 1) * static_cast<double>(i)));
            }
            file.create_vibration_dataset(side, channel, samples).write_range(0, values);
        }
    }
    file.close();
}

// RMS velocity (mm/s) of such a channel: the acceleration's RMS over 2 pi f.
double sine_velocity(double amplitude, int channel) {
    return amplitude / std::sqrt(2.0) / (STEP * channel * SAMPLE_RATE) * 1000.0;
}

// A catalogued collection of ТЭ10 1234 that only the catalogue knows, with
// RMS velocities (mm/s) on some channels.
catalog::FileRecord collection_record(const QString& path, const QDateTime& time,
                                      const std::optional<QString>& working_mode,
                                      const std::map<QString, double>& v_rms) {
    catalog::FileRecord record;
    record.path = path;
    record.readable = true;
    record.date_time = time;
    record.train_type = QStringLiteral("ТЭ10");
    record.train_serial = QStringLiteral("1234");
    record.working_mode = working_mode;
    for (const auto& [name, value] : v_rms) {
        catalog::ChannelRecord channel;
        channel.side = name.startsWith(QLatin1Char('B')) ? 1 : 0;
        channel.channel = (name.mid(2).toInt() - 1) % 8;
        channel.name = name;
        channel.v_rms = value;
        record.channels.push_back(channel);
    }
    return record;
}

// Five collections a day apart before `first`, under no working mode, with
// A 1 at 1.0 ± 0.1 mm/s: the baseline of A 1 is 1.00 mm/s and its warning
// level the three-sigma one, 1.21 mm/s.
void put_history(catalog::Catalog& catalog, const QDateTime& first) {
    const std::vector<double> values = {1.0, 1.1, 0.9, 1.0, 1.0};
    for (std::size_t i = 0; i < values.size(); ++i) {
        catalog.put(collection_record(
            QStringLiteral("/history/%1.h5").arg(i),
            first.addDays(static_cast<qint64>(i) - static_cast<qint64>(values.size())),
            std::nullopt, {{QStringLiteral("A 1"), values[i]}}));
    }
}

using Cells = std::vector<std::vector<QString>>;

struct SavedReport {
    std::string xml;
    vorna::testing::ReadBody body;

    explicit SavedReport(const std::filesystem::path& path)
        : xml(document_xml(path)),
          body(vorna::testing::read_body(QByteArray::fromStdString(xml))) {}

    Cells cells(std::size_t table) const {
        Cells texts;
        for (const auto& row : body.tables.at(table).rows) {
            auto& row_texts = texts.emplace_back();
            for (const auto& cell : row) {
                row_texts.push_back(cell.empty() ? QString() : cell.front().text());
            }
        }
        return texts;
    }

    std::size_t at(const QString& text) const { return xml.find(text.toStdString()); }
};

class LevelsReportTest : public DataManagerTest {
protected:
    void SetUp() override {
        DataManagerTest::SetUp();
        analysis::Settings settings = config::AnalysisFile::default_settings();
        settings.limits = analysis::ZoneLimits{1.0, 2.0, 3.0};
        config::analysis_file().set_settings(settings);
        write_sine_file(data_dir / "early.h5", at("2024-03-05T09:05:00"), 1.0);
        write_sine_file(data_dir / "late.h5", at("2024-03-05T14:07:00"), 2.0);
        // Attributes only: a collection that stored no samples.
        write_file("bare.h5", measurement("2024-03-05T11:30:00", "ТЭ10", "1234", 1.0, 2.0, "Н"));
        manager.populateTable();
    }

    std::filesystem::path report_path() const {
        return reports_dir / utils::report_file_name(QStringLiteral("ТЭ10"), QStringLiteral("1234"),
                                                     QDate::currentDate())
                                 .toStdString();
    }
};

TEST_F(LevelsReportTest, OneTablePerFileLatestFirstWithEveryChannel) {
    put_history(*store::open_catalog(root), at("2024-03-05T09:05:00"));
    QSignalSpy generated(&manager, &DataManager::reportGenerated);
    QSignalSpy progress(&manager, &DataManager::reportProgress);
    QSignalSpy ended(&manager, &DataManager::reportBusyChanged);
    manager.generateReport();
    // The levels are computed after the call has returned to the event loop.
    EXPECT_TRUE(manager.reportBusy());
    EXPECT_EQ(generated.count(), 0);
    ASSERT_TRUE(ended.wait(120000));
    ASSERT_EQ(generated.count(), 1);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), (QList<QVariant>{3, 3}));

    const SavedReport report(report_path());
    ASSERT_TRUE(report.body.error.isEmpty());
    // The protocol's three tables, then one per file with samples.
    ASSERT_EQ(report.body.tables.size(), 5u);

    const QString late = QStringLiteral("Файл late.h5, сбор 05.03.2024 14:07");
    const QString bare =
        QStringLiteral("Файл bare.h5, сбор 05.03.2024 11:30: в файле нет данных вибрации");
    const QString early = QStringLiteral("Файл early.h5, сбор 05.03.2024 09:05");
    const std::vector<std::size_t> order = {report.at(QStringLiteral("состояние")),
                                            report.at(QStringLiteral("Уровни вибрации")),
                                            report.at(late),
                                            report.at(bare),
                                            report.at(early),
                                            report.at(QStringLiteral("Примечание"))};
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_NE(order[i], std::string::npos) << i;
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }

    // A 1 of the late file is the second point in a row above the warning
    // level of its history; A 1 of the early file the first. The other
    // channels have no history: no baseline, and a state by the zone limits
    // alone, which no two points in a row exceed.
    struct Expected {
        std::size_t table;
        double amplitude;
        QString a_rms, a_peak;
        QStringList zones;  // A 1 .. A 8
        QString a1_state;
    };
    const std::vector<Expected> tables = {
        {3, 2.0, "1.41", "2.00", {"D", "C", "B", "B", "B", "A", "A", "A"}, "Предупреждение"},
        {4, 1.0, "0.71", "1.00", {"C", "B", "A", "A", "A", "A", "A", "A"}, "Норма"},
    };
    for (const Expected& e : tables) {
        const Cells cells = report.cells(e.table);
        ASSERT_EQ(cells.size(), 17u) << e.table;
        EXPECT_EQ(cells[0], (std::vector<QString>{"Канал", "СКЗ виброскорости, мм/с",
                                                  "СКЗ ускорения, м/с²", "Пик, м/с²", "Пик-фактор",
                                                  "Зона", "Базовый уровень", "Состояние"}));
        for (int row = 1; row <= 16; ++row) {
            const std::vector<QString>& cell = cells[static_cast<std::size_t>(row)];
            const int side = (row - 1) / 8;
            const int channel = (row - 1) % 8 + 1;
            const QString where = QStringLiteral("table %1 row %2").arg(e.table).arg(row);
            EXPECT_EQ(cell[0], QStringLiteral("%1 %2").arg(side == 0 ? "A" : "B").arg(row))
                << where.toStdString();
            EXPECT_NEAR(cell[1].toDouble(), sine_velocity(e.amplitude, channel), 0.02)
                << where.toStdString();
            EXPECT_EQ(cell[2], e.a_rms) << where.toStdString();
            EXPECT_EQ(cell[3], e.a_peak) << where.toStdString();
            EXPECT_NEAR(cell[4].toDouble(), std::sqrt(2.0), 0.01) << where.toStdString();
            EXPECT_EQ(cell[5], e.zones[channel - 1]) << where.toStdString();
            EXPECT_EQ(cell[6], row == 1 ? QStringLiteral("1.00") : QStringLiteral("—"))
                << where.toStdString();
            EXPECT_EQ(cell[7], row == 1 ? e.a1_state : QStringLiteral("Норма"))
                << where.toStdString();
        }
    }
}

TEST_F(LevelsReportTest, CancelledReportWritesNothingAndASecondStartWaitsItsTurn) {
    QSignalSpy generated(&manager, &DataManager::reportGenerated);
    QSignalSpy cancelled(&manager, &DataManager::reportCancelled);
    QSignalSpy failed(&manager, &DataManager::reportError);
    QSignalSpy ended(&manager, &DataManager::reportBusyChanged);
    manager.generateReport();
    ASSERT_TRUE(manager.reportBusy());
    // Ignored: one report at a time.
    manager.generateReport();
    manager.cancelReport();
    ASSERT_TRUE(ended.wait(120000));
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(generated.count(), 0);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(report_path()));
    EXPECT_NE(log_text().find("Формирование отчета отменено"), std::string::npos);

    run_report(manager);
    EXPECT_EQ(generated.count(), 1);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(std::filesystem::exists(report_path()));
}

// Entries as the report orders them, latest first.
std::vector<ReportEntry> entries(const QStringList& names) {
    std::vector<ReportEntry> list;
    for (const QString& name : names) {
        ReportEntry entry;
        entry.info.path = QStringLiteral("/data/") + name;
        entry.info.name = name;
        entry.row_time = at("2024-03-05T09:05:00");
        list.push_back(entry);
    }
    return list;
}

analysis::FileLevels two_channels() {
    analysis::FileLevels levels;
    analysis::ChannelResult first;
    first.name = "A 1";
    first.levels = {0.5, 1.5, 3.0, 3.5, 2.25};
    first.zone = analysis::Zone::B;
    analysis::ChannelResult last;
    last.side = 1;
    last.channel = 7;
    last.name = "B 16";
    levels.channels = {first, last};
    return levels;
}

using CollectLevelsTest = DataManagerTest;

TEST_F(CollectLevelsTest, AFailingFileGetsALineAndIsLoggedTheOthersTheirTables) {
    std::vector<std::pair<int, int>> steps;
    const auto levels = store::collect_report_levels(
        entries({"a.h5", "broken.h5", "c.h5"}), analysis::InputUnit::G,
        [](const QString& path) {
            if (path.endsWith(QStringLiteral("broken.h5"))) {
                throw analysis::AnalysisError("Cannot read the samples");
            }
            return two_channels();
        },
        [&](int done, int total) { steps.emplace_back(done, total); });
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->unit, utils::ReportUnit::G);
    ASSERT_EQ(levels->files.size(), 3u);
    EXPECT_EQ(levels->files[0].file_name, QStringLiteral("a.h5"));
    EXPECT_EQ(levels->files[1].file_name, QStringLiteral("broken.h5"));
    EXPECT_EQ(levels->files[1].error, QStringLiteral("уровни вибрации не рассчитаны"));
    EXPECT_TRUE(levels->files[1].channels.empty());
    EXPECT_EQ(levels->files[2].error, QString());
    EXPECT_EQ(levels->files[0].date_time, at("2024-03-05T09:05:00"));

    const utils::ReportFileLevels& file = levels->files[0];
    ASSERT_EQ(file.channels.size(), 2u);
    const utils::ReportChannelLevels& first = file.channels[0];
    EXPECT_EQ(first.channel, QStringLiteral("A 1"));
    EXPECT_EQ(first.a_rms, 0.5);
    EXPECT_EQ(first.a_peak, 1.5);
    EXPECT_EQ(first.crest, 3.0);
    EXPECT_EQ(first.v_rms, 2.25);
    EXPECT_EQ(first.zone, std::optional<char>('B'));
    EXPECT_EQ(file.channels[1].channel, QStringLiteral("B 16"));
    EXPECT_EQ(file.channels[1].zone, std::nullopt);

    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_NE(log_text().find("(ERROR) Ошибка расчета уровней вибрации файла /data/broken.h5. "
                              "(Cannot read the samples)"),
              std::string::npos);
}

TEST_F(CollectLevelsTest, CancelGivesNothing) {
    std::atomic<bool> cancel{false};
    int asked = 0;
    const auto source = [&](const QString&) {
        ++asked;
        // The analysis sees the request during the second file and gives up.
        if (asked == 2) {
            cancel = true;
            throw analysis::AnalysisCancelled("Analysis cancelled");
        }
        return two_channels();
    };
    EXPECT_FALSE(store::collect_report_levels(entries({"a.h5", "b.h5", "c.h5"}),
                                              analysis::InputUnit::MetresPerSecondSquared, source,
                                              {}, &cancel));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(log_text().find("Ошибка расчета"), std::string::npos);
}

using TrendStandingsTest = DataManagerTest;

// Each row of a file's table is looked up by the file's path and the
// channel's name in the trends of the file's locomotive, under the file's
// working mode.
TEST_F(TrendStandingsTest, BaselineAndStateOfEachFileAndChannel) {
    const std::unique_ptr<catalog::Catalog> catalog = store::open_catalog(root);
    const QDateTime first = at("2024-03-05T09:05:00");
    put_history(*catalog, first);
    // After the history: A 1 twice above the zone D limit (an alarm on the
    // second), A 2 twice above its warning level; then one collection under
    // another working mode, a series of its own without a baseline.
    const auto a2 = [](double value) { return std::pair{QStringLiteral("A 2"), value}; };
    for (const auto& [name, time, mode, values] : std::vector<
             std::tuple<QString, QDateTime, std::optional<QString>, std::map<QString, double>>>{
             {QStringLiteral("rising.h5"),
              first,
              std::nullopt,
              {{QStringLiteral("A 1"), 3.5}, a2(2.0)}},
             {QStringLiteral("alarm.h5"),
              first.addSecs(3600),
              std::nullopt,
              {{QStringLiteral("A 1"), 4.0}, a2(2.2)}},
             {QStringLiteral("loaded.h5"),
              first.addSecs(7200),
              QStringLiteral("Нагрузка"),
              {{QStringLiteral("A 1"), 1.0}}},
         }) {
        catalog->put(collection_record(QStringLiteral("/data/") + name, time, mode, values));
    }
    for (int i = 0; i < 5; ++i) {
        catalog->put(collection_record(QStringLiteral("/history/%1.h5").arg(i + 5),
                                       first.addDays(i - 5), std::nullopt, {a2(1.0)}));
    }

    // Entries in report order, each with the channels A 1, A 2 and A 3.
    std::vector<ReportEntry> list = entries({"alarm.h5", "rising.h5", "loaded.h5", "unknown.h5"});
    utils::ReportLevels levels;
    for (ReportEntry& entry : list) {
        entry.info.train_type = QStringLiteral("ТЭ10");
        entry.info.train_serial = QStringLiteral("1234");
        utils::ReportFileLevels file{entry.info.name, entry.row_time, {}, {}};
        for (const char* channel : {"A 1", "A 2", "A 3"}) {
            file.channels.push_back(
                {QString::fromLatin1(channel), 1.0, 1.0, 1.0, 1.0, 'A', std::nullopt, QString()});
        }
        levels.files.push_back(file);
    }
    // A file whose levels failed has no rows to fill.
    levels.files[3].channels.clear();
    levels.files[3].error = QStringLiteral("уровни вибрации не рассчитаны");
    list[3].info.path = QStringLiteral("/data/unknown.h5");

    store::TrendContext context;
    context.analysis.limits = analysis::ZoneLimits{1.0, 2.0, 3.0};
    store::add_trend_standings(levels, list, *catalog, context);

    struct Case {
        std::size_t file;
        std::size_t channel;
        std::optional<double> baseline;
        QString state;
    };
    const std::vector<Case> cases = {
        {0, 0, 1.0, "Тревога"},
        {0, 1, 1.0, "Предупреждение"},
        {0, 2, std::nullopt, ""},  // a channel the catalogue does not have
        {1, 0, 1.0, "Норма"},      // the first point above a level is not yet confirmed
        {1, 1, 1.0, "Норма"},
        {2, 0, std::nullopt, "Норма"},  // no baseline under load; within the zone limits
        {2, 1, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const utils::ReportChannelLevels& channel = levels.files[c.file].channels[c.channel];
        const std::string where =
            levels.files[c.file].file_name.toStdString() + " " + channel.channel.toStdString();
        ASSERT_EQ(channel.baseline.has_value(), c.baseline.has_value()) << where;
        if (c.baseline) {
            EXPECT_NEAR(*channel.baseline, *c.baseline, 1e-12) << where;
        }
        EXPECT_EQ(channel.state, c.state) << where;
    }
    EXPECT_TRUE(levels.files[3].channels.empty());
}

}  // namespace
}  // namespace vorna::managers::test
