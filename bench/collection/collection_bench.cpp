// One whole collection from two simulated boards in fast mode (master and
// slave), as the worker runs it: the time of the reception stage and of the
// saving stage, the saving stage (which ends with the file on the device)
// against writing the same float32 bytes with plain fwrite() followed by
// fsync() in the same run, and the peak resident memory of the collection
// above the idle process. Prints the medians of the rounds.
//
// The saving stage also reads the raw streams back from their temporary
// files; "raw read" times that alone, and "floor ratio" is
// (raw read + write) / write, what the ratio would be if converting and the
// file format cost nothing.
//
//   vorna_collection_bench [--powers 16,21] [--rounds 3] [--dir FOLDER]
//
// FOLDER (default: the temporary folder) receives the data folder; put it on
// the disk whose speed matters.

#include <sim/boardgroup.h>
#include <sim/boardsettings.h>
#include <sim/simulatedboard.h>

#include "benchroot.h"
#include "procstats.h"

#include <vorna/acquisition/datacollectionworker.h>
#include <vorna/acquisition/rawstreamfile.h>
#include <vorna/acquisition/sampleconversion.h>
#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/link/tavrosocket.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vorna::bench::median;
using vorna::bench::reset_peak;
using vorna::bench::status_kib;

using Clock = std::chrono::steady_clock;
using vorna::acquisition::DataCollectionWorker;

double seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

struct Round {
    double reception = 0;
    double saving = 0;
    double write = 0;
    double read_raw = 0;
    double peak_mib = 0;
};

// The other half of the saving stage's input and output: reading the raw
// streams of `boards` boards back from anonymous temporary files in chunks of
// the conversion's size, as the saving stage does. Only the reading is timed.
double read_raw_streams(int boards, int power) {
    const std::size_t chunk_size =
        DataCollectionWorker::packet_size * DataCollectionWorker::read_samples_number;
    const std::size_t stream_size = std::size_t{DataCollectionWorker::packet_size} << power;
    std::vector<std::uint8_t> chunk(chunk_size, 0x5A);
    Clock::duration reading{};
    for (int b = 0; b < boards; ++b) {
        vorna::acquisition::RawStreamFile file;
        for (std::size_t done = 0; done < stream_size; done += chunk_size) {
            file.append(std::span(chunk.data(), std::min(chunk_size, stream_size - done)));
        }
        file.rewind();
        const auto start = Clock::now();
        for (std::size_t done = 0; done < stream_size; done += chunk_size) {
            file.read_exact(std::span(chunk.data(), std::min(chunk_size, stream_size - done)));
        }
        reading += Clock::now() - start;
    }
    return seconds(reading);
}

// Writes every channel of every unit of the stored file, chunk by chunk as
// the worker writes them, to one plain file with fwrite(), then flushes it to
// the device as the worker does; only the writing (open to close) is timed.
double write_same_bytes(const std::filesystem::path& stored, const std::filesystem::path& plain) {
    const vorna::hdf::HDFFile file = vorna::hdf::HDFFile::open_file_read_only(stored);
    const std::int64_t samples = file.number_of_samples().value();
    std::vector<float> chunk(DataCollectionWorker::read_samples_number);
    Clock::duration writing{};
    auto start = Clock::now();
    std::FILE* out = std::fopen(plain.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot open " + plain.string());
    }
    writing += Clock::now() - start;
    for (const QString& unit : file.available_units()) {
        for (int k = 0; k < DataCollectionWorker::number_of_channels; ++k) {
            const auto dataset = file.get_vibration_dataset(unit, k).value();
            for (std::int64_t r = 0; r < samples; r += DataCollectionWorker::read_samples_number) {
                const std::size_t n = dataset.read_range_into(r, chunk);
                start = Clock::now();
                if (std::fwrite(chunk.data(), sizeof(float), n, out) != n) {
                    throw std::runtime_error("fwrite failed");
                }
                writing += Clock::now() - start;
            }
        }
    }
    start = Clock::now();
    if (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0) {
        throw std::runtime_error("flushing " + plain.string() + " failed");
    }
    if (std::fclose(out) != 0) {
        throw std::runtime_error("fclose failed");
    }
    writing += Clock::now() - start;
    return seconds(writing);
}

