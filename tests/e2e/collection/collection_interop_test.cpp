// A collected file read by tools that share no code with the application:
// h5py (through the measurement file check script) and h5dump.

#include "collectiontestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace vorna::collection::test {
namespace {

// Outcome of an external tool; exit_code stays -1 when the process times out or does not exit
// normally.
struct ProcessResult {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

ProcessResult run_process(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    // Each tool gets up to 120 seconds; on a time-out only Qt's error string is kept and no output
    // is read.
    if (!process.waitForFinished(120000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Widening float to double is exact, so the stored samples compare with the parsed JSON numbers
// without a tolerance.
QJsonArray as_json(const std::vector<float>& values) {
    QJsonArray array;
    for (const float value : values) {
        array.append(static_cast<double>(value));
    }
    return array;
}

class CollectedFileInterop : public CollectionTest {
protected:
    // Two boards, N = 2^10: A with crankshaft markers, B silent, so the file
    // holds one tachometer with a pulse and one without.
    void SetUp() override {
        CollectionTest::SetUp();
        const auto group = std::make_shared<sim::BoardGroup>();
        sim::BoardSettings a = sim::default_board_settings(0);
        a.fast = true;
        sim::BoardSettings b = sim::default_board_settings(1);
        b.fast = true;
        // Side B gets no cam channel, no velocity and no noise, so its tachometer record exists
        // but holds no rows.
        b.signal.cam_channel = -1;
        b.signal.velocity.fill(0);
        b.signal.noise = 0;
        // The two clocks are shifted by different numbers of days, so a unit datetime taken from
        // the wrong board fails its comparison.
        links = {&board(a, group, -24h * 400), &board(b, group, -24h * 1000)};
        // Power 10 gives the 1024 samples the tests expect; a failed run stops the test here,
        // before path is read.
        const RunResult result = run(links, 10);
        ASSERT_TRUE(result.successful);
        path = *result.hdf_file_path;
    }

    acquisition::BoardLinks links{};
    QString path;
};

TEST_F(CollectedFileInterop, H5pyReadsTheLayoutTypesAndValues) {
    const ProcessResult check = run_process(
        VORNA_H5PY_PYTHON, {QStringLiteral(VORNA_INTEROP_DIR "/check_measurement_file.py"), path});
    ASSERT_EQ(check.exit_code, 0) << check.err.toStdString();
    const QJsonObject content = QJsonDocument::fromJson(check.out).object();

    const QJsonObject attributes = content["attributes"].toObject();
    // The file's own datetime is compared with side A's collection time.
    const QDateTime master = links[0]->state().collection_info->collection_datetime;
    EXPECT_EQ(attributes["datetime"].toString(), master.toString(Qt::ISODate));
    EXPECT_EQ(attributes["number_of_samples"].toInteger(), 1024);
    EXPECT_EQ(attributes["train_type"].toString(), "2ТЭ116");
    EXPECT_EQ(attributes["train_serial"].toString(), "0457");
    EXPECT_EQ(attributes["mileage"].toDouble(), 123456.5);
    EXPECT_EQ(attributes["working_mode"].toString(), "Холостой ход");
    EXPECT_EQ(attributes["load_level"].toDouble(), 750.0);
    EXPECT_EQ(attributes["technical_condition"].toString(), "Исправен");
    // One entry per preset tachometer: paths for tachometer 0 on A sensor 1 and tachometer 2 on B
    // sensor 3, empty strings for the two unused ones.
    EXPECT_EQ(content["tachometers"].toArray(), QJsonArray({"/units/A/sensors/1/tachometer", "",
                                                            "/units/B/sensors/3/tachometer", ""}));

    const hdf::HDFFile file = hdf::HDFFile::open_file_read_only(fs(path));
    const QJsonObject units = content["units"].toObject();
    // QJsonObject keeps its keys sorted, so this checks which units exist, not their order in the
    // file.
    ASSERT_EQ(units.keys(), QStringList({"A", "B"}));
    for (int side : {0, 1}) {
        // Sensors are numbered from 1 in the file and in the script's output, while the dataset
        // index k starts at 0.
        const QString unit = DataCollectionWorker::socket_names[side];
        const QJsonObject group = units[unit].toObject();
        EXPECT_EQ(group["name"].toString(), unit);
        EXPECT_EQ(group["datetime"].toString(),
                  links[side]->state().collection_info->collection_datetime.toString(Qt::ISODate));
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(unit.toStdString() + "/" + std::to_string(k + 1));
            const QJsonObject sensor = group["sensors"][QString::number(k + 1)].toObject();
            EXPECT_EQ(sensor["sample_rate"].toInteger(), 26367);
            const auto dataset = file.get_vibration_dataset(unit, k);
            ASSERT_TRUE(dataset);
            // Only the two ends of each 1024-sample series are compared with what the
            // application's own reader returns for the same ranges.
            EXPECT_EQ(sensor["vibration"]["head"].toArray(), as_json(dataset->read_range(0, 3)));
            EXPECT_EQ(sensor["vibration"]["tail"].toArray(),
                      as_json(dataset->read_range(1021, 1024)));
        }
    }
    const QJsonObject crank = units["A"]["sensors"]["1"]["tachometer"].toObject();
    EXPECT_EQ(crank["name"].toString(), "Коленвал 1");
    EXPECT_EQ(crank["sample_rate"].toInteger(), 26367);
    // A's crankshaft yields a single row starting at sample 0; B's record is present but has no
    // rows.
    EXPECT_EQ(crank["rows"].toArray(), QJsonArray({QJsonArray{0, 4}}));
    const QJsonObject cam = units["B"]["sensors"]["3"]["tachometer"].toObject();
    EXPECT_EQ(cam["name"].toString(), "Распредвал 1");
    EXPECT_EQ(cam["rows"].toArray(), QJsonArray());
}

TEST_F(CollectedFileInterop, H5dumpSeesTheStoredTypes) {
    // With -H h5dump prints the header only, so no sample values appear in the text.
    const ProcessResult dump = run_process(VORNA_H5DUMP, {QStringLiteral("-H"), path});
    ASSERT_EQ(dump.exit_code, 0) << dump.err.toStdString();
    const QString header = QString::fromUtf8(dump.out);
    // The root group's own attributes come before its group "units".
    const QString root = header.left(header.indexOf(QStringLiteral("GROUP \"units\"")));

    // Matches a scalar, variable-length UTF-8 string attribute right after its name.
    const QString text =
        QStringLiteral(R"( \{\s*DATATYPE\s+H5T_STRING \{\s*STRSIZE H5T_VARIABLE;\s*STRPAD \w+;\s*)"
                       R"(CSET H5T_CSET_UTF8;\s*CTYPE H5T_C_S1;\s*\}\s*DATASPACE\s+SCALAR)");
    const auto scalar = [](const char* type) {
        return QStringLiteral(R"( \{\s*DATATYPE\s+%1\s*DATASPACE\s+SCALAR)").arg(type);
    };
    // A fixed extent: the current and the maximum size must both equal the given dimensions.
    const auto simple = [](const char* type, const char* extent) {
        return QStringLiteral(R"( \{\s*DATATYPE\s+%1\s*DATASPACE\s+SIMPLE \{ %2 / %2 \})")
            .arg(type, extent);
    };
    struct Expected {
        QString pattern;
        bool root_only;
        int times;
    };
    // Root-only entries must each appear exactly once among the root's own attributes; the others
    // count every occurrence in the whole header, so the 16 vibration datasets, A's tachometer
    // with one row of two values and B's empty one are all counted.
    const std::vector<Expected> expected = {
        {"ATTRIBUTE \"type\"" + text, true, 1},
        {"ATTRIBUTE \"version\"" + text, true, 1},
        {"ATTRIBUTE \"datetime\"" + text, true, 1},
        {"ATTRIBUTE \"train_type\"" + text, true, 1},
        {"ATTRIBUTE \"train_serial\"" + text, true, 1},
        {"ATTRIBUTE \"working_mode\"" + text, true, 1},
        {"ATTRIBUTE \"technical_condition\"" + text, true, 1},
        {"ATTRIBUTE \"number_of_samples\"" + scalar("H5T_STD_I64LE"), true, 1},
        {"ATTRIBUTE \"mileage\"" + scalar("H5T_IEEE_F64LE"), true, 1},
        {"ATTRIBUTE \"load_level\"" + scalar("H5T_IEEE_F64LE"), true, 1},
        {QStringLiteral(R"(ATTRIBUTE "tachometers" \{\s*DATATYPE\s+H5T_STRING \{\s*)"
                        R"(STRSIZE H5T_VARIABLE;[^}]*CSET H5T_CSET_UTF8;[^}]*\}\s*)"
                        R"(DATASPACE\s+SIMPLE \{ \( 4 \) / \( 4 \) \})"),
         true, 1},
        // File, 2 units and 16 sensors carry a type; units, sensors and the two
        // tachometers a name; the file and each unit a datetime.
        {"ATTRIBUTE \"type\"" + text, false, 1 + 2 + 16},
        {"ATTRIBUTE \"name\"" + text, false, 2 + 16 + 2},
        {"ATTRIBUTE \"datetime\"" + text, false, 1 + 2},
        {"ATTRIBUTE \"sample_rate\"" + scalar("H5T_STD_I64LE"), false, 16 + 2},
        {"DATASET \"vibration\"" + simple("H5T_IEEE_F32LE", R"(\( 1024 \))"), false, 16},
        {"DATASET \"tachometer\"" + simple("H5T_STD_U32LE", R"(\( 1, 2 \))"), false, 1},
        {"DATASET \"tachometer\"" + simple("H5T_STD_U32LE", R"(\( 0 \))"), false, 1},
    };
    for (const Expected& e : expected) {
        // Counts every non-overlapping match of the pattern in the chosen text.
        auto matches = QRegularExpression(e.pattern).globalMatch(e.root_only ? root : header);
        int times = 0;
        for (; matches.hasNext(); matches.next()) {
            ++times;
        }
        EXPECT_EQ(times, e.times) << e.pattern.toStdString();
    }
}

}  // namespace
}  // namespace vorna::collection::test
