/*
 * Exercises HDFFile against one file written once per suite in the order of a collection run, then
 * against small files made per test. Each check reads back through HDFFile's getters and, where
 * the stored layout matters, through RawFile, which opens the same path with plain HDF5 calls so
 * the tests see attribute texts and group paths as written. Fixture state lives in static members
 * filled by SetUpTestSuite, so every TEST_F reads the same file and none may change it. Zero-based
 * unit and channel indexes appear in stored paths as a letter and a one-based number, for example
 * unit 1 channel 7 under /units/B/sensors/8.
 */
#include "vorna/hdf/hdffile.h"

#include "rawfile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <array>
#include <vector>

using vorna::hdf::HDF5Error;
using vorna::hdf::HDFFile;
using vorna::hdf::TachometerRow;
using vorna::test::RawFile;

namespace {

constexpr std::int64_t samples = 5000;
constexpr std::int64_t chunk = 1024;  // the last chunk is shorter
constexpr std::int64_t sample_rate = 26367;

// Gives each unit, channel and index its own value so a misplaced sample shows: unit 1, channel 2,
// k 4997 gives 100000 + 20000 + 2498.5 = 122498.5. The largest value, 172499.5, and every half
// step below it are exact in float, so the read-back checks can compare with EXPECT_EQ.
float sample(int unit, int channel, std::int64_t k) {
    return static_cast<float>(unit * 100000 + channel * 10000) + static_cast<float>(k) * 0.5f;
}

const QDateTime file_time(QDate(2024, 3, 5), QTime(14, 7, 33));
// Only unit A's time carries milliseconds, so its stored text shows a fraction while file_time and
// unit B's time have none.
const QDateTime unit_a_time(QDate(2024, 3, 5), QTime(14, 7, 34, 250));
const QDateTime unit_b_time(QDate(2024, 3, 5), QTime(14, 7, 33));

// The first member of each row is what get_tachometer_start_array returns later, so the crank
// starts end at 4999, the last sample index.
const std::vector<TachometerRow> crank_rows = {{10, 5}, {300, 7}, {4999, 1}};
const std::vector<TachometerRow> cam_rows = {{0, 2}, {17, 3}};

// A file written in the order of a collection run: file attributes, each
// unit with its sensors and samples (B before A, to show that listing does
// not follow creation), then the tachometers.
class HdfProductionFile : public ::testing::Test {
protected:
    // Runs once before the suite's tests; everything written here is what every TEST_F later
    // reopens read-only.
    static void SetUpTestSuite() {
        // Held on the heap so the directory outlives single tests; TearDownTestSuite deletes it,
        // which removes the directory and the file.
        dir = new QTemporaryDir;
        // A Cyrillic name, as collection files are named after the train.
        path = vorna::test::temp_path(*dir, "2ТЭ116_0457_20240305_140733.h5");
        HDFFile file = HDFFile::create_file(path);
        file.set_date_time(file_time);
        file.set_number_of_samples(samples);
        file.set_train_type("2ТЭ116");
        file.set_train_serial("0457");
        file.set_mileage(123456.0);
        file.set_working_mode("Холостой ход");
        file.set_load_level(15.5);
        file.set_technical_condition("Исправен");

        // Index 1 first, so unit B's group exists before A's.
        for (int unit : {1, 0}) {
            file.create_unit(unit, std::nullopt, unit == 0 ? unit_a_time : unit_b_time);
            for (int channel = 0; channel < 8; ++channel) {
                file.create_sensor(unit, channel, std::nullopt, sample_rate);
                // Each data set gets its full size of 5000 before any range is written into it.
                file.create_vibration_dataset(unit, channel, samples);
            }
            std::vector<float> values;
            // Writes ranges of 1024 per channel, interleaving channels: r runs 0, 1024, 2048,
            // 3072, 4096, and the last count is min(1024, 5000 − 4096) = 904.
            for (std::int64_t r = 0; r < samples; r += chunk) {
                const std::int64_t count = std::min(chunk, samples - r);
                for (int channel = 0; channel < 8; ++channel) {
                    // One buffer is reused for every channel and range; clear keeps its capacity.
                    values.clear();
                    for (std::int64_t k = r; k < r + count; ++k) {
                        values.push_back(sample(unit, channel, k));
                    }
                    file.get_vibration_dataset(unit, channel)->write_range(r, values);
                }
            }
        }

        // Tachometer index 0 on unit 0, channel 0; Tachometers expects it at
        // /units/A/sensors/1/tachometer with the default name Коленвал 1.
        file.create_tachometer(0, 0, 0, crank_rows, std::nullopt, sample_rate);
        // Index 1 gets no rows, which must still read back as an empty array rather than as
        // absent.
        file.create_tachometer(0, 5, 1, {}, std::nullopt, sample_rate);
        // Snapshots the root's tachometers attribute between stores through a separate read-only
        // open of the same path, so StoringATachometerChangesOnlyItsEntry can compare the lists
        // before and after index 2 is stored.
        entries_before = RawFile(path, RawFile::Mode::ReadOnly).read_texts("/", "tachometers");
        // Unit and sensor given by name: B is unit index 1 and 4 is channel index 3.
        file.create_tachometer("B", "4", 2, cam_rows, QString("Распредвал левый"), sample_rate);
        entries_after = RawFile(path, RawFile::Mode::ReadOnly).read_texts("/", "tachometers");
        // Closes before any test reopens the path read-only.
        file.close();
    }

