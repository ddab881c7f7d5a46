/*
 * Helpers for plot manager tests. write_measurement_file builds an HDF measurement file from a
 * FileContents description and fills every vibration channel with sample_value, so a test can
 * compute the expected values instead of reading them back. PlotManagerTest points
 * ConfigFile::APP_ROOT_PATH at a fresh temporary root that holds plot.html, and restores the old
 * value after each test. write_file puts a measurement file in that same root and returns its path
 * as the manager would receive it.
 */
#pragma once

#include "config/fixture.h"

#include <vorna/config/configfile.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/qmlmanagers/plotmanager.h>

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorna::managers::test {

using config::ConfigFile;
using hdf::HDFFile;

// Sample k of channel c of side s: small, exact in float32, and different on
// every channel, so both the values and their least and greatest are known.
inline float sample_value(int side, int channel, std::int64_t k) {
    // The base is side*8+channel+1, and k%7 adds 0 to 3 in steps of 0.5, so a channel spans
    // base-1.5 to base+1.5 once it has seven samples. For example, side 1, channel 2 at k=9 gives
    // 11+1.0-1.5 = 10.5. Every value is a multiple of 0.5, which is why each one is exact.
    return static_cast<float>(side * 8 + channel + 1) + static_cast<float>(k % 7) * 0.5f - 1.5f;
}

struct TachometerContents {
    int index;
    int side;
    int channel;
    std::vector<std::uint32_t> starts;
};

struct FileContents {
    std::vector<int> sides{0, 1};
    std::int64_t samples = 4096;
    std::vector<TachometerContents> tachometers{};
    std::int64_t sample_rate = ConfigFile::DEFAULT_SAMPLE_RATE;
    // When false, the header attributes are left out entirely, giving a file with data but no
    // date, sample count or train fields.
    bool attributes = true;
};

// A measurement file as the collection run writes it.
inline void write_measurement_file(const std::filesystem::path& path,
                                   const FileContents& contents) {
    HDFFile file = HDFFile::create_file(path);
    if (contents.attributes) {
        file.set_date_time(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33)));
        file.set_number_of_samples(contents.samples);
        file.set_train_type(QStringLiteral("ТЭ10"));
        file.set_train_serial(QStringLiteral("1234"));
        file.set_mileage(123456);
        file.set_working_mode(QStringLiteral("Холостой"));
        file.set_load_level(75.5);
        file.set_technical_condition(QStringLiteral("Норма"));
    }
    // One buffer of `samples` floats is refilled and written for each of the eight channels on
    // each side.
    std::vector<float> values(static_cast<std::size_t>(contents.samples));
    for (const int side : contents.sides) {
        file.create_unit(side, std::nullopt, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33)));
        for (int channel = 0; channel < 8; ++channel) {
            file.create_sensor(side, channel, std::nullopt, contents.sample_rate);
            auto dataset = file.create_vibration_dataset(side, channel, contents.samples);
            for (std::int64_t k = 0; k < contents.samples; ++k) {
                values[static_cast<std::size_t>(k)] = sample_value(side, channel, k);
            }
            dataset.write_range(0, values);
        }
    }
    for (const TachometerContents& tachometer : contents.tachometers) {
        std::vector<hdf::TachometerRow> rows;
        for (const std::uint32_t start : tachometer.starts) {
            rows.emplace_back(start, 3);
        }
        file.create_tachometer(tachometer.side, tachometer.channel, tachometer.index, rows,
                               std::nullopt, contents.sample_rate);
    }
    file.close();
}

// A temporary application root with a template, which start-up would have
// named in APP_ROOT_PATH.
class PlotManagerTest : public vorna::testing::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        saved_root_ = ConfigFile::APP_ROOT_PATH;
        // Saved first so that TearDown can put the global back and no later test sees this
        // temporary root.
        ConfigFile::APP_ROOT_PATH = QString::fromStdString(root.string());
        vorna::testing::write_text(root / "plot.html", TEMPLATE);
    }
    void TearDown() override {
        ConfigFile::APP_ROOT_PATH = saved_root_;
        TempRootTest::TearDown();
    }

    QString write_file(const FileContents& contents, const std::string& name = "file.h5") const {
        const std::filesystem::path path = root / name;
        write_measurement_file(path, contents);
        return QString::fromStdString(path.string());
    }

    static inline const std::string TEMPLATE =
        "<html><head><script src=\"plotly.min.js\"></script></head>"
        "<body>{{ div }}</body></html>\n";

private:
    QString saved_root_;
};

}  // namespace vorna::managers::test
