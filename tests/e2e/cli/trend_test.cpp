// vorna-cli trend and alarms over files the project's writer made, each
// collection a sine of known amplitude on A 3: the states of its trend come
// out where the rules put them. The same on the embedded catalogue (made from
// the data folder) and on a server's (fed by ingest).

#include "catalogbackend.h"
#include "clitestsupport.h"
#include "pgcluster.h"

#include <vorna/hdf/hdffile.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <fstream>
#include <numbers>

namespace vorna::cli::test {
namespace {

constexpr int SAMPLES = 1 << 13;
constexpr double SAMPLE_RATE = 26367.0;
constexpr double TONE_HZ = 120.0;
const QString TRAIN = QStringLiteral("ТЭ10М 0042");

struct Collection {
    double v_rms = 0.0;  // mm/s on A 3
    QString mode = QStringLiteral("Номинальный режим");
    double load = 100.0;
};

// Five collections of mean 2.0 and sample sigma 0.381 mm/s, then `after`.
std::vector<Collection> with_baseline(std::initializer_list<double> after) {
    std::vector<Collection> out;
    for (double v : {1.5, 2.5, 2.0, 1.8, 2.2}) {
        out.push_back({v});
    }
    for (double v : after) {
        out.push_back({v});
    }
    return out;
}

// "." Норма, "W" Предупреждение, "A" Тревога, "-" none, one per point.
QString states_of(const QJsonObject& trend) {
    QString out;
    for (const QJsonValue& point : trend.value(QStringLiteral("points")).toArray()) {
        const QString state = point.toObject().value(QStringLiteral("state")).toString();
        out += state == QStringLiteral("Тревога")          ? u'A'
               : state == QStringLiteral("Предупреждение") ? u'W'
               : state == QStringLiteral("Норма")          ? u'.'
                                                           : u'-';
    }
    return out;
}

using Backend = vorna::test::CatalogBackend;

class Trend : public CliTest, public testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write_config(std::nullopt, std::nullopt);
        ASSERT_TRUE(QDir().mkpath(data_dir()));
        // Velocity sensors: a sine of amplitude a reads a / sqrt(2) mm/s.
        std::ofstream(path("root/analysis.toml").toStdString())
            << "unit = \"mm/s\"\nband = [10.0, 1000.0]\nblock = 1024\n"
               "[zones]\nlimits = [3.5, 7.1, 11.0]\n";
        if (GetParam() == Backend::postgresql) {
            vorna::test::PgCluster& cluster = vorna::test::PgCluster::shared();
            catalog_uri_ = cluster.uri(QStringLiteral("postgres"),
                                       cluster.create_database(QStringLiteral("trend")));
            const CliRun init = cli({QStringLiteral("catalog"), QStringLiteral("--init")});
            ASSERT_EQ(init.exit_code, 0) << init.err.toStdString();
        }
    }

    // vorna-cli on the test's catalogue: the root's own, or the server's.
    CliRun cli(const QStringList& args) const {
        return run(catalog_uri_.isEmpty()
                       ? args
                       : QStringList{QStringLiteral("--catalog"), catalog_uri_} << args);
    }

