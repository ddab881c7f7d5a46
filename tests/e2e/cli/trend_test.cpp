// vorna-cli trend and alarms over files the project's writer made, each
// collection a sine of known amplitude on A 3: the states of its trend come
// out where the rules put them. The same on the embedded catalogue (made from
// the data folder) and on a server's (fed by ingest).

#include "velocitycli.h"

#include <QJsonArray>

namespace vorna::cli::test {
namespace {

// Writes collections for one train with the project's writer, every ten days and 500 km apart,
// each with a known RMS velocity on channel A 3. It then runs trend and alarms and compares the
// state of each point against the warning and alarm rules. with_baseline puts five collections of
// known mean and sigma first. states_of turns the JSON points into one character each, so a whole
// trend compares as one string. trend() and alarms() catalogue newly written files before each
// call, and every test runs once per catalogue.
const QString TRAIN = QStringLiteral("ТЭ10М 0042");

struct Collection {
    double v_rms = 0.0;  // mm/s on A 3
    QString mode = QStringLiteral("Номинальный режим");
    double load = 100.0;
};

// Five collections of mean 2.0 and sample sigma 0.381 mm/s, then `after`.
std::vector<Collection> with_baseline(std::initializer_list<double> after) {
    std::vector<Collection> out;
    // Mean (1.5 + 2.5 + 2.0 + 1.8 + 2.2) / 5 = 2.0; the squared deviations sum to 0.58, and 0.58 /
    // 4 = 0.145, whose square root is 0.381.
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
        // A state other than the three listed becomes '-', so an unexpected state still shows up
        // in the compared string.
        out += state == QStringLiteral("Тревога")          ? u'A'
               : state == QStringLiteral("Предупреждение") ? u'W'
               : state == QStringLiteral("Норма")          ? u'.'
                                                           : u'-';
    }
    return out;
}

class Trend : public VelocityCliTest {
protected:
    // One collection every ten days from 5 January 2026, 500 km apart.
    QDateTime time_of(std::size_t index) const {
        // Example: index 12 is 120 days on, 5 May 2026 at 10:00, which the first test finds in the
        // file name ТЭ10М_0042_20260505_100000.h5.
        return QDateTime(QDate(2026, 1, 5).addDays(10 * static_cast<qint64>(index)), QTime(10, 0));
    }

    void write_collections(const std::vector<Collection>& collections) {
        for (std::size_t i = 0; i < collections.size(); ++i) {
            write_file(time_of(i), 100000.0 + 500.0 * static_cast<double>(i), collections[i]);
        }
    }

    void write_file(const QDateTime& time, double mileage, const Collection& c) {
        VelocityCliTest::write_file({QStringLiteral("ТЭ10М_0042_%1.h5")
                                         .arg(time.toString(QStringLiteral("yyyyMMdd_HHmmss"))),
                                     time, QStringLiteral("ТЭ10М"), QStringLiteral("0042"), mileage,
                                     c.mode, c.load, c.v_rms});
    }

    QJsonObject trend(const QStringList& extra = {}) {
        // Cataloguing first lets a test write more files and call again and see them. An output
        // that does not parse gives an empty object, which then fails the later checks.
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
};

TEST_P(Trend, ADriftWarnsWhereTheRulesSayAndAlarmsLater) {
    // Warning at 2.0 + 3 * 0.381 = 3.14 (below 2.0 + 0.25 * 7.1): 3.3 is the
    // first above it, 3.6 the second in a row. 11.5 then 12.0 above C/D.
    write_collections(with_baseline({2.5, 3.0, 3.3, 3.6, 5.0, 8.0, 11.5, 12.0}));
    const QJsonObject result = trend();
    EXPECT_EQ(result.value(QStringLiteral("train")).toString(), TRAIN);
    EXPECT_EQ(result.value(QStringLiteral("unit")).toString(), QStringLiteral("мм/с"));
    // Trace over 13 points: 3.3 at index 7 is the first above 3.14 and stays '.', while 3.6 at
    // index 8 is the second in a row and gives W. 11.5 at index 11 is the first above 11.0, and
    // 12.0 at index 12 makes A.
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

    // One entry for this train's channel, carrying the alarm level and the working mode of its
    // collections.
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
    // The single 5.0 at index 6 stays '.', the pair at indices 10 and 11 warns on the second, and
    // 2.0 at index 12 is back to '.'.
    EXPECT_EQ(states_of(result), QStringLiteral("...........W."));
    // Rising towards C/D at its latest point? No: back to normal, so no entry.
    EXPECT_TRUE(alarms().isEmpty());
}

TEST_P(Trend, ConditionsOfDifferentLevelsHaveTheirOwnBaselines) {
    std::vector<Collection> collections;
    for (int i = 0; i < 8; ++i) {
        // The jitter cycles 0, 0.1, 0.2, so the idle and nominal collections sit near 1 and 4
        // mm/s, alternating in time.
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
    // The idle values run 1.0, 1.1, 1.2, 1.0, 1.1, ...; the first five average 5.4 / 5 = 1.08.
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
    // Against the first baseline, 4.0 at index 5 is a first exceedance and stays '.', then 4.1,
    // 3.9 and 4.2 warn, and 3.0 at index 9 is back to '.'.
    EXPECT_EQ(states_of(trend()), QStringLiteral("......WWW......."));

    // A TOML table keyed by the quoted train name with a bare date. since is the date of index 9,
    // the first collection at 3 mm/s.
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
    // From index 9 the first five values average 15.2 / 5 = 3.04, within the 0.06 tolerance of
    // 3.06.
    EXPECT_NEAR(baseline.value(QStringLiteral("mean")).toDouble(), 3.06, 0.06);
}

TEST_P(Trend, AnUnknownTrainOrChannelEndsWithTheReason) {
    write_collections(with_baseline({}));
    // Catalogued once here, since the calls below write no new files and call cli directly.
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
    // An unknown metric value is a usage error with code 2, unlike the unknown train or channel,
    // which end with 1.
    const CliRun usage =
        cli({QStringLiteral("trend"), QStringLiteral("--train"), TRAIN, QStringLiteral("--channel"),
             QStringLiteral("A 3"), QStringLiteral("--metric"), QStringLiteral("speed")});
    EXPECT_EQ(usage.exit_code, 2);
}

// Each test runs once per catalogue in BOTH_CATALOGS, named by catalog_name, so both catalogues
// must yield the same states.
INSTANTIATE_TEST_SUITE_P(, Trend, vorna::test::BOTH_CATALOGS, vorna::test::catalog_name);

}  // namespace
}  // namespace vorna::cli::test
