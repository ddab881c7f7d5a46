// A report over stored two-board files as the data page makes it: the table
// filled, then DataManager::generateReport until its end is announced. The
// first report of a round finds nothing known about the files (each was
// touched): a helper reads every file, then its levels are computed; the
// second finds every file's levels cached.
//
//   vorna_report_bench [--files 50] [--power 16] [--rounds 3] [--dir FOLDER]
//                      [--copy-report PATH]

#include "support/benchroot.h"
#include "support/procstats.h"

#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/qmlmanagers/datamanager.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vorna::bench::median;
using vorna::hdf::HDFFile;
using vorna::managers::DataManager;

// Used as a double for the sample times, and truncated to 26,367 wherever a sensor or tachometer
// takes an integer rate.
constexpr double SAMPLE_RATE = 26367.0;
constexpr double PI = 3.14159265358979323846;

// Every channel: an engine-order sine whose level differs by channel, side
// and file (so the zones differ too), a 640 Hz sine and Gaussian noise; a
// crankshaft tachometer with a pulse every 1758 samples (15 rev/s).
void write_measurement(const std::filesystem::path& path, int index, std::int64_t samples) {
    HDFFile file = HDFFile::create_file(path);
    // Files are ten minutes apart, e.g. file 3 is stamped 08:30.
    const QDateTime time =
        QDateTime(QDate(2024, 3, 5), QTime(8, 0)).addSecs(static_cast<qint64>(index) * 600);
    file.set_date_time(time);
    file.set_number_of_samples(samples);
    file.set_train_type(QStringLiteral("2ТЭ116"));
    file.set_train_serial(QStringLiteral("0457"));
    file.set_mileage(123456.0);
    file.set_working_mode(QStringLiteral("Холостой"));
    // Cycles through nine levels, 300 to 700 in steps of 50; file 4 gets 500.
    file.set_load_level(300.0 + index % 9 * 50.0);
    file.set_technical_condition(QStringLiteral("Норма"));
    // Seeded by the file index, so each file has its own noise and a rerun writes the same files;
    // one engine feeds all 16 channels in turn.
    std::mt19937 random(static_cast<std::uint32_t>(index) + 1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> values(static_cast<std::size_t>(samples));
    for (int side = 0; side < 2; ++side) {
        file.create_unit(side, std::nullopt, time);
        for (int channel = 0; channel < 8; ++channel) {
            file.create_sensor(side, channel, std::nullopt, static_cast<std::int64_t>(SAMPLE_RATE));
            // Channels 0–3 get 25, 50, 75 and 100 Hz, and channels 4–7 repeat them.
            const double frequency = 25.0 * (1 + channel % 4);
            // For example, channel 2 on side 1 of file 7 has (0.4 + 0.7 + 0.5) × 1.2 = 1.92.
            const double amplitude =
                (0.4 + 0.35 * channel + 0.5 * side) * (1.0 + 0.1 * (index % 5));
            for (std::size_t i = 0; i < values.size(); ++i) {
                const double t = static_cast<double>(i) / SAMPLE_RATE;
                // The two sines are summed in double and cast to float; the noise is then added in
                // float.
                values[i] = static_cast<float>(amplitude * std::sin(2 * PI * frequency * t) +
                                               0.3 * std::sin(2 * PI * 640.0 * t)) +
                            noise(random);
            }
            file.create_vibration_dataset(side, channel, samples).write_range(0, values);
        }
    }
    std::vector<vorna::hdf::TachometerRow> pulses;
    // With 2^16 samples, pulses start at 100, 1858, … up to 65,140, which makes 38 rows.
    for (std::int64_t at = 100; at < samples; at += 1758) {
        pulses.push_back({static_cast<std::uint32_t>(at), 20});
    }
    // A single tachometer, written on side 0.
    file.create_tachometer(0, 3, 0, pulses, std::nullopt, static_cast<std::int64_t>(SAMPLE_RATE));
    file.close();
}

// Null times set both access and modification time to now, for every entry in the folder; the
// call's result is not checked.
void touch_all(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ::utimensat(AT_FDCWD, entry.path().c_str(), nullptr, 0);
    }
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One report to its end; its time in seconds, or a negative value when it
// was not written.
double timed_report(DataManager& manager) {
    // The result is written by the reportGenerated handler, so a report that ends without that
    // signal returns -1.
    bool generated = false;
    QEventLoop loop;
    const auto done =
        QObject::connect(&manager, &DataManager::reportGenerated, [&] { generated = true; });
    const auto ended =
        QObject::connect(&manager, &DataManager::reportBusyChanged, &loop, &QEventLoop::quit);
    const auto start = Clock::now();
    manager.generateReport();
    // If the report finishes inside generateReport, the busy flag is already down and the loop is
    // skipped, since a quit sent before exec would not end a later exec; otherwise the next busy
    // change ends the wait.
    if (manager.reportBusy()) {
        loop.exec();
    }
    const double seconds = seconds_since(start);
    // Both connections are removed so the next call does not add handlers on top of these.
    QObject::disconnect(done);
    QObject::disconnect(ended);
    return generated ? seconds : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int files = 50;
    int power = 16;
    int rounds = 3;
    std::optional<std::string> dir;
    std::optional<std::string> copy_report;
    // Options come in pairs; an unknown name exits with 2, and a trailing name without a value is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files") {
            files = std::atoi(argv[i + 1]);
        } else if (option == "--power") {
            power = std::atoi(argv[i + 1]);
        } else if (option == "--rounds") {
            rounds = std::atoi(argv[i + 1]);
        } else if (option == "--dir") {
            dir = argv[i + 1];
        } else if (option == "--copy-report") {
            copy_report = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    // power is held to 10..22, i.e. 1,024 to 4,194,304 samples per channel.
    if (files < 1 || power < 10 || power > 22 || rounds < 1) {
        std::fprintf(stderr,
                     "usage: vorna_report_bench [--files 50] [--power 16] [--rounds 3] "
                     "[--dir FOLDER] [--copy-report PATH]\n");
        return 2;
    }

    vorna::bench::BenchRoot root(dir, QStringLiteral("report-bench"));
    if (!root.valid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // The protocol's header as a depot fills it in, so that a copied report
    // reads like a real one.
    {
        // Written into the root before the settings objects are created from that same root.
        std::ofstream toml(root.root / "report.toml");
        toml << "company_name = \"Эксплуатационное локомотивное депо Вологда\"\n"
                "company_city = \"г. Вологда\"\n"
                "user_name = \"Иванов И. И.\"\n"
                "device_name = \"Ворна\"\n"
                "device_serial = \"0042\"\n";
    }
    vorna::config::create_settings_objects(root.root);
    const std::filesystem::path data = vorna::config::config_file().data_path().toStdString();
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(vorna::config::config_file().reports_path().toStdString());

    const std::int64_t samples = std::int64_t{1} << power;
    const auto generation = Clock::now();
    for (int i = 0; i < files; ++i) {
        write_measurement(data / ("file_" + std::to_string(i) + ".h5"), i, samples);
    }
    std::printf("%d files of 2 x 8 channels x 2^%d samples written in %.2f s\n", files, power,
                seconds_since(generation));

    DataManager manager;
    std::vector<double> first_times;
    std::vector<double> second_times;
    std::printf("%-6s %12s %12s\n", "round", "first (s)", "second (s)");
    // Each round first touches every file and refills the table; a count other than --files, e.g.
    // from other files in the data folder, stops the run.
    for (int round = 1; round <= rounds; ++round) {
        touch_all(data);
        manager.populateTable();
        if (manager.proxy().rowCount() != files) {
            std::fprintf(stderr, "the table lists %d files\n", manager.proxy().rowCount());
            return 1;
        }
        const double first = timed_report(manager);
        const double second = timed_report(manager);
        // A negative time from either report means it was not written.
        if (first < 0 || second < 0) {
            std::fprintf(stderr, "the report was not written (see the run log in %s)\n",
                         root.root.c_str());
            return 1;
        }
        first_times.push_back(first);
        second_times.push_back(second);
        std::printf("%-6d %12.3f %12.3f\n", round, first, second);
    }
    const double first = median(first_times);
    std::printf(
        "\nreport: %d files, first median %.3f s (target <= 10 s): %s; cached median %.3f s\n",
        files, first, first <= 10.0 ? "met" : "MISSED", median(second_times));

    // QFile::copy does not overwrite an existing file, hence the removal first; the copy is of the
    // last round's second report.
    if (copy_report) {
        QFile::remove(QString::fromStdString(*copy_report));
        if (!QFile::copy(manager.last_report_path(), QString::fromStdString(*copy_report))) {
            std::fprintf(stderr, "cannot copy the report to %s\n", copy_report->c_str());
            return 1;
        }
    }
    return 0;
}
