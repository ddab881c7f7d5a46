// The analysis of a stored file: analyze_file over a two-board file (levels
// and the Welch spectrum of all 16 channels, shaft speeds), against numpy
// and scipy doing the same work on the same file, and the memory it takes.
//
//   vorna_analysis_bench [--power 21] [--rounds 3] [--dir FOLDER] [--python /usr/bin/python3]

#include "procstats.h"

#include <vorna/analysis/fileanalysis.h>
#include <vorna/common/boardfacts.h>
#include <vorna/hdf/hdffile.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vorna::bench::median;
using vorna::bench::reset_peak;
using vorna::bench::status_kib;
using vorna::hdf::HDFFile;
using Clock = std::chrono::steady_clock;

// The same work with h5py, numpy and scipy: every channel read, its levels
// and its Welch density with the library's parameters, the band velocity.
// Prints "{wall seconds} {cpu seconds} {v_rms of each channel...}", timed
// around the loop only (interpreter start and imports excluded).
const char* const SCIPY_SCRIPT = R"(
import sys, time
import h5py, numpy as np
from scipy import signal
path, block, low, high = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
wall, cpu = time.perf_counter(), time.process_time()
velocities = []
with h5py.File(path, "r") as f:
    for side in ("A", "B"):
        for channel in range(1, 9):
            sensor = f[f"units/{side}/sensors/{channel}"]
            fs = float(sensor.attrs["sample_rate"])
            x = sensor["vibration"][:].astype(np.float64)
            d = x - x.mean()
            variance = np.mean(d * d)
            rms = np.sqrt(variance)
            peak = np.max(np.abs(d))
            crest = peak / rms
            kurtosis = np.mean(d ** 4) / variance ** 2
            length = min(block, len(x))
            freq, density = signal.welch(x, fs, window="hann", nperseg=length,
                                         noverlap=length // 2, nfft=block,
                                         detrend="constant", scaling="density")
            inside = (freq >= low) & (freq <= high)
            df = freq[1] - freq[0]
            velocities.append(1000.0 * np.sqrt(np.sum(density[inside] * df /
                                                      (2 * np.pi * freq[inside]) ** 2)))
print(time.perf_counter() - wall, time.process_time() - cpu, *velocities)
)";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
    // Reads the CPU time of the whole process from CLOCK_PROCESS_CPUTIME_ID, so every thread that
    // analyze_file uses is counted, not only the calling one.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Whole seconds plus nanoseconds scaled by 1e-9; for example, 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both boards as a collection leaves them: on every channel two engine-order
// sines, a gear-mesh sine and noise, and a crankshaft and a camshaft
// tachometer at about 1580 and 790 rpm.
void write_file(const std::filesystem::path& path, std::int64_t samples) {
    const double rate = vorna::board::SAMPLE_RATE;
    HDFFile file = HDFFile::create_file(path);
    file.set_number_of_samples(samples);
    std::vector<float> values(static_cast<std::size_t>(samples));
    // A fixed seed makes every run write the same noise, so runs stay comparable with one another.
    std::mt19937 random(2125);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (int side = 0; side < 2; ++side) {
        file.create_unit(side);
        for (int channel = 0; channel < 8; ++channel) {
            // n numbers the channel across both boards from 0 to 15 and sets each channel apart;
            // for example, board 1, channel 3 gives n = 11, a first amplitude of 1 + 0.2 × 11 =
            // 3.2 and a tone at 600 + 10 × 11 = 710 Hz.
            const double n = side * 8 + channel;
            // Radians per sample per hertz, so w * f * k is the phase of an f Hz sine at sample k.
            const double w = 2 * std::numbers::pi / rate;
            // values is shared by all 16 channels; each channel overwrites all of it before its
            // write_range.
            for (std::size_t k = 0; k < values.size(); ++k) {
                const auto t = static_cast<double>(k);
                // 26.35 Hz is 1581 rpm, the crankshaft speed given above, and 52.7 Hz is its
                // second order, shifted in phase by n.
                values[k] = static_cast<float>((1.0 + 0.2 * n) * std::sin(w * 26.35 * t) +
                                               0.5 * std::sin(w * 52.7 * t + n) +
                                               0.8 * std::sin(w * (600.0 + 10 * n) * t)) +
                            noise(random);
            }
            file.create_sensor(side, channel, std::nullopt, vorna::board::SAMPLE_RATE);
            file.create_vibration_dataset(side, channel, samples).write_range(0, values);
        }
    }
    // Two tachometers are written: board 0, sensor 0 with a pulse every 1000 samples, and board 1,
    // sensor 2 every 2000 samples, which is half the speed.
    for (const auto& [side, sensor, index, period] :
         {std::tuple{0, 0, 0, 1000}, std::tuple{1, 2, 2, 2000}}) {
        std::vector<vorna::hdf::TachometerRow> rows;
        // Pulse positions start at sample 300 and step by the period; with a period of 1000 they
        // are 300, 1300, 2300 and so on, up to the last one below samples.
        for (std::int64_t start = 300; start < samples; start += period) {
            rows.emplace_back(static_cast<std::uint32_t>(start), 3);
        }
        file.create_tachometer(side, sensor, index, rows, std::nullopt, vorna::board::SAMPLE_RATE);
    }
    // The file is closed before any reading starts, so analyze_file and the Python process both
    // open it complete.
    file.close();
}

