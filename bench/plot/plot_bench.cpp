// The plot view's two costs: openFile of a two-side file (every sample of
// 16 channels handed to the UI as doubles) and plotData of one window.
//
//   vorna_plot_bench [--power 21] [--rounds 5] [--windows 50] [--dir FOLDER]

#include <vorna/config/configfile.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/qmlmanagers/plotmanager.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vorna::config::ConfigFile;
using vorna::hdf::HDFFile;
using vorna::managers::PlotManager;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change to the system time during a run cannot stretch or shrink a
// measured interval.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ru_maxrss is the process's high-water mark of resident memory, so it never falls: a later
// reading can only show growth past the highest point reached so far.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Takes its own copy to sort, so the caller's order is kept; for an even count it returns the
// upper of the two middle values, e.g. {0.4, 0.1, 0.3, 0.2} sorts to index 2, giving 0.3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Both sides, the collection run's layout, engine-like signals and one
// pulse per 1000 samples on two tachometers.
void write_file(const std::filesystem::path& path, std::int64_t samples) {
    // Each channel's signal is sin(0.01·k·(channel+1)), so channel 0 repeats about every 628
    // samples and each higher channel runs faster; both sides get the same eight waveforms.
    HDFFile file = HDFFile::create_file(path);
    file.set_number_of_samples(samples);
    // One buffer the size of a whole channel, refilled for each of the 16 channels and written
    // whole from offset 0.
    std::vector<float> values(static_cast<std::size_t>(samples));
    for (int side = 0; side < 2; ++side) {
        file.create_unit(side);
        for (int channel = 0; channel < 8; ++channel) {
            file.create_sensor(side, channel, std::nullopt, ConfigFile::DEFAULT_SAMPLE_RATE);
            for (std::size_t k = 0; k < values.size(); ++k) {
                values[k] =
                    static_cast<float>(std::sin(0.01 * static_cast<double>(k) * (channel + 1)));
            }
            file.create_vibration_dataset(side, channel, samples).write_range(0, values);
        }
    }
    std::vector<vorna::hdf::TachometerRow> rows;
    // Pulses at samples 500, 1500, 2500, …; with 2^21 samples the last start below 2,097,152 is
    // 2,096,500, giving 2,097 rows.
    for (std::int64_t start = 500; start < samples; start += 1000) {
        rows.emplace_back(static_cast<std::uint32_t>(start), 3);
    }
    // The same pulse rows go to a tachometer on each side.
    file.create_tachometer(0, 0, 0, rows, std::nullopt, ConfigFile::DEFAULT_SAMPLE_RATE);
    file.create_tachometer(1, 2, 2, rows, std::nullopt, ConfigFile::DEFAULT_SAMPLE_RATE);
    file.close();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int power = 21;
    int rounds = 5;
    int windows = 50;
    std::string dir;
    std::string file_only;
    // Options are read in pairs; an unknown name is skipped silently, a last option without a
    // value is ignored, and atoi turns a non-number into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--power") == 0) {
            power = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--windows") == 0) {
            windows = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            dir = argv[i + 1];
        } else if (std::strcmp(argv[i], "--file-only") == 0) {
            file_only = argv[i + 1];
        }
    }
    // The window-step benchmark of the real application reads the same file.
    if (!file_only.empty()) {
        write_file(file_only, std::int64_t{1} << power);
        return 0;
    }
    QTemporaryDir temp;
    // QTemporaryDir removes its folder when it goes out of scope at the end of main; a folder
    // given with --dir is used as it is and kept.
    const std::filesystem::path root = dir.empty() ? temp.path().toStdString() : dir;
    std::filesystem::create_directories(root);
    // The application root is set to the bench folder before the PlotManager is constructed, and
    // the page template with its {{ div }} placeholder is placed there.
    ConfigFile::APP_ROOT_PATH = QString::fromStdString(root.string());
    std::ofstream(root / "plot.html")
        << "<html><head><script src=\"plotly.min.js\"></script></head><body>{{ div "
           "}}</body></html>\n";

    const std::int64_t samples = std::int64_t{1} << power;
    const std::filesystem::path path = root / "bench.h5";
    const auto written = Clock::now();
    write_file(path, samples);
    // File size over 2^20 bytes gives MiB.
    std::printf("file: 2 sides x 8 channels x 2^%d samples, %.0f MiB, written in %.2f s\n", power,
                static_cast<double>(std::filesystem::file_size(path)) / (1 << 20),
                seconds_since(written));
    // Taken after the file is written, so the last summary line measures what opening and plotting
    // added above that peak.
    const double rss_before = peak_rss_mib();
    std::printf("peak RSS before openFile: %.0f MiB\n", rss_before);

    PlotManager manager;
    std::int64_t received = 0;
    // The count is reset on each emission, so it holds the last openFile's total; with the
    // defaults that is 16 × 2^21 = 33,554,432 doubles per round.
    QObject::connect(&manager, &PlotManager::fileOpenedInfo,
                     [&](const QVariantMap&, const QVariantList& sides, const QVariantList&, int) {
                         received = 0;
                         for (const QVariant& side : sides) {
                             for (const QVariant& channel : side.toList()) {
                                 received += channel.value<QList<double>>().size();
                             }
                         }
                     });
    std::vector<double> open_times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        manager.openFile(QString::fromStdString(path.string()));
        open_times.push_back(seconds_since(start));
        std::printf("openFile round %d: %.3f s, %lld samples, peak RSS %.0f MiB\n", round + 1,
                    open_times.back(), static_cast<long long>(received), peak_rss_mib());
    }

    // The overview strip's envelope, from the samples openFile has read.
    QVariantList held;
    // Added beside the counting connection, so both run on each emission; the extra openFile below
    // exists only to capture the sides into held.
    QObject::connect(&manager, &PlotManager::fileOpenedInfo,
                     [&](const QVariantMap&, const QVariantList& sides, const QVariantList&, int) {
                         held = sides;
                     });
    manager.openFile(QString::fromStdString(path.string()));
    std::vector<double> overview_times;
    int overview_windows = 0;
    // A fixed five rounds, independent of --rounds.
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        const vorna::managers::PlotOverview overview(held, PlotManager::max_plot_size);
        overview_times.push_back(seconds_since(start));
        // The last round's window count sizes the overview; for example, 1,000 windows give 16 ×
        // 1,000 × 2 × 4 / 1024 = 125 KiB.
        overview_windows = overview.window_count();
    }
    // Two floats per window for each of the 16 channels.
    const double overview_kib = 16.0 * overview_windows * 2 * sizeof(float) / 1024;
    // Drops this benchmark's own reference to the sample lists before the plotData timings.
    held.clear();

    int pages = 0;
    qsizetype page_bytes = 0;
    // page_bytes is overwritten, not summed, so it holds the size of the last page pair only.
    QObject::connect(&manager, &PlotManager::setWebSource,
                     [&](const QString& grid, const QString& pair, const QString&) {
                         ++pages;
                         page_bytes = grid.size() + pair.size();
                     });
    std::vector<double> plot_times;
    // The number of whole windows less one; for example, 2^21 samples in windows of 8,192 give 256
    // windows, so the last is 255.
    const int last_window = static_cast<int>(samples / PlotManager::max_plot_size) - 1;
    for (int i = 0; i < windows; ++i) {
        // Stepping by 7919 modulo the window count jumps around the file instead of walking it in
        // order: with 256 windows, i = 0, 1, 2 give windows 0, 239, 222; the 64-bit product keeps
        // i·7919 from overflowing.
        const int window =
            static_cast<int>((static_cast<std::int64_t>(i) * 7919) % (last_window + 1));
        const auto start = Clock::now();
        manager.plotData(window);
        plot_times.push_back(seconds_since(start));
    }
    // QString holds UTF-16, two bytes per character, hence the factor of 2.
    std::printf("plotData: %d windows, %d emitted, pages %.0f kB together\n", windows, pages,
                static_cast<double>(page_bytes) * 2 / 1024);
    // The first round takes its 256 MiB of doubles fresh from the system;
    // later rounds may reuse what the allocator kept from the one before.
    std::printf(
        "\nopenFile first round %.3f s, median %.3f s (target < 3 s); peak RSS %.0f MiB "
        "(target < 1024 MiB), %.0f MiB above the process before it\n",
        open_times.front(), median(open_times), peak_rss_mib(), peak_rss_mib() - rss_before);
    std::printf("plotData median %.1f ms, max %.1f ms (target < 50 ms)\n",
                median(plot_times) * 1000,
                *std::max_element(plot_times.begin(), plot_times.end()) * 1000);
    std::printf(
        "overview median %.1f ms (target < 100 ms), %d windows, %.0f KiB (target < 1024 KiB)\n",
        median(overview_times) * 1000, overview_windows, overview_kib);
    // Only the HDF file is removed here; a temporary folder goes when temp is destroyed.
    std::filesystem::remove(path);
    return 0;
}
