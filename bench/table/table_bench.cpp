// Filling the stored data table from N measurement files, against h5py
// reading the same eight attributes of the same files. The first fill of a
// round reads every file through the helper process; the second finds every
// file unchanged and reads none.
//
//   vorna_table_bench [COUNT=1000] [ROUNDS=5]

#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/qmlmanagers/datamanager.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vorna::hdf::HDFFile;

constexpr std::int64_t SAMPLES = 1024;

// Reads the same attributes the table reads, timing only the loop over the
// files (interpreter start and imports excluded).
const char* const H5PY_SCRIPT = R"(
import os, sys, time, h5py
folder = sys.argv[1]
keys = ("datetime", "number_of_samples", "train_type", "train_serial", "mileage",
        "working_mode", "load_level", "technical_condition")
start = time.perf_counter()
count = 0
for entry in os.scandir(folder):
    if entry.is_file() and entry.name.endswith(".h5"):
        with h5py.File(entry.path, "r") as f:
            attrs = f.attrs
            values = [attrs.get(k) for k in keys]
        count += 1
print(count, time.perf_counter() - start)
)";

// A file as a collection of 2^10 samples on both boards leaves it, with
// attributes that differ from file to file.
void write_measurement(const std::filesystem::path& path, int index) {
    HDFFile file = HDFFile::create_file(path);
    const QDateTime time =
        QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(static_cast<qint64>(index) * 3607);
    file.set_date_time(time);
    file.set_number_of_samples(SAMPLES);
    file.set_train_type(index % 3 == 0 ? QStringLiteral("ТЭ10") : QStringLiteral("2ТЭ116"));
    file.set_train_serial(QString::number(1000 + index % 17));
    file.set_mileage(100000.0 + index * 12.5);
    file.set_working_mode(QStringLiteral("Холостой"));
    file.set_load_level(300.0 + index % 9 * 50.0);
    file.set_technical_condition(QStringLiteral("Норма"));
    for (int side = 0; side < 2; ++side) {
        file.create_unit(side, std::nullopt, time);
        for (int sensor = 0; sensor < 8; ++sensor) {
            file.create_sensor(side, sensor, std::nullopt, 26367);
            file.create_vibration_dataset(side, sensor, SAMPLES);
        }
    }
    const std::array<vorna::hdf::TachometerRow, 2> pulses = {{{10, 3}, {500, 3}}};
    file.create_tachometer(0, 0, 0, pulses, std::nullopt, 26367);
    file.close();
}

// Gives every file a new modification time, so the process has never read
// it in its present state: the next fill is a first fill again.
void touch_all(const QString& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString())) {
        ::utimensat(AT_FDCWD, entry.path().c_str(), nullptr, 0);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One h5py pass over the folder; its own loop time in seconds, or a negative
// value when it failed.
double h5py_pass(const QString& folder, int expected) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(H5PY_SCRIPT), folder});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "h5py failed: %s\n", python.readAllStandardError().constData());
        return -1.0;
    }
    const QStringList fields = QString::fromUtf8(python.readAllStandardOutput()).split(u' ');
    if (fields.size() != 2 || fields[0].toInt() != expected) {
        std::fprintf(stderr, "h5py read an unexpected number of files\n");
        return -1.0;
    }
    return fields[1].trimmed().toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (count < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: vorna_table_bench [COUNT=1000] [ROUNDS=5]\n");
        return 2;
    }

    QTemporaryDir temp;
    const std::filesystem::path base = temp.path().toStdString();
    setenv("HOME", (base / "home").c_str(), 1);
    vorna::log::open_run_log(base / "logs", QDateTime::currentDateTime());
    std::filesystem::create_directories(base / "root");
    vorna::config::create_settings_objects(base / "root");
    const QString data_path = vorna::config::config_file().data_path();
    std::filesystem::create_directories(data_path.toStdString());

    const auto generation = Clock::now();
    for (int i = 0; i < count; ++i) {
        write_measurement(
            std::filesystem::path(data_path.toStdString()) / ("file_" + std::to_string(i) + ".h5"),
            i);
    }
    std::printf("%d files of 2 x 8 channels x %lld samples written in %.2f s\n", count,
                static_cast<long long>(SAMPLES), seconds_since(generation));

    vorna::managers::DataManager manager;
    // Warm-up: page cache, library start-up, interpreter imports.
    manager.populateTable();
    if (manager.proxy().rowCount() != count || h5py_pass(data_path, count) < 0) {
        std::fprintf(stderr, "the warm-up pass did not read every file\n");
        return 1;
    }

    std::vector<double> first_times;
    std::vector<double> second_times;
    std::vector<double> h5py_times;
    std::printf("%-6s %12s %12s %12s %8s\n", "round", "first (s)", "second (s)", "h5py (s)",
                "ratio");
    for (int round = 1; round <= rounds; ++round) {
        // The table and h5py alternate which goes first.
        double first = 0.0;
        double second = 0.0;
        double h5py = 0.0;
        const auto run_table = [&] {
            touch_all(data_path);
            auto start = Clock::now();
            manager.populateTable();
            first = seconds_since(start);
            start = Clock::now();
            manager.populateTable();
            second = seconds_since(start);
        };
        if (round % 2 == 1) {
            run_table();
            h5py = h5py_pass(data_path, count);
        } else {
            h5py = h5py_pass(data_path, count);
            run_table();
        }
        if (h5py < 0 || manager.proxy().rowCount() != count) {
            return 1;
        }
        first_times.push_back(first);
        second_times.push_back(second);
        h5py_times.push_back(h5py);
        std::printf("%-6d %12.3f %12.3f %12.3f %8.2f\n", round, first, second, h5py, first / h5py);
    }

    const double first = median(first_times);
    const double second = median(second_times);
    const double h5py = median(h5py_times);
    std::printf("\nmedian first populateTable: %.3f s for %d files (target <= 2 s): %s\n", first,
                count, first <= 2.0 ? "met" : "MISSED");
    std::printf("median second populateTable: %.3f s (target <= 0.2 s): %s\n", second,
                second <= 0.2 ? "met" : "MISSED");
    std::printf(
        "per file: first fill %.1f us, h5py %.1f us, ratio first / h5py %.2f "
        "(target <= 1.5): %s\n",
        first / count * 1e6, h5py / count * 1e6, first / h5py,
        first <= 1.5 * h5py ? "met" : "MISSED");
    vorna::log::close_run_log();
    return 0;
}