struct ScipyRound {
    // wall stays at -1 when the Python run fails or prints the wrong number of fields, and main
    // treats that as the failure signal.
    double wall = -1.0;
    double cpu = 0.0;
    std::vector<double> velocities;
};

ScipyRound scipy_pass(const QString& python, const std::filesystem::path& path,
                      const vorna::analysis::Settings& settings) {
    QProcess process;
    // The script is passed with -c, followed by path, block, band_low and band_high, which become
    // sys.argv[1..4] in the order the script unpacks them.
    process.start(python,
                  {QStringLiteral("-c"), QString::fromUtf8(SCIPY_SCRIPT),
                   QString::fromStdString(path.string()), QString::number(settings.block),
                   QString::number(settings.band_low), QString::number(settings.band_high)});
    ScipyRound round;
    // Waits up to 600000 ms, which is ten minutes; a timeout, a crash or a nonzero exit prints the
    // process's stderr and returns wall = -1.
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "scipy failed: %s\n", process.readAllStandardError().constData());
        return round;
    }
    const QStringList fields =
        QString::fromUtf8(process.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
    // Expects wall, cpu and one velocity per channel: 2 + 2 sides × 8 channels = 18 fields.
    if (fields.size() != 2 + 16) {
        std::fprintf(stderr, "scipy printed %lld fields\n", static_cast<long long>(fields.size()));
        return round;
    }
    round.wall = fields[0].toDouble();
    round.cpu = fields[1].toDouble();
    for (qsizetype i = 2; i < fields.size(); ++i) {
        // trimmed() strips the newline that print leaves on the last field.
        round.velocities.push_back(fields[i].trimmed().toDouble());
    }
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int power = 21;
    int rounds = 3;
    std::string dir;
    QString python = QStringLiteral("/usr/bin/python3");
    // Options are read as name-value pairs; an unknown name is skipped together with its value,
    // and a final name with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--power") == 0) {
            power = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            dir = argv[i + 1];
        } else if (std::strcmp(argv[i], "--python") == 0) {
            python = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    // atoi gives 0 for text that is not a number, which fails these checks; powers 10..24 mean
    // 1024 to 16777216 samples per channel.
    if (power < 10 || power > 24 || rounds < 1) {
        std::fprintf(stderr,
                     "usage: vorna_analysis_bench [--power 10..24] [--rounds N] "
                     "[--dir FOLDER] [--python PYTHON]\n");
        return 2;
    }

    // temp lives until main returns, so its folder outlives every read; when --dir is given, its
    // folder is simply left unused.
    QTemporaryDir temp;
    const std::filesystem::path folder = dir.empty() ? temp.path().toStdString() : dir;
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "analysis-bench.h5";
    // For example, the default power of 21 gives 2097152 samples per channel.
    const std::int64_t samples = std::int64_t{1} << power;
    const auto written = Clock::now();
    write_file(path, samples);
    std::printf("file: 2 sides x 8 channels x 2^%d samples, %.0f MiB, written in %.2f s\n", power,
                static_cast<double>(std::filesystem::file_size(path)) / (1 << 20),
                seconds_since(written));

    const vorna::analysis::Settings settings;  // m/s², 10..1000 Hz, block 16384
    const bool peak_reset = reset_peak();
    if (!peak_reset) {
        std::printf("note: /proc/self/clear_refs refused; the peak includes the file writing\n");
    }
    // Resident size taken after the file has been written; every peak below is reported above this
    // value.
    const long idle_kib = status_kib("VmRSS");

    std::vector<double> ours;
    std::vector<double> ours_cpu;
    std::vector<double> theirs;
    std::vector<double> theirs_cpu;
    vorna::analysis::FileLevels levels;
    double largest_difference = 0.0;
    for (int round = 0; round < rounds; ++round) {
        // Each goes first in every other round.
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 runs analyze_file at turn 0 and then scipy, while round 1 runs scipy first,
            // and so on, alternating.
            if ((turn == 0) == (round % 2 == 0)) {
                const double cpu = cpu_seconds();
                const auto start = Clock::now();
                // levels is kept across turns, so the next scipy turn compares against the latest
                // analyze_file result.
                levels = vorna::analysis::analyze_file(path, settings);
                ours.push_back(seconds_since(start));
                ours_cpu.push_back(cpu_seconds() - cpu);
                std::printf(
                    "round %d analyze_file: %.3f s (cpu %.3f s), %zu channels, "
                    "peak RSS above idle %.1f MiB\n",
                    round + 1, ours.back(), ours_cpu.back(), levels.channels.size(),
                    static_cast<double>(status_kib("VmHWM") - idle_kib) / 1024);
            } else {
                const ScipyRound scipy = scipy_pass(python, path, settings);
                if (scipy.wall < 0) {
                    // A failed Python pass ends the whole bench with status 1, and no summary is
                    // printed.
                    return 1;
                }
                theirs.push_back(scipy.wall);
                theirs_cpu.push_back(scipy.cpu);
                std::printf("round %d scipy: %.3f s (cpu %.3f s)\n", round + 1, scipy.wall,
                            scipy.cpu);
                if (!levels.channels.empty()) {
                    for (std::size_t i = 0; i < scipy.velocities.size(); ++i) {
                        // Pairs entry i of levels.channels with the i-th velocity the script
                        // printed, which is side A channels 1..8 followed by side B.
                        const double v = levels.channels[i].levels.v_rms;
                        largest_difference =
                            std::max(largest_difference,
                                     std::abs(v - scipy.velocities[i]) / scipy.velocities[i]);
                    }
                }
            }
        }
    }
    // VmHWM is not reset between rounds, so this is the peak over all of them, measured above
    // idle_kib.
    const double peak_mib = static_cast<double>(status_kib("VmHWM") - idle_kib) / 1024;
    std::printf("v_rms of vorna and scipy agree within %.1e (relative)\n", largest_difference);
    // ours.front() is the first round's time, shown apart from the median; the ratio
    // median(theirs) / median(ours) is how many times slower scipy is, where a ratio of 3 means
    // analyze_file is three times faster.
    std::printf(
        "analysis: analyze_file first %.3f s, median %.3f s (target <= 1.0 s); "
        "scipy median %.3f s, ratio %.1f (target >= 3); cpu median %.3f s vs %.3f s; "
        "peak memory above idle %.0f MiB (target <= 300 MiB)\n",
        ours.front(), median(ours), median(theirs), median(theirs) / median(ours), median(ours_cpu),
        median(theirs_cpu), peak_mib);
    // The data file is removed even when --dir was given; the temporary folder itself is removed
    // by QTemporaryDir when main returns.
    std::filesystem::remove(path);
    return 0;
}
