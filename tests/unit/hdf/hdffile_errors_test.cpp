/*
 * Tests HDFFile's failures and its sharing of files. Each refused operation must throw an
 * HDF5Error whose message names the cause, and must leave the file as it was. Opening a non-HDF5
 * file, a missing file or a directory reports our context followed by the library's own message,
 * and nothing reaches stderr on any thread. Other tests cover read-only opening of a
 * write-protected file, several handles on one file, and a writer and a reader on two threads.
 * error_of turns each throw into its message so a case can look for a substring.
 */
#include "vorna/hdf/hdffile.h"

#include "rawfile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using vorna::hdf::HDF5Error;
using vorna::hdf::HDFFile;
using vorna::hdf::SensorIndex;
using vorna::hdf::TachometerRow;
using vorna::hdf::UnitIndex;
using vorna::test::RawFile;

namespace {

// The message of the HDF5Error that action throws; fails the test when it
// throws nothing or something else.
std::string error_of(const std::function<void()>& action) {
    // Returns what() of an HDF5Error. Any other exception, or no throw at all, adds a failure and
    // returns an empty string; the callers' substring checks then fail as well.
    try {
        action();
    } catch (const HDF5Error& error) {
        return error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not an HDF5Error: " << error.what();
        return {};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// A file with unit A, its sensor 1 with samples, and tachometer 0 there.
class HdfFileErrors : public ::testing::Test {
protected:
    // The ASSERT stops the test if the temporary directory could not be made. Every case is then
    // refused against unit A, sensor index 0 with 100 samples, and tachometer 0.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = vorna::test::temp_path(dir, "errors.h5");
        file = HDFFile::create_file(path);
        file->create_unit(0);
        file->create_sensor(0, 0);
        file->create_vibration_dataset(0, 0, 100);
        file->create_tachometer(0, 0, 0, rows);
    }

    QTemporaryDir dir;
    std::filesystem::path path;
    // Optional because the file is created in SetUp, after path is set.
    std::optional<HDFFile> file;
    // One row (1, 2). The final check reads start {1}, which shows the start is the first value of
    // a row.
    const std::vector<TachometerRow> rows = {{1, 2}};
};

TEST_F(HdfFileErrors, RefusedOperations) {
    struct Case {
        const char* what;
        std::function<void(HDFFile&)> action;
        const char* message;  // part of the error text
    };
    const std::vector<float> five(5);
    // Unit indexes 2 and -1, sensor indexes 8 and -1, and tachometer indexes 4 and -1 are refused,
    // leaving ranges 0–1, 0–7 and 0–3. Writes are bounded by the 100 samples: 96 + 5 = 101 and -1
    // + 5 = 4 fall outside, and the message gives the half-open range. A missing parent is named
    // by its path, such as unit B or sensor folder 2.
    const Case cases[] = {
        {"unit twice", [](HDFFile& f) { f.create_unit("A"); }, "already exists"},
        {"sensor without unit", [](HDFFile& f) { f.create_sensor(1, 0); }, "units/B/sensors"},
        {"sensor twice", [](HDFFile& f) { f.create_sensor(0, 0); }, "already exists"},
        {"samples without sensor", [](HDFFile& f) { f.create_vibration_dataset(0, 1, 10); },
         "units/A/sensors/2"},
        {"samples twice", [](HDFFile& f) { f.create_vibration_dataset(0, 0, 10); },
         "already exists"},
        {"negative length", [](HDFFile& f) { f.create_vibration_dataset(0, 0, -1); }, "negative"},
        {"second tachometer on a channel",
         [this](HDFFile& f) { f.create_tachometer(0, 0, 1, rows); }, "already exists"},
        {"tachometer without sensor", [this](HDFFile& f) { f.create_tachometer(0, 1, 1, rows); },
         "units/A/sensors/2"},
        {"tachometer index 4", [this](HDFFile& f) { f.create_tachometer(0, 0, 4, rows); },
         "Tachometer index 4"},
        {"tachometer index -1", [](HDFFile& f) { f.get_tachometer_name(-1); },
         "Tachometer index -1"},
        {"unit index 2", [](HDFFile& f) { f.has_unit(2); }, "Unit index 2"},
        {"unit index -1", [](HDFFile& f) { f.create_unit(-1); }, "Unit index -1"},
        {"sensor index 8", [](HDFFile& f) { f.has_sensor(0, 8); }, "Sensor index 8"},
        {"sensor index -1", [](HDFFile& f) { f.get_vibration_dataset(0, -1); }, "Sensor index -1"},
        {"write past the end",
         [&five](HDFFile& f) { f.get_vibration_dataset(0, 0)->write_range(96, five); },
         "[96, 101) lie outside the data set of 100"},
        {"write before the start",
         [&five](HDFFile& f) { f.get_vibration_dataset(0, 0)->write_range(-1, five); },
         "[-1, 4) lie outside"},
        {"read before the start",
         [](HDFFile& f) { f.get_vibration_dataset(0, 0)->read_range(-1, 3); }, "before 0"},
        {"invalid date-time", [](HDFFile& f) { f.set_date_time(QDateTime()); }, "invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases run on the same open file, so a refused call that changed it would also
        // disturb the checks that follow.
        const std::string message = error_of([&] { c.action(*file); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // Nothing above changed the file.
    EXPECT_EQ(file->available_units(), QStringList({"A"}));
    EXPECT_EQ(file->available_tachometers(), std::vector<int>({0}));
    // The tachometer still holds only its single start, 1.
    EXPECT_EQ(file->get_tachometer_start_array(0), std::vector<std::uint32_t>({1}));
}

TEST_F(HdfFileErrors, UnitAndSensorNamesAreCaseSensitiveAndUnchecked) {
    EXPECT_TRUE(file->has_unit("A"));
    EXPECT_FALSE(file->has_unit("a"));
    // Lower-case "a" finds no unit, so it reads as absent rather than throwing.
    EXPECT_EQ(file->get_unit_name("a"), std::nullopt);
    EXPECT_FALSE(file->get_vibration_dataset("a", 0).has_value());
    // A name is used unchanged, even one no index maps to.
    file->create_unit("C");
    file->create_sensor("C", "12");
    EXPECT_TRUE(file->has_sensor(QString("C"), QString("12")));
    EXPECT_EQ(file->available_units(), QStringList({"A", "C"}));
    // Index i maps to a name: units count A, B and sensors count from 1, so 1 gives "B" and 7
    // gives "8".
    EXPECT_EQ(HDFFile::convert_unit_index(1), "B");
    EXPECT_EQ(HDFFile::convert_sensor_index(7), "8");
    EXPECT_EQ(UnitIndex(1).name(), "B");
    EXPECT_EQ(SensorIndex(0).name(), "1");
}

TEST_F(HdfFileErrors, TachometerPathThatNamesNothing) {
    // Closed first so that RawFile can rewrite the list.
    file->close();
    {
        RawFile raw(path, RawFile::Mode::ReadWrite);
        raw.write_vlen_texts("/", "tachometers",
                             {"/units/A/sensors/1/tachometer", "/nowhere", "", ""});
    }
    HDFFile reopened = HDFFile::open_file_read_only(path);
    // An entry counts as available on its path alone, even though nothing exists at that path.
    EXPECT_EQ(reopened.available_tachometers(), std::vector<int>({0, 1}));
    const std::string message = error_of([&] { reopened.get_tachometer_start_array(1); });
    EXPECT_NE(message.find("/nowhere"), std::string::npos) << message;
    // The message holds the missing path and the name of the HDF5 call that failed.
    EXPECT_NE(message.find("H5Dopen2"), std::string::npos) << message;
}

TEST_F(HdfFileErrors, ClosedFileIsNotUsed) {
    file->close();
    // Any read or write after close throws.
    EXPECT_THROW(file->available_units(), HDF5Error);
    EXPECT_THROW(file->set_mileage(1.0), HDF5Error);
}

TEST(HdfOpenErrors, OpeningWhatIsNoMeasurementFile) {
    QTemporaryDir dir;
    const auto text_file = vorna::test::temp_path(dir, "notes.h5");
    {
        QFile notes(QString::fromStdString(text_file.string()));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        // Plain text behind a .h5 name.
        notes.write("not an HDF5 file\n");
    }
    const auto missing = vorna::test::temp_path(dir, "missing.h5");
    // None of the parent directories exist.
    const auto in_missing_dir = vorna::test::temp_path(dir, "no/such/dir.h5");
    struct Case {
        const char* what;
        std::function<void()> action;
    };
    const Case cases[] = {
        {"text file", [&] { HDFFile::open_file(text_file); }},
        {"text file read-only", [&] { HDFFile::open_file_read_only(text_file); }},
        {"missing file", [&] { HDFFile::open_file(missing); }},
        {"missing file read-only", [&] { HDFFile::open_file_read_only(missing); }},
        {"directory", [&] { HDFFile::open_file_read_only(dir.path().toStdString()); }},
        {"create in a missing directory", [&] { HDFFile::create_file(in_missing_dir); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The library's own account follows our context.
        const std::string message = error_of(c.action);
        EXPECT_NE(message.find("Cannot "), std::string::npos) << message;
        // Each message must contain our "Cannot " context and the "(): " that follows a function
        // name in the library's account.
        EXPECT_NE(message.find("(): "), std::string::npos) << message;
    }
    // A failed open in either mode does not create the missing file.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// The library prints its error stack to stderr by default, and in a
// thread-safe build that setting is per thread.
TEST(HdfOpenErrors, NothingIsPrintedOnAnyThread) {
    QTemporaryDir dir;
    const auto missing = vorna::test::temp_path(dir, "missing.h5");
    // Runs once on the test thread and once on a new thread. Since the setting is per thread,
    // silencing it on one thread does not cover the other.
    const auto attempt = [&] { EXPECT_THROW(HDFFile::open_file(missing), HDF5Error); };
    ::testing::internal::CaptureStderr();
    attempt();
    std::thread worker(attempt);
    worker.join();
    // Captured stderr from both attempts must be empty.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(HdfReadOnly, FileWithoutWritePermissionOpensForReading) {
    QTemporaryDir dir;
    const auto folder = vorna::test::temp_path(dir, "media");
    std::filesystem::create_directory(folder);
    const auto path = folder / "stored.h5";
    {
        HDFFile file = HDFFile::create_file(path);
        file.set_train_serial("0457");
        file.create_unit(1);
        // Unit index 1 is B and sensor index 2 is folder "3", created with a sample rate. The read
        // below uses the names "B" and "3".
        file.create_sensor(1, 2, std::nullopt, 26367);
        const std::vector<float> values = {1.0f, 2.0f, 3.0f};
        file.create_vibration_dataset(1, 2, 3).write_range(0, values);
    }
    // The file becomes 0444 and its folder 0555, so no one but root may write either.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    {
        HDFFile file = HDFFile::open_file_read_only(path);
        EXPECT_EQ(file.train_serial(), "0457");
        EXPECT_EQ(file.get_vibration_dataset("B", "3")->read_all(),
                  std::vector<float>({1.0f, 2.0f, 3.0f}));
        // Opened read-only whoever runs the test (root ignores the mode bits).
        EXPECT_THROW(file.set_train_serial("1"), HDF5Error);
        const std::vector<float> values = {9.0f};
        EXPECT_THROW(file.get_vibration_dataset(1, 2)->write_range(0, values), HDF5Error);
        file.close();
    }
    // Root can open the file for writing despite the mode bits, so the refused write-open is
    // checked only for other users.
    if (::geteuid() != 0) {
        EXPECT_THROW(HDFFile::open_file(path), HDF5Error);
    }
    ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), 0644);
}

TEST(HdfReadOnly, ReadersOpenAFileAWriterHolds) {
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "shared.h5");
    HDFFile writer = HDFFile::create_file(path);
    writer.set_train_type("2ТЭ10");
    {
        HDFFile reader = HDFFile::open_file_read_only(path);
        // A second read-write handle opens while writer still holds the file.
        HDFFile other_writer = HDFFile::open_file(path);
        EXPECT_EQ(reader.train_type(), "2ТЭ10");
        EXPECT_EQ(other_writer.train_type(), "2ТЭ10");
        writer.set_mileage(12.5);
        // The reader sees the value 12.5 that writer set after the reader had opened.
        EXPECT_EQ(reader.mileage(), 12.5);
        reader.close();
    }
    // The writer keeps working after the readers have gone.
    writer.set_load_level(3.0);
    writer.close();
    // A new read-only open sees 3.0, so the writer's change made after both other handles went
    // away reached the file.
    EXPECT_EQ(HDFFile::open_file_read_only(path).load_level(), 3.0);
}

TEST(HdfThreads, WriterAndReaderOnTwoThreads) {
    QTemporaryDir dir;
    const auto written = vorna::test::temp_path(dir, "written.h5");
    const auto read = vorna::test::temp_path(dir, "read.h5");
    {
        // read.h5 is complete before the worker starts: 4096 values of 0.25.
        HDFFile file = HDFFile::create_file(read);
        file.create_unit(0);
        file.create_sensor(0, 0);
        const std::vector<float> values(4096, 0.25f);
        file.create_vibration_dataset(0, 0, 4096).write_range(0, values);
    }
    // The worker fills eight channels of 4096 values each in eight blocks of 512, each channel
    // holding its own index as the value.
    std::thread worker([&] {
        HDFFile file = HDFFile::create_file(written);
        file.create_unit(0);
        for (int channel = 0; channel < 8; ++channel) {
            file.create_sensor(0, channel, std::nullopt, 26367);
            auto dataset = file.create_vibration_dataset(0, channel, 4096);
            const std::vector<float> values(512, static_cast<float>(channel));
            for (std::int64_t r = 0; r < 4096; r += 512) {
                dataset.write_range(r, values);
            }
        }
        file.close();
    });
    for (int i = 0; i < 50; ++i) {
        HDFFile file = HDFFile::open_file_read_only(read);
        // read_range(4000, 4100) on 4096 values returns only the 96 that exist rather than
        // throwing.
        EXPECT_EQ(file.get_vibration_dataset(0, 0)->read_range(4000, 4100).size(), 96u);
    }
    worker.join();
    HDFFile file = HDFFile::open_file_read_only(written);
    // The last value of channel 7 is 7.0, so the worker's final block reached the file.
    EXPECT_EQ(file.get_vibration_dataset(0, 7)->read_range(4095, 4096), std::vector<float>({7.0f}));
}

}  // namespace
