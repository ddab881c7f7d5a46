/*
 * Checks how HDFFile reads files written directly through RawFile rather than by HDFFile itself.
 * Missing attributes read as std::nullopt or as empty lists. Numbers and fixed-length text in
 * other stored types convert to what the accessors return, and values of the wrong kind or shape
 * throw HDF5Error. Each test writes its file inside a scope, so the RawFile is gone before HDFFile
 * opens the path.
 */
#include "vorna/hdf/hdffile.h"

#include "rawfile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using vorna::hdf::HDF5Error;
using vorna::hdf::HDFFile;
using vorna::hdf::TachometerRow;
using vorna::test::RawFile;

namespace {

// Files written by other tools: groups without any attributes, or values in
// types and shapes this system does not write itself.

TEST(HdfForeignFile, FileWithoutAttributesReadsAsAbsent) {
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "bare.h5");
    {
        RawFile raw(path, RawFile::Mode::Create);
        raw.create_groups("/units/A/sensors/1");
        // Five doubles in a chunked data set, with no attribute anywhere in the file.
        raw.create_dataset_f64("/units/A/sensors/1/vibration", {0.5, 1.5, 2.5, 3.5, 4.5},
                               /*chunked=*/true);
        // Unit B exists without a sensors group.
        raw.create_groups("/units/B");
    }
    // Both open modes must read the bare file the same way.
    for (const bool read_only : {false, true}) {
        HDFFile file = read_only ? HDFFile::open_file_read_only(path) : HDFFile::open_file(path);
        EXPECT_EQ(file.date_time(), std::nullopt);
        EXPECT_EQ(file.number_of_samples(), std::nullopt);
        EXPECT_EQ(file.train_type(), std::nullopt);
        EXPECT_EQ(file.train_serial(), std::nullopt);
        EXPECT_EQ(file.mileage(), std::nullopt);
        EXPECT_EQ(file.working_mode(), std::nullopt);
        EXPECT_EQ(file.load_level(), std::nullopt);
        EXPECT_EQ(file.technical_condition(), std::nullopt);
        // The unit list comes from the group names even though no attribute is present.
        EXPECT_EQ(file.available_units(), QStringList({"A", "B"}));
        EXPECT_EQ(file.get_unit_name(0), std::nullopt);
        EXPECT_EQ(file.get_unit_datetime(0), std::nullopt);
        EXPECT_EQ(file.get_sensor_sample_rate(0, 0), std::nullopt);
        // B has no sensors group at all.
        EXPECT_EQ(file.get_sensor_sample_rate(1, 0), std::nullopt);
        EXPECT_FALSE(file.get_vibration_dataset(1, 0).has_value());
        // Without a tachometers attribute the list is empty, and tachometers 0 to 3 all read as
        // absent.
        EXPECT_TRUE(file.available_tachometers().empty());
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(file.get_tachometer_start_array(t), std::nullopt);
            EXPECT_EQ(file.get_tachometer_name(t), std::nullopt);
        }
        const auto vibration = file.get_vibration_dataset(0, 0);
        ASSERT_TRUE(vibration.has_value());
        // The stored doubles come back as floats. read_range(1, 3) covers [1, 3), which gives
        // elements 1 and 2: 1.5 and 2.5.
        EXPECT_EQ(vibration->read_range(1, 3), std::vector<float>({1.5f, 2.5f}));
    }
}

TEST(HdfForeignFile, NoUnitsGroup) {
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "empty.h5");
    { RawFile raw(path, RawFile::Mode::Create); }
    HDFFile file = HDFFile::open_file(path);
    EXPECT_TRUE(file.available_units().isEmpty());
    EXPECT_FALSE(file.has_unit("A"));
    EXPECT_FALSE(file.get_vibration_dataset(0, 0).has_value());
    // Creating a unit throws when the file has no units group.
    EXPECT_THROW(file.create_unit(0), HDF5Error);
    // Attributes can still be added to a file from another tool.
    file.set_train_type("ЧМЭ3");
    EXPECT_EQ(file.train_type(), "ЧМЭ3");
}

