/*
 * Writes one planned collection as a measurement file: metadata from the plan, then for each board
 * side simulated raw packets converted to per-channel float samples, plus pulse rows for the
 * enabled tachometers of that side. The file is written under a partial name and renamed only once
 * complete. On any exception the partial file is removed and the exception rethrown, so a
 * half-written file never holds the collection name. One raw buffer is reused for each side: it is
 * converted to vibration data and then read again for tachometer pulses before the next side
 * overwrites it.
 */
#include "collectionfile.h"

#include <sim/boardsettings.h>
#include <sim/signalgenerator.h>
#include <vorna/acquisition/measurementname.h>
#include <vorna/acquisition/pulseextractor.h>
#include <vorna/acquisition/sampleconversion.h>
#include <vorna/config/tachometerspresetsfile.h>
#include <vorna/hdf/hdffile.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorna::demo {

namespace {

void write_file(const std::filesystem::path& path, const PlannedCollection& collection,
                std::size_t samples) {
    hdf::HDFFile file = hdf::HDFFile::create_file(path);
    file.set_date_time(collection.time);
    file.set_number_of_samples(static_cast<std::int64_t>(samples));
    file.set_train_type(collection.train_type);
    file.set_train_serial(collection.train_serial);
    file.set_mileage(collection.mileage);
    file.set_working_mode(collection.working_mode);
    file.set_load_level(collection.load_level);
    file.set_technical_condition(collection.technical_condition);

    const std::vector<config::TachometerEntry> tachometers =
        config::TachometersPresetsFile::default_preset().tachometers;
    // One packet per sample, refilled for each side.
    std::vector<std::uint8_t> raw(samples * sim::SignalGenerator::PACKET_SIZE);
    // One flat buffer cut into per-channel slices: with 1024 samples, channel k starts at k *
    // 1024.
    std::vector<float> values(samples * board::CHANNELS);
    std::array<float*, board::CHANNELS> channel_values{};
    for (int k = 0; k < board::CHANNELS; ++k) {
        channel_values[k] = values.data() + samples * static_cast<std::size_t>(k);
    }
    for (int side = 0; side < board::SIDE_COUNT; ++side) {
        // The simulated board of this side, with its markers where the
        // default preset expects them, at this collection's speed and levels.
        sim::SignalSettings signal = sim::default_board_settings(side).signal;
        signal.rpm = collection.rpm;
        // Sides 0 and 1 get distinct seeds, while every collection of a locomotive shares the same
        // pair through engine_seed.
        signal.seed = 2 * collection.engine_seed + static_cast<std::uint64_t>(side);
        signal.velocity = collection.velocity[side];
        sim::SignalGenerator(signal).generate(raw);

        std::array<double, board::CHANNELS> gain{};
        std::array<double, board::CHANNELS> coefficient{};
        gain.fill(1.0);
        coefficient.fill(signal.coefficient);
        // Gain 1 with the simulated board's coefficient on every channel.
        acquisition::convert_packets(raw.data(), samples, gain, coefficient, channel_values);

        file.create_unit(side, std::nullopt, collection.time);
        for (int k = 0; k < board::CHANNELS; ++k) {
            file.create_sensor(side, k, std::nullopt, board::SAMPLE_RATE);
            file.create_vibration_dataset(side, k, static_cast<std::int64_t>(samples))
                .write_range(0, std::span<const float>(channel_values[k], samples));
        }
        // The preset index t is stored with each tachometer, so entries skipped for another side
        // or disabled leave gaps in the numbering.
        for (std::size_t t = 0; t < tachometers.size(); ++t) {
            const config::TachometerEntry& entry = tachometers[t];
            if (!entry.enabled || entry.side != side) {
                continue;
            }
            acquisition::PulseExtractor pulses;
            // Pulses come from this side's raw packets, which must be read before the next side
            // regenerates them.
            pulses.feed_packets(raw.data(), samples, entry.sensor, 0);
            pulses.finish(static_cast<std::uint32_t>(samples));
            file.create_tachometer(side, entry.sensor, static_cast<int>(t), pulses.rows(),
                                   std::nullopt, board::SAMPLE_RATE);
        }
    }
    file.close();
}

}  // namespace

std::filesystem::path write_collection(const std::filesystem::path& folder,
                                       const PlannedCollection& collection, int samples_power) {
    // For example, a power of 15 gives 32768 samples per channel.
    const std::size_t samples = std::size_t{1} << samples_power;
    const QString name = acquisition::measurement_file_name(
        collection.train_type, collection.train_serial, collection.time, false);
    const std::filesystem::path target = folder / name.toStdString();
    const std::filesystem::path partial =
        folder / acquisition::partial_file_name(name).toStdString();

    try {
        write_file(partial, collection, samples);
        // The rename follows write_file, whose last step closes the file.
        std::filesystem::rename(partial, target);
    } catch (...) {
        // The error_code overload keeps remove from throwing inside the handler, so the original
        // exception is what propagates.
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw;
    }
    return target;
}

}  // namespace vorna::demo
