// vorna-cli collect, and info on the file it stored.

#include "clitestsupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace vorna::cli::test {
namespace {

class Collect : public CliTest {};

TEST_F(Collect, StoresOneFileWhoseContentInfoGivesBack) {
    // Both boards share one group. Power 10 gives 2^10 = 1024 samples, which number_of_samples
    // checks below.
    const auto group = std::make_shared<sim::BoardGroup>();
    write_config(start_board(0, group), start_board(1, group), 10);

    // The default arguments type mileage as "12345.6" and load level as "75".
    const CliRun collected = run(collect_args());

    ASSERT_TRUE(collected.finished);
    ASSERT_EQ(collected.exit_code, 0) << collected.err.toStdString();
    // The stored path is the last stdout line, while stage and progress lines go to standard
    // error.
    const QString file = collected.out_lines().last();
    EXPECT_TRUE(QFileInfo(file).isAbsolute());
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    // data_dir is home/Documents/Ворна/<data directory name> under the temporary HOME that run
    // sets.
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(data_dir()).absoluteFilePath());
    EXPECT_TRUE(file.endsWith(QStringLiteral(".h5")));
    for (const char* stage :
         {"Этап: Подготовка", "Этап: Сбор данных", "Этап: Сохранение данных", "Прогресс: 100 %"}) {
        EXPECT_TRUE(collected.err.contains(QString::fromUtf8(stage))) << stage;
    }
    // Standard error is no terminal here: plain lines, no bar redrawn in place.
    EXPECT_FALSE(collected.err.contains(u'\r'));

    // with_root is false, so info gets only the file path and no --root prefix.
    const CliRun info = run({QStringLiteral("info"), file}, false);

    ASSERT_TRUE(info.finished);
    ASSERT_EQ(info.exit_code, 0) << info.err.toStdString();
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(info.out.toUtf8(), &error).object();
    // Asserted so that a non-JSON output stops the test before the empty object is inspected.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << info.out.toStdString();

    const QJsonObject attributes = json[QStringLiteral("attributes")].toObject();
    EXPECT_EQ(attributes[QStringLiteral("train_type")], QStringLiteral("ТЭП70"));
    EXPECT_EQ(attributes[QStringLiteral("train_serial")], QStringLiteral("0123"));
    EXPECT_EQ(attributes[QStringLiteral("working_mode")], QStringLiteral("Холостой ход"));
    EXPECT_EQ(attributes[QStringLiteral("technical_condition")], QStringLiteral("Норма"));
    // The typed text comes back as numbers: "12345.6" as 12345.6 and "75" as 75.0.
    EXPECT_EQ(attributes[QStringLiteral("mileage")], 12345.6);
    EXPECT_EQ(attributes[QStringLiteral("load_level")], 75.0);
    EXPECT_EQ(attributes[QStringLiteral("number_of_samples")], 1024);
    const QDateTime datetime =
        QDateTime::fromString(attributes[QStringLiteral("datetime")].toString(), Qt::ISODate);
    EXPECT_TRUE(datetime.isValid());
    // Doubles are written the way the system writes every double.
    EXPECT_TRUE(info.out.contains(QStringLiteral("\"load_level\": 75.0,")));

    // Units come in order, A then B, each with eight sensors. Sensor names are one more than their
    // position, so position 7 is named "8".
    const QJsonArray units = json[QStringLiteral("units")].toArray();
    ASSERT_EQ(units.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject unit = units[i].toObject();
        EXPECT_EQ(unit[QStringLiteral("name")], i == 0 ? QStringLiteral("A") : QStringLiteral("B"));
        EXPECT_TRUE(QDateTime::fromString(unit[QStringLiteral("datetime")].toString(), Qt::ISODate)
                        .isValid());
        const QJsonArray sensors = unit[QStringLiteral("sensors")].toArray();
        ASSERT_EQ(sensors.size(), 8);
        EXPECT_EQ(sensors[7].toObject()[QStringLiteral("name")], QStringLiteral("8"));
        EXPECT_EQ(sensors[7].toObject()[QStringLiteral("sample_rate")], 26367);
    }