    static void TearDownTestSuite() { delete dir; }

    // Static so all tests of the suite share the one directory, path and snapshots.
    static inline QTemporaryDir* dir = nullptr;
    static inline std::filesystem::path path;
    static inline QStringList entries_before;
    static inline QStringList entries_after;
};

TEST_F(HdfProductionFile, FileAttributesReadBack) {
    HDFFile file = HDFFile::open_file_read_only(path);
    EXPECT_EQ(file.date_time(), file_time);
    EXPECT_EQ(file.number_of_samples(), samples);
    EXPECT_EQ(file.train_type(), "2ТЭ116");
    EXPECT_EQ(file.train_serial(), "0457");
    EXPECT_EQ(file.mileage(), 123456.0);
    EXPECT_EQ(file.working_mode(), "Холостой ход");
    EXPECT_EQ(file.load_level(), 15.5);
    EXPECT_EQ(file.technical_condition(), "Исправен");

    RawFile raw(path, RawFile::Mode::ReadOnly);
    // type and version are tags every created file carries; FreshFileHoldsNothingButItsTags checks
    // them on an empty file.
    EXPECT_EQ(raw.read_text("/", "type"), "vorna_locomotive");
    EXPECT_EQ(raw.read_text("/", "version"), "1.0");
    // No fraction unless the time has one.
    EXPECT_EQ(raw.read_text("/", "datetime"), "2024-03-05T14:07:33");
    // A fraction is written with six digits: 250 ms becomes .250000.
    EXPECT_EQ(raw.read_text("/units/A", "datetime"), "2024-03-05T14:07:34.250000");
}

TEST_F(HdfProductionFile, UnitsAndSensors) {
    HDFFile file = HDFFile::open_file_read_only(path);
    // Listed in A, B order, not in the creation order B, A.
    EXPECT_EQ(file.available_units(), QStringList({"A", "B"}));
    EXPECT_EQ(file.get_unit_name(0), "A");
    EXPECT_EQ(file.get_unit_name("B"), "B");
    EXPECT_EQ(file.get_unit_datetime(0), unit_a_time);
    EXPECT_EQ(file.get_unit_datetime(1), unit_b_time);
    for (int unit : {0, 1}) {
        for (int channel = 0; channel < 8; ++channel) {
            EXPECT_TRUE(file.has_sensor(unit, channel));
            EXPECT_EQ(file.get_sensor_sample_rate(unit, channel), 26367.0);
        }
    }
    RawFile raw(path, RawFile::Mode::ReadOnly);
    EXPECT_EQ(raw.read_text("/units/B", "type"), "unit");
    // Channel index 7 is stored as sensor 8, and a sensor created without a name is named by that
    // number.
    EXPECT_EQ(raw.read_text("/units/B/sensors/8", "name"), "8");
    EXPECT_EQ(raw.read_text("/units/B/sensors/8", "type"), "sensor");
}

TEST_F(HdfProductionFile, SamplesReadWholeAndByRange) {
    HDFFile file = HDFFile::open_file_read_only(path);
    for (int unit : {0, 1}) {
        for (int channel = 0; channel < 8; ++channel) {
            const std::vector<float> values = file.get_vibration_dataset(unit, channel)->read_all();
            ASSERT_EQ(values.size(), static_cast<std::size_t>(samples));
            for (std::int64_t k = 0; k < samples; ++k) {
                ASSERT_EQ(values[static_cast<std::size_t>(k)], sample(unit, channel, k))
                    << unit << "/" << channel << " at " << k;
            }
        }
    }

    // Unit B, sensor 3 is unit index 1, channel index 2, hence sample(1, 2, ...) below.
    const vorna::hdf::VibrationDataset dataset = *file.get_vibration_dataset("B", "3");
    EXPECT_EQ(dataset.size(), samples);
    struct Range {
        std::int64_t a, b, first, count;
    };
    // Ranges are half-open [a, b) and clipped to the data set: [1023, 1025) spans the boundary
    // between two written ranges, [4995, 6000) yields the 5 samples below 5000, and ranges
    // starting at or past the end, reversed or empty give no values.
    for (const Range& range : {Range{1000, 1010, 1000, 10}, Range{1023, 1025, 1023, 2},
                               Range{4995, 6000, 4995, 5}, Range{5000, 5001, 0, 0},
                               Range{7000, 8000, 0, 0}, Range{10, 5, 0, 0}, Range{0, 0, 0, 0}}) {
        const std::vector<float> values = dataset.read_range(range.a, range.b);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(range.count))
            << "[" << range.a << ", " << range.b << ")";
        for (std::int64_t i = 0; i < range.count; ++i) {
            EXPECT_EQ(values[static_cast<std::size_t>(i)], sample(1, 2, range.first + i));
        }
    }