TEST(HdfForeignFile, OtherStoredTypesAreConverted) {
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "types.h5");
    {
        RawFile raw(path, RawFile::Mode::Create);
        // Attributes written as fixed-length text and 32-bit integers, which the getters below
        // convert.
        raw.write_fixed_text("/", "train_type", "TEM2");
        raw.write_fixed_text("/", "datetime", "2023-11-30T08:00:01");
        raw.write_i32("/", "number_of_samples", 1024);
        raw.write_i32("/", "mileage", 77);
        raw.write_f64("/", "load_level", 3.25);
        raw.create_groups("/units/A/sensors/2");
        raw.write_f64("/units/A/sensors/2", "sample_rate", 26367.0);
        raw.create_groups("/units/A/sensors/3");
        raw.write_i32("/units/A/sensors/3", "sample_rate", 1000);
        // An int64 table of 2 rows by 2 columns: (5, 2) and (40, 3).
        raw.create_dataset_i64("/units/A/sensors/2/tachometer", {5, 2, 40, 3}, {2, 2});
        raw.write_fixed_text("/units/A/sensors/2/tachometer", "name", "crank");
        raw.write_i32("/units/A/sensors/2/tachometer", "sample_rate", 26367);
        // Zero rows of two columns.
        raw.create_dataset_i64("/units/A/sensors/3/tachometer", {}, {0, 2});
        // Four fixed-length texts of 40 bytes each. Entries 1 and 2 are empty, so only tachometers
        // 0 and 3 are listed.
        raw.write_fixed_texts(
            "/", "tachometers",
            {"/units/A/sensors/2/tachometer", "", "", "/units/A/sensors/3/tachometer"}, 40);
    }
    HDFFile file = HDFFile::open_file_read_only(path);
    EXPECT_EQ(file.train_type(), "TEM2");
    EXPECT_EQ(file.date_time(), QDateTime(QDate(2023, 11, 30), QTime(8, 0, 1)));
    EXPECT_EQ(file.number_of_samples(), 1024);
    // The int32 mileage 77 reads as the double 77.0.
    EXPECT_EQ(file.mileage(), 77.0);
    EXPECT_EQ(file.load_level(), 3.25);
    // Sensor index i names folder i + 1, so index 1 reads "/units/A/sensors/2". A double rate and
    // an int32 rate both come back as doubles.
    EXPECT_EQ(file.get_sensor_sample_rate(0, 1), 26367.0);
    EXPECT_EQ(file.get_sensor_sample_rate(0, 2), 1000.0);
    EXPECT_EQ(file.available_tachometers(), std::vector<int>({0, 3}));
    EXPECT_EQ(file.get_tachometer_dataset(0)->rows(),
              std::vector<TachometerRow>({{5, 2}, {40, 3}}));
    EXPECT_EQ(file.get_tachometer_name(0), "crank");
    EXPECT_EQ(file.get_tachometer_sample_rate(0), 26367.0);
    // A two-dimensional data set without rows has no pulses either.
    EXPECT_EQ(file.get_tachometer_start_array(3), std::vector<std::uint32_t>());
}

TEST(HdfForeignFile, StoringATachometerWithoutTheListCreatesIt) {
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "nolist.h5");
    {
        RawFile raw(path, RawFile::Mode::Create);
        // Sensor 5 of unit B exists, but the file has no tachometers attribute.
        raw.create_groups("/units/B/sensors/5");
    }
    HDFFile file = HDFFile::open_file(path);
    const std::vector<TachometerRow> rows = {{1, 1}};
    // Unit index 1 is B and sensor index 4 is folder 5; the tachometer is number 3.
    file.create_tachometer(1, 4, 3, rows);
    EXPECT_EQ(file.available_tachometers(), std::vector<int>({3}));
    // No name was passed, yet tachometer 3 reads back as "Распредвал 2".
    EXPECT_EQ(file.get_tachometer_name(3), "Распредвал 2");
    file.close();
    // The list attribute is created with four entries: the path at position 3 and empty strings
    // elsewhere.
    EXPECT_EQ(RawFile(path, RawFile::Mode::ReadOnly).read_texts("/", "tachometers"),
              QStringList({"", "", "", "/units/B/sensors/5/tachometer"}));
}

TEST(HdfForeignFile, ValuesOfTheWrongKindAreErrors) {
    QTemporaryDir dir;
    const auto path = vorna::test::temp_path(dir, "wrong.h5");
    {
        RawFile raw(path, RawFile::Mode::Create);
        // train_type is stored as a number, mileage as variable-length text, and train_serial as
        // an array of two texts.
        raw.write_f64("/", "train_type", 1.0);
        raw.write_vlen_text("/", "mileage", "много");
        raw.write_vlen_texts("/", "train_serial", {"1", "2"});
        raw.create_groups("/units/A/sensors/1");
        // A one-dimensional data set of three values where a two-column table is expected.
        raw.create_dataset_i64("/units/A/sensors/1/tachometer", {1, 2, 3}, {3});
        // The second entry names a group rather than a data set.
        raw.write_vlen_texts("/", "tachometers", {"/units/A/sensors/1/tachometer", "/units/A"});
    }
    HDFFile file = HDFFile::open_file_read_only(path);
    EXPECT_THROW(file.train_type(), HDF5Error);
    EXPECT_THROW(file.mileage(), HDF5Error);
    EXPECT_THROW(file.train_serial(), HDF5Error);
    // Both entries are listed as available on their paths alone, although neither leads to a
    // usable table.
    EXPECT_EQ(file.available_tachometers(), std::vector<int>({0, 1}));
    // Not a (start, size) table; a group, not a data set.
    EXPECT_THROW(file.get_tachometer_start_array(0), HDF5Error);
    EXPECT_THROW(file.get_tachometer_dataset(1), HDF5Error);
    // Index 2 lies past the two-entry list, so it reads as absent rather than throwing.
    EXPECT_FALSE(file.get_tachometer_dataset(2).has_value());
}

}  // namespace
