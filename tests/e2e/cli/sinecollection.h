#pragma once

// A one-board collection written by the project's writer: on each of the
// eight channels a 120 Hz sine of a chosen amplitude, so that its levels are
// known before any analysis.

#include <vorna/hdf/hdffile.h>

#include <QDateTime>
#include <QString>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace vorna::cli::test {

struct SineCollection {
    QDateTime time;
    QString train_type;
    QString train_serial;
    std::optional<double> mileage;
    QString mode;
    double load = 0.0;
    std::int64_t samples = 0;
    std::function<double(int channel)> peak;  // the sine's amplitude on each channel
};

inline constexpr double SINE_SAMPLE_RATE = 26367.0;
inline constexpr double SINE_HZ = 120.0;

inline void write_sine_collection(const std::filesystem::path& path, const SineCollection& c) {
    hdf::HDFFile file = hdf::HDFFile::create_file(path);
    file.set_date_time(c.time);
    file.set_number_of_samples(c.samples);
    file.set_train_type(c.train_type);
    file.set_train_serial(c.train_serial);
    if (c.mileage) {
        file.set_mileage(*c.mileage);
    }
    file.set_working_mode(c.mode);
    file.set_load_level(c.load);
    file.create_unit(0, std::nullopt, c.time);
    std::vector<float> values(static_cast<std::size_t>(c.samples));
    for (int channel = 0; channel < 8; ++channel) {
        const double amplitude = c.peak(channel);
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * SINE_HZ *
                                                                double(i) / SINE_SAMPLE_RATE));
        }
        file.create_sensor(0, channel, std::nullopt, SINE_SAMPLE_RATE);
        file.create_vibration_dataset(0, channel, c.samples).write_range(0, values);
    }
    file.close();
}

}  // namespace vorna::cli::test
