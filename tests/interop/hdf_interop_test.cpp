/*
 * Checks that measurement files pass between HDFFile and outside HDF5 tools in both directions. A
 * file shaped like a collection run is written by HDFFile, then read by an h5py script whose JSON
 * output is compared field by field, and inspected with h5dump for element types, dataspaces and
 * storage layout. A third test has a second h5py script write a file and reads it back through
 * HDFFile's getters. Each test works in its own QTemporaryDir, and the tools and scripts come from
 * the VORNA_* macros.
 */
#include "vorna/hdf/hdffile.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

using vorna::hdf::HDFFile;
using vorna::hdf::TachometerRow;

namespace {

struct ProcessResult {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program and waits up to 120 s. If it fails to start or times out, exit_code stays -1
// and err carries Qt's error text; a crash also gives -1, so each of these fails the later
// comparison with 0 and shows a reason.
ProcessResult run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForFinished(120000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString interop_file(const char* name) {
    // VORNA_INTEROP_DIR is a string literal joined to "/" at compile time; the Python scripts are
    // looked up there.
    return QStringLiteral(VORNA_INTEROP_DIR "/") + name;
}

// The length of every vibration dataset; the h5dump test expects it as ( 4096 ).
constexpr std::int64_t samples = 4096;

// Unique to each unit, channel and index, and a multiple of 0.25 small enough to be exact in a
// float, so values compared after passing through Python match exactly. Example: unit 1, channel
// 2, k = 3 gives 1000 + 200 + 0.75 = 1200.75.
float sample(int unit, int channel, std::int64_t k) {
    return static_cast<float>(unit * 1000 + channel * 100) + static_cast<float>(k) * 0.25f;
}

// Pulse rows as {start, size} pairs; h5dump must show them with shapes ( 3, 2 ) and ( 1, 2 ).
const std::vector<TachometerRow> crank_rows = {{10, 5}, {2000, 6}, {4095, 1}};
const std::vector<TachometerRow> cam_rows = {{7, 3}};

// Written as a collection run writes, with a text in every text field.
void write_collection(const std::filesystem::path& path) {
    HDFFile file = HDFFile::create_file(path);
    file.set_date_time(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33)));
    file.set_number_of_samples(samples);
    file.set_train_type("2ТЭ116");
    file.set_train_serial("0457");
    file.set_mileage(123456.0);
    file.set_working_mode("Холостой ход");
    file.set_load_level(15.5);
    file.set_technical_condition("Исправен");
    for (int unit : {0, 1}) {
        // The unit index is added to the seconds, so unit 1 is expected to read 14:07:34.
        file.create_unit(unit, std::nullopt, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33 + unit)));
        std::vector<float> values(samples);
        for (int channel = 0; channel < 8; ++channel) {
            // 8 channels on each of 2 units make the 16 sensors that the h5dump counts expect.
            file.create_sensor(unit, channel, std::nullopt, 26367);
            for (std::int64_t k = 0; k < samples; ++k) {
                values[static_cast<std::size_t>(k)] = sample(unit, channel, k);
            }
            auto dataset = file.create_vibration_dataset(unit, channel, samples);
            const std::span<const float> all(values);
            // Written in two ranges, so the head checked later lies in the first write and the
            // tail in the second.
            dataset.write_range(0, all.first(1000));
            dataset.write_range(1000, all.subspan(1000));
        }
    }
    // The third argument is the slot in the root tachometers list: slots 0, 1 and 3 are filled,
    // slot 2 is expected as an empty string, and slot 1 holds no rows, giving the ( 0 ) dataspace.
    file.create_tachometer(0, 0, 0, crank_rows, std::nullopt, 26367);
    file.create_tachometer(0, 3, 1, {}, std::nullopt, 26367);
    file.create_tachometer(1, 7, 3, cam_rows, std::nullopt, 26367);
    file.close();
}