    // The sentinel -1 marks slots the read does not touch.
    std::array<float, 8> buffer{};
    buffer.fill(-1.0f);
    // Reads at most buffer.size() values from the offset: from 4997 only 4997, 4998 and 4999
    // exist, so 3 are copied.
    EXPECT_EQ(dataset.read_range_into(4997, buffer), 3u);
    EXPECT_EQ(buffer[0], sample(1, 2, 4997));
    EXPECT_EQ(buffer[2], sample(1, 2, 4999));
    EXPECT_EQ(buffer[3], -1.0f);  // left alone past the end
    EXPECT_EQ(dataset.read_range_into(5000, buffer), 0u);
}

TEST_F(HdfProductionFile, Tachometers) {
    HDFFile file = HDFFile::open_file_read_only(path);
    // Only indexes with a stored tachometer are listed; index 3 was never created.
    EXPECT_EQ(file.available_tachometers(), std::vector<int>({0, 1, 2}));

    EXPECT_EQ(file.get_tachometer_start_array(0), std::vector<std::uint32_t>({10, 300, 4999}));
    EXPECT_EQ(file.get_tachometer_start_array(2), std::vector<std::uint32_t>({0, 17}));
    // Without pulses: an empty array, which is not the same as absent.
    const auto empty = file.get_tachometer_start_array(1);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(file.get_tachometer_start_array(3), std::nullopt);

    EXPECT_EQ(file.get_tachometer_dataset(0)->rows(), crank_rows);
    EXPECT_EQ(file.get_tachometer_dataset(2)->size(), 2);
    EXPECT_EQ(file.get_tachometer_dataset(1)->size(), 0);
    EXPECT_FALSE(file.get_tachometer_dataset(3).has_value());

    // Unnamed tachometers 0 and 1 get default names; index 2 keeps the name given at creation.
    EXPECT_EQ(file.get_tachometer_name(0), "Коленвал 1");
    EXPECT_EQ(file.get_tachometer_name(1), "Коленвал 2");
    EXPECT_EQ(file.get_tachometer_name(2), "Распредвал левый");
    EXPECT_EQ(file.get_tachometer_name(3), std::nullopt);
    EXPECT_EQ(file.get_tachometer_path(0), "/units/A/sensors/1/tachometer");
    EXPECT_EQ(file.get_tachometer_path(3), std::nullopt);
    for (int t : {0, 1, 2}) {
        EXPECT_EQ(file.get_tachometer_sample_rate(t), 26367.0);
    }
    EXPECT_EQ(file.get_tachometer_sample_rate(3), std::nullopt);
}

TEST_F(HdfProductionFile, StoringATachometerChangesOnlyItsEntry) {
    // The attribute has four entries here; an unused index keeps an empty string, and storing
    // index 2 fills only slot 2.
    const QStringList before = {"/units/A/sensors/1/tachometer", "/units/A/sensors/6/tachometer",
                                "", ""};
    EXPECT_EQ(entries_before, before);
    QStringList after = before;
    after[2] = "/units/B/sensors/4/tachometer";
    EXPECT_EQ(entries_after, after);
}