    // A server's catalogue is fed by the ingester, never from the folder of
    // the machine that asks: what was written since goes in first.
    void catalogue_new_files() {
        if (catalog_uri_.isEmpty() || written_ == 0) {
            return;
        }
        const CliRun result = cli({QStringLiteral("ingest"), data_dir(), QStringLiteral("--settle"),
                                   QStringLiteral("0")});
        ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
        const QStringList lines = result.out_lines();
        const QJsonObject summary =
            QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last().toUtf8())
                .object();
        EXPECT_EQ(summary.value(QStringLiteral("added")).toInt(), written_)
            << result.out.toStdString();
        written_ = 0;
    }

    // One collection every ten days from 5 January 2026, 500 km apart.
    QDateTime time_of(std::size_t index) const {
        return QDateTime(QDate(2026, 1, 5).addDays(10 * static_cast<qint64>(index)), QTime(10, 0));
    }

    void write_collections(const std::vector<Collection>& collections) {
        for (std::size_t i = 0; i < collections.size(); ++i) {
            write_file(time_of(i), 100000.0 + 500.0 * static_cast<double>(i), collections[i]);
        }
    }

    void write_file(const QDateTime& time, double mileage, const Collection& c) {
        const QString name = QStringLiteral("ТЭ10М_0042_%1.h5")
                                 .arg(time.toString(QStringLiteral("yyyyMMdd_HHmmss")));
        hdf::HDFFile file = hdf::HDFFile::create_file(
            std::filesystem::path((data_dir() + u'/' + name).toStdString()));
        file.set_date_time(time);
        file.set_number_of_samples(SAMPLES);
        file.set_train_type(QStringLiteral("ТЭ10М"));
        file.set_train_serial(QStringLiteral("0042"));
        file.set_mileage(mileage);
        file.set_working_mode(c.mode);
        file.set_load_level(c.load);
        file.create_unit(0, std::nullopt, time);
        std::vector<float> values(SAMPLES);
        for (int channel = 0; channel < 8; ++channel) {
            const double amplitude = (channel == 2 ? c.v_rms : 1.0) * std::numbers::sqrt2;
            for (int i = 0; i < SAMPLES; ++i) {
                values[static_cast<std::size_t>(i)] = static_cast<float>(
                    amplitude * std::sin(2.0 * std::numbers::pi * TONE_HZ * i / SAMPLE_RATE));
            }
            file.create_sensor(0, channel, std::nullopt, SAMPLE_RATE);
            file.create_vibration_dataset(0, channel, SAMPLES).write_range(0, values);
        }
        file.close();
        ++written_;
    }

    QJsonObject trend(const QStringList& extra = {}) {
        catalogue_new_files();
        const CliRun result =
            cli(QStringList{QStringLiteral("trend"), QStringLiteral("--train"), TRAIN,
                            QStringLiteral("--channel"), QStringLiteral("A 3")}
                << extra);
        EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
        return QJsonDocument::fromJson(result.out.toUtf8()).object();
    }

    QJsonArray alarms() {
        catalogue_new_files();
        const CliRun result = cli({QStringLiteral("alarms")});
        EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
        return QJsonDocument::fromJson(result.out.toUtf8()).array();
    }

    QString catalog_uri_;  // empty: the embedded catalogue
    int written_ = 0;      // files written and not yet ingested
};

TEST_P(Trend, ADriftWarnsWhereTheRulesSayAndAlarmsLater) {
    // Warning at 2.0 + 3 * 0.381 = 3.14 (below 2.0 + 0.25 * 7.1): 3.3 is the
    // first above it, 3.6 the second in a row. 11.5 then 12.0 above C/D.
    write_collections(with_baseline({2.5, 3.0, 3.3, 3.6, 5.0, 8.0, 11.5, 12.0}));
    const QJsonObject result = trend();
    EXPECT_EQ(result.value(QStringLiteral("train")).toString(), TRAIN);
    EXPECT_EQ(result.value(QStringLiteral("unit")).toString(), QStringLiteral("мм/с"));
    EXPECT_EQ(states_of(result), QStringLiteral("........WWWWA"));

    const QJsonArray points = result.value(QStringLiteral("points")).toArray();
    EXPECT_NEAR(points[0].toObject().value(QStringLiteral("value")).toDouble(), 1.5, 0.03);
    EXPECT_EQ(points[12].toObject().value(QStringLiteral("date_time")).toString(),
              time_of(12).toString(Qt::ISODate));
    EXPECT_TRUE(points[12]
                    .toObject()
                    .value(QStringLiteral("file"))
                    .toString()
                    .endsWith(QStringLiteral("ТЭ10М_0042_20260505_100000.h5")));

    const QJsonArray series = result.value(QStringLiteral("series")).toArray();
    ASSERT_EQ(series.size(), 1);
    const QJsonObject s = series[0].toObject();
    EXPECT_EQ(s.value(QStringLiteral("points")).toInt(), 13);
    EXPECT_EQ(s.value(QStringLiteral("baseline")).toObject().value(QStringLiteral("n")).toInt(), 5);
    EXPECT_NEAR(
        s.value(QStringLiteral("baseline")).toObject().value(QStringLiteral("mean")).toDouble(),
        2.0, 0.04);
    EXPECT_DOUBLE_EQ(s.value(QStringLiteral("alarm")).toDouble(), 11.0);
    EXPECT_GT(s.value(QStringLiteral("slope_per_30days")).toDouble(), 0.0);
    // In alarm already: nothing is projected.
    EXPECT_TRUE(s.value(QStringLiteral("projected_date")).isNull());

    const QJsonArray list = alarms();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject entry = list[0].toObject();
    EXPECT_EQ(entry.value(QStringLiteral("channel")).toString(), QStringLiteral("A 3"));
    EXPECT_EQ(entry.value(QStringLiteral("state")).toString(), QStringLiteral("Тревога"));
    EXPECT_DOUBLE_EQ(entry.value(QStringLiteral("level")).toDouble(), 11.0);
    EXPECT_EQ(entry.value(QStringLiteral("working_mode")).toString(),
              QStringLiteral("Номинальный режим"));
}