QJsonArray rows_json(const std::vector<TachometerRow>& rows) {
    QJsonArray array;
    // Start and size become qint64 so they compare equal to the integers the script prints as
    // JSON.
    for (const auto& [start, size] : rows) {
        array.append(QJsonArray{static_cast<qint64>(start), static_cast<qint64>(size)});
    }
    return array;
}

TEST(HdfInterop, H5pyReadsWhatHDFFileWrote) {
    QTemporaryDir dir;
    const QString path = dir.filePath("2ТЭ116_0457.h5");
    write_collection(path.toStdString());

    const ProcessResult check =
        run(VORNA_H5PY_PYTHON, {interop_file("check_measurement_file.py"), path});
    ASSERT_EQ(check.exit_code, 0) << check.err.toStdString();
    // Output that is not JSON gives an empty object, so the checks below fail instead of crashing.
    const QJsonObject content = QJsonDocument::fromJson(check.out).object();

    const QJsonObject attributes = content["attributes"].toObject();
    EXPECT_EQ(attributes["datetime"].toString(), "2024-03-05T14:07:33");
    EXPECT_EQ(attributes["number_of_samples"].toInteger(), samples);
    EXPECT_EQ(attributes["train_type"].toString(), "2ТЭ116");
    EXPECT_EQ(attributes["train_serial"].toString(), "0457");
    EXPECT_EQ(attributes["mileage"].toDouble(), 123456.0);
    EXPECT_EQ(attributes["working_mode"].toString(), "Холостой ход");
    EXPECT_EQ(attributes["load_level"].toDouble(), 15.5);
    EXPECT_EQ(attributes["technical_condition"].toString(), "Исправен");
    // Paths use unit letters and sensor numbers counted from 1: unit 0, channel 0 is
    // /units/A/sensors/1.
    EXPECT_EQ(content["tachometers"].toArray(),
              QJsonArray({"/units/A/sensors/1/tachometer", "/units/A/sensors/4/tachometer", "",
                          "/units/B/sensors/8/tachometer"}));

    const QJsonObject units = content["units"].toObject();
    // QJsonObject returns its keys sorted, so this order does not depend on the script.
    ASSERT_EQ(units.keys(), QStringList({"A", "B"}));
    for (int unit : {0, 1}) {
        const QJsonObject group = units[HDFFile::convert_unit_index(unit)].toObject();
        EXPECT_EQ(group["name"].toString(), HDFFile::convert_unit_index(unit));
        EXPECT_EQ(group["datetime"].toString(),
                  unit == 0 ? "2024-03-05T14:07:33" : "2024-03-05T14:07:34");
        for (int channel = 0; channel < 8; ++channel) {
            SCOPED_TRACE(std::to_string(unit) + "/" + std::to_string(channel));
            const QJsonObject sensor =
                group["sensors"][HDFFile::convert_sensor_index(channel)].toObject();
            EXPECT_EQ(sensor["name"].toString(), HDFFile::convert_sensor_index(channel));
            EXPECT_EQ(sensor["sample_rate"].toInteger(), 26367);
            const QJsonObject vibration = sensor["vibration"].toObject();
            EXPECT_EQ(vibration["head"].toArray(),
                      QJsonArray({sample(unit, channel, 0), sample(unit, channel, 1),
                                  sample(unit, channel, 2)}));
            EXPECT_EQ(
                vibration["tail"].toArray(),
                QJsonArray({sample(unit, channel, samples - 3), sample(unit, channel, samples - 2),
                            sample(unit, channel, samples - 1)}));
        }
    }
    const auto tachometer = [&](const char* unit, const char* sensor) {
        return units[unit]["sensors"][sensor]["tachometer"].toObject();
    };
    EXPECT_EQ(tachometer("A", "1")["rows"].toArray(), rows_json(crank_rows));
    EXPECT_EQ(tachometer("A", "1")["name"].toString(), "Коленвал 1");
    EXPECT_EQ(tachometer("A", "4")["rows"].toArray(), QJsonArray());
    EXPECT_EQ(tachometer("A", "4")["name"].toString(), "Коленвал 2");
    EXPECT_EQ(tachometer("B", "8")["rows"].toArray(), rows_json(cam_rows));
    EXPECT_EQ(tachometer("B", "8")["name"].toString(), "Распредвал 2");
    EXPECT_EQ(tachometer("B", "8")["sample_rate"].toInteger(), 26367);
}

