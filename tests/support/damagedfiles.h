/*
 * Makes test inputs for measurement-file reading: write_two_board_file writes a complete synthetic
 * file of two sides with eight channels each plus tachometer pulses, and damaged_copies reads any
 * file whole and writes corrupted variants of it. The damage depends only on the source bytes, the
 * count and the seed, so a failing copy can be rebuilt exactly.
 */
#pragma once

#include <vorna/hdf/hdffile.h>

#include <QDateTime>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vorna::test_support {

// A measurement file as a two-board collection writes it: every channel of
// both sides with 2^power samples, and tachometer pulses on two channels.
inline void write_two_board_file(const std::filesystem::path& path, int power) {
    // power must stay below 63 for the shift; for example, power 12 gives 4096 samples per
    // channel.
    const std::int64_t samples = std::int64_t{1} << power;
    hdf::HDFFile file = hdf::HDFFile::create_file(path);
    const QDateTime time(QDate(2024, 3, 5), QTime(14, 7, 33));
    file.set_date_time(time);
    file.set_number_of_samples(samples);
    file.set_train_type(QStringLiteral("ТЭ10М"));
    file.set_train_serial(QStringLiteral("1234"));
    file.set_mileage(12345.6);
    file.set_working_mode(QStringLiteral("Холостой"));
    file.set_load_level(75.0);
    file.set_technical_condition(QStringLiteral("Норма"));
    std::vector<float> values(static_cast<std::size_t>(samples));
    for (int side = 0; side < 2; ++side) {
        file.create_unit(side, std::nullopt, time);
        for (int channel = 0; channel < 8; ++channel) {
            file.create_sensor(side, channel, std::nullopt, 26367);
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Channel c holds sin(0.01·i·(c+1)), so each channel of a side has its own
                // frequency, and both sides hold the same waves.
                values[i] = static_cast<float>(std::sin(0.01 * double(i) * (channel + 1)));
            }
            file.create_vibration_dataset(side, channel, samples).write_range(0, values);
        }
    }
    std::vector<hdf::TachometerRow> pulses;
    // One pulse every 1758 samples from sample 100; with 4096 samples that gives pulses at 100,
    // 1858 and 3616.
    for (std::uint32_t at = 100; at < samples; at += 1758) {
        pulses.emplace_back(at, 20);
    }
    file.create_tachometer(0, 3, 0, pulses, std::nullopt, 26367);
    file.create_tachometer(1, 3, 2, pulses, std::nullopt, 26367);
    file.close();
}

// `count` damaged copies of `source` in `folder`, made the same way for the
// same seed: a few bytes overwritten in the first or the last 64 KiB, or the
// file cut short. Named "damaged-{k}.h5".
inline std::vector<std::filesystem::path> damaged_copies(const std::filesystem::path& source,
                                                         const std::filesystem::path& folder,
                                                         int count, std::uint32_t seed) {
    std::ifstream in(source, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    const std::size_t size = original.size();
    const std::size_t zone = std::min<std::size_t>(size, 64 * 1024);
    std::mt19937 random(seed);
    // One engine is shared by every draw of every copy, so each copy's damage depends on the seed
    // and on all the copies made before it.
    const auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    std::vector<std::filesystem::path> paths;
    for (int k = 0; k < count; ++k) {
        std::string bytes = original;
        // k % 3 picks the damage: 0 overwrites in the head zone, 1 in the tail zone, 2 truncates;
        // for example, k = 4 damages the tail.
        switch (k % 3) {
            case 0:
            case 1: {
                // When the file is under 64 KiB, zone equals size and both bases are 0, so head
                // and tail damage both range over the whole file.
                const std::size_t base = k % 3 == 0 ? 0 : size - zone;
                const std::size_t runs = 1 + below(4);
                for (std::size_t r = 0; r < runs; ++r) {
                    const std::size_t at = base + below(zone);
                    // The run is clipped so it never writes past the end of the file.
                    const std::size_t length = std::min<std::size_t>(1 + below(8), size - at);
                    for (std::size_t i = 0; i < length; ++i) {
                        bytes[at + i] = static_cast<char>(below(256));
                    }
                }
                break;
            }
            default:
                // The new length is below the original size, so at least one byte is always cut,
                // and the result may be empty.
                bytes.resize(below(size));
        }
        const std::filesystem::path path = folder / ("damaged-" + std::to_string(k) + ".h5");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        paths.push_back(path);
    }
    return paths;
}

}  // namespace vorna::test_support