TEST_P(Trend, OneSpikeRaisesNothingAndTwoInARowOneWarning) {
    write_collections(with_baseline({2.1, 5.0, 2.0, 2.1, 2.0, 5.0, 5.0, 2.0}));
    const QJsonObject result = trend();
    EXPECT_EQ(states_of(result), QStringLiteral("...........W."));
    // Rising towards C/D at its latest point? No: back to normal, so no entry.
    EXPECT_TRUE(alarms().isEmpty());
}

TEST_P(Trend, ConditionsOfDifferentLevelsHaveTheirOwnBaselines) {
    std::vector<Collection> collections;
    for (int i = 0; i < 8; ++i) {
        const double jitter = 0.1 * (i % 3);
        collections.push_back({1.0 + jitter, QStringLiteral("Холостой ход"), 0.0});
        collections.push_back({4.0 + jitter, QStringLiteral("Номинальный режим"), 100.0});
    }
    write_collections(collections);
    const QJsonObject result = trend();
    EXPECT_EQ(states_of(result), QString(16, u'.'));
    EXPECT_EQ(result.value(QStringLiteral("series")).toArray().size(), 2);
    EXPECT_TRUE(alarms().isEmpty());

    const QJsonObject idle = trend({QStringLiteral("--mode"), QStringLiteral("Холостой ход"),
                                    QStringLiteral("--load"), QStringLiteral("0")});
    EXPECT_EQ(idle.value(QStringLiteral("points")).toArray().size(), 8);
    const QJsonArray series = idle.value(QStringLiteral("series")).toArray();
    ASSERT_EQ(series.size(), 1);
    EXPECT_NEAR(series[0]
                    .toObject()
                    .value(QStringLiteral("baseline"))
                    .toObject()
                    .value(QStringLiteral("mean"))
                    .toDouble(),
                1.08, 0.03);
}

TEST_P(Trend, ABaselineStartAfterARepairResetsTheLevels) {
    // Worn at 4 mm/s, repaired to 3 mm/s at the tenth collection.
    write_collections(with_baseline({4.0, 4.1, 3.9, 4.2, 3.0, 3.1, 2.9, 3.0, 3.2, 3.05, 2.95}));
    EXPECT_EQ(states_of(trend()), QStringLiteral("......WWW......."));

    std::ofstream(path("root/baselines.toml").toStdString())
        << "[\"ТЭ10М 0042\"]\nsince = " << time_of(9).date().toString(Qt::ISODate).toStdString()
        << "\n";
    const QJsonObject repaired = trend();
    EXPECT_EQ(states_of(repaired), QString(16, u'.'));
    const QJsonObject baseline = repaired.value(QStringLiteral("series"))
                                     .toArray()[0]
                                     .toObject()
                                     .value(QStringLiteral("baseline"))
                                     .toObject();
    EXPECT_NEAR(baseline.value(QStringLiteral("mean")).toDouble(), 3.06, 0.06);
}

TEST_P(Trend, AnUnknownTrainOrChannelEndsWithTheReason) {
    write_collections(with_baseline({}));
    catalogue_new_files();
    struct Case {
        QString train;
        QString channel;
        QString reason;
    };
    const Case cases[] = {
        {QStringLiteral("ТЭ10М 9999"), QStringLiteral("A 3"), QStringLiteral("нет в каталоге")},
        {TRAIN, QStringLiteral("B 9"), QStringLiteral("нет канала B 9")},
    };
    for (const Case& c : cases) {
        const CliRun result = cli({QStringLiteral("trend"), QStringLiteral("--train"), c.train,
                                   QStringLiteral("--channel"), c.channel});
        EXPECT_EQ(result.exit_code, 1) << c.train.toStdString();
        EXPECT_TRUE(result.err.contains(c.reason)) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
    const CliRun usage =
        cli({QStringLiteral("trend"), QStringLiteral("--train"), TRAIN, QStringLiteral("--channel"),
             QStringLiteral("A 3"), QStringLiteral("--metric"), QStringLiteral("speed")});
    EXPECT_EQ(usage.exit_code, 2);
}

INSTANTIATE_TEST_SUITE_P(, Trend, vorna::test::BOTH_CATALOGS, vorna::test::catalog_name);

}  // namespace
}  // namespace vorna::cli::test