// The text of every block of h5dump's output that opens with header, up to
// its closing brace.
std::vector<std::string> blocks(const std::string& dump, const std::string& header) {
    // For each occurrence, counts braces from the header's own opening brace and stops where depth
    // returns to 0, so nested blocks stay inside; the next search starts one character on, so a
    // header nested in another block is found too. Without a closing brace the block runs to the
    // end of the dump.
    std::vector<std::string> found;
    for (std::size_t at = dump.find(header); at != std::string::npos;
         at = dump.find(header, at + 1)) {
        int depth = 0;
        std::size_t end = at;
        for (; end < dump.size(); ++end) {
            if (dump[end] == '{') {
                ++depth;
            } else if (dump[end] == '}' && --depth == 0) {
                break;
            }
        }
        found.push_back(dump.substr(at, end - at + 1));
    }
    return found;
}

TEST(HdfInterop, H5dumpShowsTheStoredTypes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("types.h5");
    write_collection(path.toStdString());

    // -H prints headers without data; -p adds storage properties, where CONTIGUOUS and FILTERS
    // appear.
    const ProcessResult dump = run(VORNA_H5DUMP, {"-H", "-p", path});
    ASSERT_EQ(dump.exit_code, 0) << dump.err.toStdString();
    const std::string text = dump.out.toStdString();

    const std::vector<std::string> variable_utf8 = {"H5T_STRING", "STRSIZE H5T_VARIABLE;",
                                                    "CSET H5T_CSET_UTF8;"};
    // Takes the parts by value, so each case gets its own copy with one more line.
    const auto with = [](std::vector<std::string> parts, const std::string& more) {
        parts.push_back(more);
        return parts;
    };
    struct Case {
        std::string header;
        std::size_t count;  // blocks with that header in the file
        std::vector<std::string> parts;
    };
    // Counts follow what write_collection stores: "type" on one file-level object, 2 units and 16
    // sensors; "name" on 2 units, 16 sensors and 3 tachometers; "sample_rate" on 16 sensors and 3
    // tachometers.
    const std::vector<Case> cases = {
        {"ATTRIBUTE \"type\"", 1 + 2 + 16, with(variable_utf8, "DATASPACE  SCALAR")},
        {"ATTRIBUTE \"version\"", 1, with(variable_utf8, "DATASPACE  SCALAR")},
        {"ATTRIBUTE \"datetime\"", 1 + 2, with(variable_utf8, "DATASPACE  SCALAR")},
        {"ATTRIBUTE \"train_type\"", 1, with(variable_utf8, "DATASPACE  SCALAR")},
        {"ATTRIBUTE \"train_serial\"", 1, with(variable_utf8, "DATASPACE  SCALAR")},
        {"ATTRIBUTE \"working_mode\"", 1, with(variable_utf8, "DATASPACE  SCALAR")},
        {"ATTRIBUTE \"technical_condition\"", 1, with(variable_utf8, "DATASPACE  SCALAR")},
        {"ATTRIBUTE \"name\"", 2 + 16 + 3, with(variable_utf8, "DATASPACE  SCALAR")},
        {"ATTRIBUTE \"tachometers\"", 1,
         with(variable_utf8, "DATASPACE  SIMPLE { ( 4 ) / ( 4 ) }")},
        {"ATTRIBUTE \"number_of_samples\"", 1, {"H5T_STD_I64LE", "DATASPACE  SCALAR"}},
        {"ATTRIBUTE \"sample_rate\"", 16 + 3, {"H5T_STD_I64LE", "DATASPACE  SCALAR"}},
        {"ATTRIBUTE \"mileage\"", 1, {"H5T_IEEE_F64LE", "DATASPACE  SCALAR"}},
        {"ATTRIBUTE \"load_level\"", 1, {"H5T_IEEE_F64LE", "DATASPACE  SCALAR"}},
        {"DATASET \"vibration\"",
         16,
         {"DATATYPE  H5T_IEEE_F32LE", "DATASPACE  SIMPLE { ( 4096 ) / ( 4096 ) }", "CONTIGUOUS",
          "FILTERS {\n", "NONE"}},
        {"DATASET \"tachometer\"", 3, {"DATATYPE  H5T_STD_U32LE", "CONTIGUOUS", "NONE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Appending " {" makes each block start counting at the header's own brace.
        const std::vector<std::string> found = blocks(text, c.header + " {");
        EXPECT_EQ(found.size(), c.count);
        for (const std::string& block : found) {
            for (const std::string& part : c.parts) {
                EXPECT_NE(block.find(part), std::string::npos) << part << " missing in\n" << block;
            }
        }
    }
    // Shapes of the tachometers: rows of two, and the one without pulses.
    EXPECT_NE(text.find("DATASPACE  SIMPLE { ( 3, 2 ) / ( 3, 2 ) }"), std::string::npos);
    EXPECT_NE(text.find("DATASPACE  SIMPLE { ( 1, 2 ) / ( 1, 2 ) }"), std::string::npos);
    // The tachometer without pulses is expected as a one-dimensional empty dataspace, not ( 0, 2
    // ).
    EXPECT_NE(text.find("DATASPACE  SIMPLE { ( 0 ) / ( 0 ) }"), std::string::npos);
}

TEST(HdfInterop, HDFFileReadsWhatH5pyWrote) {
    QTemporaryDir dir;
    const QString path = dir.filePath("from_h5py.h5");
    const ProcessResult write =
        run(VORNA_H5PY_PYTHON, {interop_file("write_measurement_file.py"), path});
    ASSERT_EQ(write.exit_code, 0) << write.err.toStdString();

    HDFFile file = HDFFile::open_file_read_only(path.toStdString());
    EXPECT_EQ(file.date_time(), QDateTime(QDate(2024, 6, 1), QTime(9, 30)));
    EXPECT_EQ(file.number_of_samples(), 8);
    EXPECT_EQ(file.train_type(), "ТЭМ18ДМ");
    EXPECT_EQ(file.train_serial(), "1021");
    EXPECT_EQ(file.mileage(), 5000.0);
    EXPECT_EQ(file.working_mode(), "Номинал");
    EXPECT_EQ(file.load_level(), 2.5);
    EXPECT_EQ(file.technical_condition(), "Неисправен");
    // Only unit B exists, and the getters below address it as index 1.
    EXPECT_EQ(file.available_units(), QStringList({"B"}));
    EXPECT_EQ(file.get_unit_name(1), "Правая");
    // Milliseconds must survive: the expected time carries 250 ms.
    EXPECT_EQ(file.get_unit_datetime(1), QDateTime(QDate(2024, 6, 1), QTime(9, 30, 0, 250)));
    EXPECT_EQ(file.get_sensor_sample_rate(1, 1), 26367.0);
    // A request for 100 values from offset 5 is expected to return only the three stored after it.
    EXPECT_EQ(file.get_vibration_dataset(1, 1)->read_range(5, 100),
              std::vector<float>({1.25f, 1.5f, 1.75f}));
    EXPECT_EQ(file.available_tachometers(), std::vector<int>({1}));
    EXPECT_EQ(file.get_tachometer_start_array(1), std::vector<std::uint32_t>({2, 6}));
    EXPECT_EQ(file.get_tachometer_name(1), "Коленвал второй");
    EXPECT_EQ(file.get_tachometer_sample_rate(1), 26367.0);
}

}  // namespace