    // The default preset: crankshaft on A's channel 1, camshaft on B's
    // channel 3, each pulsing once at the start of 1024 samples at 1000 rpm.
    const QJsonArray tachometers = json[QStringLiteral("tachometers")].toArray();
    ASSERT_EQ(tachometers.size(), 2);
    const QJsonObject crank = tachometers[0].toObject();
    // The tachometer index is 0, while its path uses sensor name 1, consistent with names being
    // position plus one.
    EXPECT_EQ(crank[QStringLiteral("index")], 0);
    EXPECT_EQ(crank[QStringLiteral("name")], QStringLiteral("Коленвал 1"));
    EXPECT_EQ(crank[QStringLiteral("path")], QStringLiteral("/units/A/sensors/1/tachometer"));
    EXPECT_EQ(crank[QStringLiteral("sample_rate")], 26367);
    EXPECT_EQ(crank[QStringLiteral("pulse_count")], 1);
    // The second tachometer has index 2, and its path sits on side B.
    EXPECT_EQ(tachometers[1].toObject()[QStringLiteral("index")], 2);
    EXPECT_EQ(tachometers[1].toObject()[QStringLiteral("name")], QStringLiteral("Распредвал 1"));
}

TEST_F(Collect, FailsWhenTheCheckFails) {
    // Collect runs the connection check first. With side B refused, it stops with exit code 1,
    // reports B's connection error on standard error instead of stdout, and leaves no .h5 file in
    // the data directory.
    write_config(start_board(0), refused_port(), 10);

    const CliRun result = run(collect_args());

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains(QStringLiteral("B: подключение — ошибка")));
    EXPECT_TRUE(QDir(data_dir()).entryList({QStringLiteral("*.h5")}, QDir::Files).isEmpty());
}

// args is the whole command line, and message is a fragment that must appear on standard error.
struct BadInput {
    const char* name;
    QStringList args;
    const char* message;
};

void PrintTo(const BadInput& c, std::ostream* out) {
    *out << c.name;
}

class CollectInput : public CliTest, public testing::WithParamInterface<BadInput> {};

// Usage errors exit with 2. The absent work/logs folder shows that the run stopped before it
// created its log.
TEST_P(CollectInput, IsRefusedBeforeAnyBoardIsContacted) {
    // A board that is there: reaching it would make the run fail later, not
    // with the usage code.
    write_config(start_board(0), std::nullopt, 10);

    const CliRun result = run(GetParam().args);

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains(QString::fromUtf8(GetParam().message)))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("Использование: vorna-cli")));
    EXPECT_FALSE(QDir(path("work/logs")).exists());
}

// Removes the option and the value that follows it, so the option must be present with a value
// after it.
QStringList without(QStringList args, const QString& option) {
    const qsizetype at = args.indexOf(option);
    args.remove(at, 2);
    return args;
}

// The cases are a comma decimal separator, an empty value and an incomplete exponent for mileage.
// Then comes a non-numeric load level with a valid mileage of "1", so only the load check can
// fail. The last two are a missing --condition and an unknown --speed given with a value.
INSTANTIATE_TEST_SUITE_P(
    Numbers, CollectInput,
    testing::Values(BadInput{"MileageWithAComma", collect_args(QStringLiteral("12,5")), "Пробег"},
                    BadInput{"EmptyMileage", collect_args(QStringLiteral("")), "Пробег"},
                    BadInput{"MileageNotANumber", collect_args(QStringLiteral("1e")), "Пробег"},
                    BadInput{"LoadLevelNotANumber",
                             collect_args(QStringLiteral("1"), QStringLiteral("abc")),
                             "Уровень нагрузки"},
                    BadInput{"MissingCondition",
                             without(collect_args(), QStringLiteral("--condition")), "--condition"},
                    BadInput{"UnknownOption",
                             collect_args() << QStringLiteral("--speed") << QStringLiteral("1"),
                             "--speed"}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorna::cli::test