TEST(HdfFile, FreshFileHoldsNothingButItsTags) {
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "fresh.h5");
    {
        HDFFile file = HDFFile::create_file(path);
        EXPECT_TRUE(file.available_units().isEmpty());
        EXPECT_TRUE(file.available_tachometers().empty());
        EXPECT_EQ(file.date_time(), std::nullopt);
        EXPECT_EQ(file.number_of_samples(), std::nullopt);
        EXPECT_EQ(file.train_type(), std::nullopt);
        EXPECT_EQ(file.train_serial(), std::nullopt);
        EXPECT_EQ(file.mileage(), std::nullopt);
        EXPECT_EQ(file.working_mode(), std::nullopt);
        EXPECT_EQ(file.load_level(), std::nullopt);
        EXPECT_EQ(file.technical_condition(), std::nullopt);
        EXPECT_FALSE(file.has_unit(0));
        EXPECT_EQ(file.get_unit_name(0), std::nullopt);
        EXPECT_EQ(file.get_unit_datetime(0), std::nullopt);
        EXPECT_FALSE(file.has_sensor(0, 0));
        EXPECT_EQ(file.get_sensor_sample_rate(0, 0), std::nullopt);
        EXPECT_FALSE(file.get_vibration_dataset(0, 0).has_value());
        // Checks all four tachometer slots, matching the four entries of the tachometers
        // attribute.
        for (int t = 0; t < 4; ++t) {
            EXPECT_FALSE(file.get_tachometer_dataset(t).has_value());
            EXPECT_EQ(file.get_tachometer_start_array(t), std::nullopt);
            EXPECT_EQ(file.get_tachometer_name(t), std::nullopt);
            EXPECT_EQ(file.get_tachometer_sample_rate(t), std::nullopt);
        }
    }
    RawFile raw(path, RawFile::Mode::ReadOnly);
    EXPECT_EQ(raw.read_text("/", "type"), "vorna_locomotive");
    EXPECT_EQ(raw.read_text("/", "version"), "1.0");
    // A fresh file already lists four slots, all empty.
    EXPECT_EQ(raw.read_texts("/", "tachometers"), QStringList({"", "", "", ""}));
}

TEST(HdfFile, CreateFileReplacesAnExistingFile) {
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "same.h5");
    {
        HDFFile file = HDFFile::create_file(path);
        file.set_train_type("old");
        file.create_unit(0);
    }
    // Creating on the same path starts empty: the old train type and unit are gone.
    HDFFile file = HDFFile::create_file(path);
    EXPECT_EQ(file.train_type(), std::nullopt);
    EXPECT_TRUE(file.available_units().isEmpty());
}

TEST(HdfFile, AttributesAndNamesCanBeRewritten) {
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "rewrite.h5");
    HDFFile file = HDFFile::create_file(path);
    file.set_train_type("first");
    // An empty text is stored as such and reads back as "", not as absent.
    file.set_train_type("");
    file.set_number_of_samples(1);
    // 2^40 needs more than 32 bits, so the stored count must keep 64.
    file.set_number_of_samples(std::int64_t{1} << 40);
    file.set_mileage(1.0);
    file.set_mileage(0.1);
    file.set_date_time(file_time);
    file.set_date_time(unit_a_time);
    EXPECT_EQ(file.train_type(), "");
    EXPECT_EQ(file.number_of_samples(), std::int64_t{1} << 40);
    EXPECT_EQ(file.mileage(), 0.1);
    EXPECT_EQ(file.date_time(), unit_a_time);

    file.create_unit(0, QString("Левая сторона"));
    file.create_sensor(0, 7, QString("Опора"));
    EXPECT_EQ(file.get_unit_name(0), "Левая сторона");
    // A unit created without a time and a sensor without a rate give no value rather than a
    // default.
    EXPECT_EQ(file.get_unit_datetime(0), std::nullopt);
    EXPECT_EQ(file.get_sensor_sample_rate(0, 7), std::nullopt);
    file.close();
    // Checks the sensor name with raw HDF5 after HDFFile has closed the file.
    EXPECT_EQ(RawFile(path, RawFile::Mode::ReadOnly).read_text("/units/A/sensors/8", "name"),
              "Опора");
}