// `idle_kib`: the resident size of the process before its first collection.
Round collect(const vorna::acquisition::BoardLinks& links, int power, const QString& data_path,
              long idle_kib) {
    reset_peak();

    DataCollectionWorker worker(links, vorna::acquisition::states_of(links), power,
                                {{"train_type", "2ТЭ116"},
                                 {"train_serial", "0457"},
                                 {"mileage", 123456.0},
                                 {"work_mode", "Холостой ход"},
                                 {"load_level", 750.0},
                                 {"technical_condition", "Исправен"}},
                                data_path);
    std::optional<Clock::time_point> reception_start;
    std::optional<Clock::time_point> saving_start;
    std::optional<Clock::time_point> end;
    QObject::connect(&worker, &DataCollectionWorker::collection_progress_text_changed_signal,
                     [&](const QString& text) {
                         if (text == QStringLiteral("Сбор данных")) {
                             reception_start = Clock::now();
                         } else if (text == QStringLiteral("Сохранение данных")) {
                             saving_start = Clock::now();
                         }
                     });
    QObject::connect(&worker, &DataCollectionWorker::collection_complete_signal,
                     [&](bool) { end = Clock::now(); });
    worker.start();
    if (!worker.successful || !reception_start || !saving_start || !end) {
        throw std::runtime_error("the collection failed; see the log");
    }

    Round round;
    round.peak_mib = static_cast<double>(status_kib("VmHWM") - idle_kib) / 1024.0;
    round.reception = seconds(*saving_start - *reception_start);
    round.saving = seconds(*end - *saving_start);
    const std::filesystem::path stored = worker.hdf_file_path->toStdString();
    const std::filesystem::path plain = stored.parent_path() / "plain.bin";
    round.write = write_same_bytes(stored, plain);
    std::filesystem::remove(plain);
    std::filesystem::remove(stored);
    round.read_raw = read_raw_streams(2, power);
    return round;
}

std::vector<int> parse_powers(const std::string& text) {
    std::vector<int> powers;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        powers.push_back(std::stoi(item));
    }
    return powers;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::vector<int> powers = {16, 21};
    int rounds = 3;
    std::optional<std::string> folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--powers") == 0) {
            powers = parse_powers(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            folder = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: %s [--powers 16,21] [--rounds 3] [--dir FOLDER]\n",
                         argv[0]);
            return 2;
        }
    }

    const vorna::bench::BenchRoot bench_root(folder, QStringLiteral("vorna-bench"));
    if (!bench_root.valid()) {
        std::fprintf(stderr, "cannot create a folder for the run\n");
        return 1;
    }
    const std::filesystem::path& save = bench_root.save;
    vorna::config::config_file().set_config_parameters({
        {"savePath", QString::fromStdString(save.string())},
        {"externalDrive", QVariant()},
        {"sampleSize", 21},
        {"masterID", 0},
        {"tachometerPreset", 0},
        {"enabledList", QVariantList{true, true}},
        {"ipList", QVariantList{"127.0.0.1", "127.0.0.1"}},
        {"portList", QVariantList{2125, 2126}},
        {"coefficientsList",
         QVariantList{QVariantList{1, 1, 1, 1, 1, 1, 1, 1}, QVariantList{1, 1, 1, 1, 1, 1, 1, 1}}},
    });

    const auto group = std::make_shared<vorna::sim::BoardGroup>();
    std::vector<std::unique_ptr<vorna::sim::SimulatedBoard>> boards;
    std::vector<std::unique_ptr<vorna::link::TavroSocket>> links;
    for (int index = 0; index < 2; ++index) {
        vorna::sim::BoardSettings settings = vorna::sim::default_board_settings(index);
        settings.fast = true;
        boards.push_back(std::make_unique<vorna::sim::SimulatedBoard>(settings, group));
        boards.back()->start();
        links.push_back(std::make_unique<vorna::link::TavroSocket>(QStringLiteral("127.0.0.1"),
                                                                   boards.back()->port()));
        links.back()->connect();
        links.back()->sync_time();
        links.back()->get_test_information();
        links.back()->get_config();
    }
    const vorna::acquisition::BoardLinks board_links{links[0].get(), links[1].get()};
    const QString data_path = vorna::config::config_file().data_path();

    if (!reset_peak()) {
        std::printf("note: /proc/self/clear_refs refused; peaks carry over between rounds\n");
    }
    const long idle_kib = status_kib("VmRSS");
    std::printf("two boards, fast mode, %d round(s) each; data folder %s\n", rounds,
                data_path.toStdString().c_str());
    std::printf("%4s %9s %12s %10s %14s %7s %12s %12s %14s\n", "N", "raw MiB", "reception s",
                "saving s", "write+fsync s", "ratio", "raw read s", "floor ratio", "peak RSS MiB");
    for (const int power : powers) {
        std::vector<double> reception;
        std::vector<double> saving;
        std::vector<double> plain_write;
        std::vector<double> ratio;
        std::vector<double> read_raw;
        std::vector<double> floor;
        double peak = 0;
        for (int r = 0; r < rounds; ++r) {
            const Round round = collect(board_links, power, data_path, idle_kib);
            reception.push_back(round.reception);
            saving.push_back(round.saving);
            plain_write.push_back(round.write);
            ratio.push_back(round.saving / round.write);
            read_raw.push_back(round.read_raw);
            floor.push_back((round.read_raw + round.write) / round.write);
            peak = std::max(peak, round.peak_mib);
        }
        std::printf("2^%-2d %9.1f %12.3f %10.3f %14.3f %7.2f %12.3f %12.2f %14.1f\n", power,
                    2.0 * 24.0 * static_cast<double>(std::int64_t{1} << power) / (1 << 20),
                    median(reception), median(saving), median(plain_write), median(ratio),
                    median(read_raw), median(floor), peak);
    }
    vorna::log::close_run_log();
    return 0;
}
