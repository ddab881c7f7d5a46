// The catalogue's three figures, each against its limit in the same run:
//
// 1. Cataloguing COLD two-board files of 2^16 samples from nothing, against
//    the analysis of the same files alone (limit 1.2×). Both run over the
//    same files with a warm page cache; the cataloguing also reads every
//    summary and every whole file through the helper and writes the records.
// 2. An update over MANY unchanged catalogued files (limit 1 s).
// 3. The data table's first fill over the same MANY files, taking their
//    attributes from the catalogue (limit 0.5 s).
//
//   vorna_catalog_bench [COLD=1000] [MANY=10000] [FOLDER]
//
// The MANY files are hard links of one small file: only names and states
// matter to figures 2 and 3, and every record is written as the cataloguing
// would write it.

#include "support/benchroot.h"

#include <vorna/analysis/fileanalysis.h>
#include <vorna/catalog/catalog.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/store/catalogrecord.h>
#include <vorna/store/catalogscan.h>
#include <vorna/store/datafolder.h>

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A two-board collection of 2^power samples: engine-like tones at a few mm/s
// and crankshaft pulses.
void write_measurement(const fs::path& path, int index, int power) {
    const std::int64_t samples = std::int64_t{1} << power;
    vorna::hdf::HDFFile file = vorna::hdf::HDFFile::create_file(path);
    const QDateTime time = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(index * 3607LL);
    file.set_date_time(time);
    file.set_number_of_samples(samples);
    file.set_train_type(QStringLiteral("ТЭ10М"));
    file.set_train_serial(QString::number(1000 + index % 7));
    file.set_mileage(100000.0 + index * 12.5);
    file.set_working_mode(QStringLiteral("Холостой ход"));
    file.set_load_level(0.0);
    file.set_technical_condition(QStringLiteral("Норма"));
    std::vector<float> values(static_cast<std::size_t>(samples));
    const double rate = 26367.0;
    const double shaft_hz = 850.0 / 60.0;
    for (int side = 0; side < 2; ++side) {
        file.create_unit(side, std::nullopt, time);
        for (int channel = 0; channel < 8; ++channel) {
            file.create_sensor(side, channel, std::nullopt, rate);
            for (std::size_t i = 0; i < values.size(); ++i) {
                const double t = static_cast<double>(i) / rate;
                values[i] =
                    static_cast<float>(0.8 * std::sin(2 * M_PI * shaft_hz * 2 * t + channel) +
                                       0.3 * std::sin(2 * M_PI * shaft_hz * 7.5 * t) +
                                       0.05 * std::sin(2 * M_PI * 1234.5 * t + index));
            }
            file.create_vibration_dataset(side, channel, samples).write_range(0, values);
        }
    }
    std::vector<vorna::hdf::TachometerRow> pulses;
    for (double at = 100; at < static_cast<double>(samples); at += rate / shaft_hz) {
        pulses.emplace_back(static_cast<std::uint32_t>(at), 20);
    }
    file.create_tachometer(0, 0, 0, pulses, std::nullopt, rate);
    file.close();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int cold = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int many = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int rounds = 3;
    const std::optional<std::string> folder =
        argc > 3 ? std::optional<std::string>(argv[3]) : std::nullopt;
    vorna::bench::BenchRoot bench_root(folder, QStringLiteral("catalog-bench"));
    if (!bench_root.valid() || cold < 1 || many < 1) {
        std::fprintf(stderr, "usage: vorna_catalog_bench [COLD] [MANY] [FOLDER]\n");
        return 2;
    }
    const vorna::analysis::Settings settings;

    // 1. Cold cataloguing against the analysis alone.
    const fs::path cold_folder = bench_root.save / "cold";
    fs::create_directories(cold_folder);
    for (int i = 0; i < cold; ++i) {
        write_measurement(cold_folder / ("f" + std::to_string(i) + ".h5"), i, 16);
    }
    std::vector<fs::path> cold_files;
    for (const auto& entry : fs::directory_iterator(cold_folder)) {
        cold_files.push_back(entry.path());
    }
    // Warm the page cache for both.
    for (const fs::path& path : cold_files) {
        vorna::analysis::analyze_file(path, settings);
    }
    // Rounds alternate so that both see the same machine; each catalogue
    // starts from nothing and each round's files are in a state the helper
    // has not seen.
    std::vector<double> analysis_rounds;
    std::vector<double> catalogue_rounds;
    vorna::store::CatalogCounts first;
    for (int round = 0; round < rounds; ++round) {
        for (const fs::path& path : cold_files) {
            fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
        }
        auto start = Clock::now();
        for (const fs::path& path : cold_files) {
            vorna::analysis::analyze_file(path, settings);
        }
        analysis_rounds.push_back(seconds_since(start));

        const fs::path catalog_root = bench_root.root / ("cold-" + std::to_string(round));
        fs::create_directories(catalog_root);
        std::unique_ptr<vorna::catalog::Catalog> catalog = vorna::store::open_catalog(catalog_root);
        vorna::probe::IsolatedReader reader;
        start = Clock::now();
        first = vorna::store::update_catalog(*catalog, QString::fromStdString(cold_folder.string()),
                                             settings, reader);
        catalogue_rounds.push_back(seconds_since(start));
    }
    const double analysis_seconds = median(analysis_rounds);
    const double catalogue_seconds = median(catalogue_rounds);
    std::printf(
        "catalog cold: %d files (%d damaged), median of %d: catalogue %.2f s, analysis alone "
        "%.2f s, ratio %.2f (limit 1.2)\n",
        first.added, first.damaged, rounds, catalogue_seconds, analysis_seconds,
        catalogue_seconds / analysis_seconds);

    // The helper's part alone, over the same files in a state it has not seen.
    for (const fs::path& path : cold_files) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
    }
    vorna::probe::IsolatedReader helper_only;
    auto start = Clock::now();
    for (const fs::path& path : cold_files) {
        helper_only.summary(QString::fromStdString(path.string()));
    }
    const double summary_seconds = seconds_since(start);
    start = Clock::now();
    for (const fs::path& path : cold_files) {
        helper_only.verify(QString::fromStdString(path.string()));
    }
    const double verify_seconds = seconds_since(start);
    std::printf("catalog helper: summaries %.2f s, whole-file reads %.2f s\n", summary_seconds,
                verify_seconds);
    fs::remove_all(cold_folder);

    // 2 and 3. Many unchanged files.
    const fs::path many_folder = bench_root.save / "Данные";
    const fs::path one = bench_root.save / "one.h5";
    write_measurement(one, 0, 10);
    fs::create_directories(bench_root.root / "scratch");
    fs::create_directories(bench_root.root / "many");
    vorna::catalog::FileRecord model;
    {
        vorna::probe::IsolatedReader model_reader;
        std::unique_ptr<vorna::catalog::Catalog> scratch =
            vorna::store::open_catalog(bench_root.root / "scratch");
        model = vorna::store::catalogue_file(*scratch, QString::fromStdString(one.string()),
                                             settings, model_reader);
    }
    std::unique_ptr<vorna::catalog::Catalog> catalog =
        vorna::store::open_catalog(bench_root.root / "many");
    vorna::probe::IsolatedReader reader;
    for (int i = 0; i < many; ++i) {
        const fs::path link = many_folder / ("m" + std::to_string(i) + ".h5");
        fs::create_hard_link(one, link);
    }
    // Links change the shared inode's change time, not its state: records
    // are written once all links exist.
    auto start_puts = Clock::now();
    for (int i = 0; i < many; ++i) {
        const fs::path link = many_folder / ("m" + std::to_string(i) + ".h5");
        model.path = QString::fromStdString(link.string());
        model.state = *vorna::catalog::FileState::of(link);
        catalog->put(model);
    }
    std::printf("catalog records: %d written one transaction each in %.2f s\n", many,
                seconds_since(start_puts));
    const QString many_path = QString::fromStdString(many_folder.string());
    start = Clock::now();
    const vorna::store::CatalogCounts rescan =
        vorna::store::update_catalog(*catalog, many_path, settings, reader);
    const double rescan_seconds = seconds_since(start);
    std::printf("catalog rescan: %d unchanged files, %d read again, %.3f s (limit 1 s)\n",
                rescan.files, rescan.added + rescan.updated, rescan_seconds);

    start = Clock::now();
    const vorna::store::FolderListing listing =
        vorna::store::list_data_folder(many_path, reader, catalog.get());
    const double fill_seconds = seconds_since(start);
    std::printf(
        "catalog table fill: %lld rows, %lld error files, helpers started %d, %.3f s "
        "(limit 0.5 s)\n",
        static_cast<long long>(listing.records.size()),
        static_cast<long long>(listing.error_paths.size()), reader.helpers_started(), fill_seconds);
    return 0;
}