TEST(HdfFile, DateTimeIsStoredAsIsoText) {
    struct Case {
        QDateTime value;
        const char* text;
    };
    // A zero fraction is omitted, a nonzero millisecond part is written with six digits (6 ms
    // becomes .006000), and a year below 1000 is zero-padded to four digits.
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33)), "2024-03-05T14:07:33"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999)), "2024-12-31T23:59:59.999000"},
        {QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)), "2024-01-02T03:04:05.006000"},
        {QDateTime(QDate(999, 1, 1), QTime(0, 0)), "0999-01-01T00:00:00"},
    };
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "datetime.h5");
    // Creating the file anew each time truncates it, so the raw read sees only this case's text.
    for (const Case& c : cases) {
        {
            HDFFile file = HDFFile::create_file(path);
            file.set_date_time(c.value);
            EXPECT_EQ(file.date_time(), c.value);
        }
        EXPECT_EQ(RawFile(path, RawFile::Mode::ReadOnly).read_text("/", "datetime"), c.text);
    }
}

TEST(HdfFile, DateTimeTextsFromOtherWriters) {
    struct Case {
        const char* text;
        std::optional<QDateTime> value;  // nothing: the getters throw
    };
    const QDate day(2024, 3, 5);
    // Accepted: T or a space between date and time, and a fraction of one to six digits cut to
    // milliseconds, so .123456 gives 123 ms and .5 gives 500 ms. Rejected: a missing time or
    // seconds part, any zone suffix, an empty or seven-digit fraction, impossible dates or hours,
    // stray characters and trailing space.
    const Case cases[] = {
        {"2024-03-05T14:07:33", QDateTime(day, QTime(14, 7, 33))},
        {"2024-03-05T14:07:33.123456", QDateTime(day, QTime(14, 7, 33, 123))},
        {"2024-03-05T14:07:33.5", QDateTime(day, QTime(14, 7, 33, 500))},
        {"2024-03-05 14:07:33", QDateTime(day, QTime(14, 7, 33))},
        {"", std::nullopt},
        {"05.03.2024 14:07:33", std::nullopt},
        {"2024-03-05", std::nullopt},
        {"2024-03-05T14:07", std::nullopt},
        {"2024-03-05T14:07:33Z", std::nullopt},
        {"2024-03-05T14:07:33+03:00", std::nullopt},
        {"2024-03-05T14:07:33.", std::nullopt},
        {"2024-03-05T14:07:33.1234567", std::nullopt},
        {"2024-13-05T14:07:33", std::nullopt},
        {"2024-02-30T14:07:33", std::nullopt},
        {"2024-03-05T24:00:00", std::nullopt},
        {"2024-03-05T14:07:3x", std::nullopt},
        {"2024-03-05T14:07:33 ", std::nullopt},
        {"2024-03-05T14:07:33.12a", std::nullopt},
    };
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "foreign-datetime.h5");
    {
        HDFFile file = HDFFile::create_file(path);
        file.create_unit(0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        {
            // The raw writes sit in their own scope so the read-write handle is closed before
            // HDFFile opens the file.
            RawFile raw(path, RawFile::Mode::ReadWrite);
            raw.write_vlen_text("/", "datetime", c.text);
            raw.write_vlen_text("/units/A", "datetime", c.text);
        }
        HDFFile file = HDFFile::open_file_read_only(path);
        if (c.value) {
            EXPECT_EQ(file.date_time(), c.value);
            EXPECT_EQ(file.get_unit_datetime(0), c.value);
        } else {
            // Text that does not parse is an error, not an absent value.
            EXPECT_THROW(file.date_time(), HDF5Error);
            EXPECT_THROW(file.get_unit_datetime(0), HDF5Error);
        }
    }
}

TEST(HdfFile, CloseIsIdempotentAndMovingTransfersTheFile) {
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "move.h5");
    HDFFile first = HDFFile::create_file(path);
    HDFFile second = std::move(first);
    // The moved-from object no longer holds the file.
    EXPECT_FALSE(first.is_open());
    second.set_train_serial("0457");
    // Move assignment hands the still open file back to first.
    first = std::move(second);
    EXPECT_EQ(first.train_serial(), "0457");

    // A data set handle may outlive the close of its file.
    auto dataset = [&] {
        first.create_unit(0);
        first.create_sensor(0, 0);
        return first.create_vibration_dataset(0, 0, 4);
    }();
    first.close();
    // A second close has no effect and does not throw.
    first.close();
    EXPECT_FALSE(first.is_open());
    const std::array<float, 4> values = {1, 2, 3, 4};
    // Writing and reading through the data set still work after its file object is closed.
    dataset.write_range(0, values);
    EXPECT_EQ(dataset.read_all(), std::vector<float>(values.begin(), values.end()));
    // Getters on a closed file throw.
    EXPECT_THROW(first.train_serial(), HDF5Error);
}

}  // namespace
