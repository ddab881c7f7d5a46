// A long session in one process, driven through the handler as the UI drives
// it: COLLECTIONS collections of 2^10 samples from two simulated boards in
// fast mode, then tachometer monitoring for as many samples as MINUTES of
// real time would carry (the boards stream as fast as the sockets take it).
// Prints the resident size and the open descriptors along the way; a leak
// shows as RSS growing between collection 20 and the last, or as descriptors
// that are not flat.
//
//   vorna_soak_bench [--collections 200] [--minutes 30] [--dir FOLDER]

#include <sim/boardgroup.h>
#include <sim/boardsettings.h>
#include <sim/simulatedboard.h>

#include "benchroot.h"

#include <vorna/acquisition/tachometersworker.h>
#include <vorna/acquisition/tavrohandler.h>
#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vorna::acquisition::TachometersWorker;
using vorna::acquisition::TavroHandler;

// 2^10 = 1,024 samples per collection; the same power is also written to the config as sampleSize.
constexpr int COLLECTION_POWER = 10;
// Also the lowest collection count the parser accepts, so the baseline point always exists.
constexpr int BASELINE_COLLECTION = 20;

double seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// VmRSS of /proc/self/status in KiB.
long rss_kib() {
    // VmRSS is the current resident size, so unlike a peak it can fall; "VmRSS:" is six
    // characters, so strtol starts after it, skips the spaces and stops at " kB".
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    throw std::runtime_error("no VmRSS in /proc/self/status");
}

// What each open descriptor refers to, by number; the one the listing itself
// holds open is left out.
std::map<int, std::string> descriptor_map() {
    // A descriptor whose link cannot be read, e.g. one closed between the listing and the read, is
    // skipped through the error code rather than thrown.
    std::map<int, std::string> targets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error) {
            targets[std::stoi(entry.path().filename().string())] = target.string();
        }
    }
    return targets;
}

int open_descriptors() {
    return static_cast<int>(descriptor_map().size());
}

// Descriptors open now that were not open (or referred elsewhere) in `before`.
void print_new_descriptors(const std::map<int, std::string>& before) {
    // Reports numbers that are new or now point elsewhere; descriptors closed since the snapshot
    // are not shown.
    for (const auto& [fd, target] : descriptor_map()) {
        const auto it = before.find(fd);
        if (it == before.end() || it->second != target) {
            std::printf("  new descriptor %d -> %s\n", fd, target.c_str());
        }
    }
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

void print_point(const char* what, long rss, int fds) {
    std::printf("%-28s RSS %8.1f MiB   descriptors %4d\n", what, mib(rss), fds);
    // Flushed so each point appears at once when output goes to a pipe or file during a long run.
    std::fflush(stdout);
}

// Runs deleteLater() of the finished runs' threads and workers, as the UI's
// event loop would between runs.
void settle() {
    // Deferred deletions are dispatched explicitly before the remaining posted events; without
    // this, objects from finished runs would stay alive and show as RSS and descriptor growth.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Waits on a local loop for the completion signal, then deletes the written file so a long run
// does not fill the disk.
void collect(TavroHandler& handler, const QString& data_path) {
    QEventLoop loop;
    std::optional<bool> with_error;
    const auto connection = QObject::connect(&handler, &TavroHandler::collection_complete_signal,
                                             &loop, [&](bool error) {
                                                 with_error = error;
                                                 loop.quit();
                                             });
    handler.collect_data(COLLECTION_POWER,
                         {{"train_type", "2ТЭ116"},
                          {"train_serial", "0457"},
                          {"mileage", 123456.0},
                          {"work_mode", "Холостой ход"},
                          {"load_level", 750.0},
                          {"technical_condition", "Исправен"}},
                         data_path);
    // A signal sent inside collect_data has already set with_error, and a quit before exec would
    // not stop a later exec, so the loop is run only when nothing has arrived yet.
    if (!with_error) {
        loop.exec();
    }
    QObject::disconnect(connection);
    // Any of three outcomes fails the soak: no completion signal, a reported error, or no file
    // path recorded.
    if (!with_error || *with_error || !handler.last_collection_file) {
        throw std::runtime_error("a collection failed; see the log");
    }
    std::filesystem::remove(handler.last_collection_file->toStdString());
    settle();
}

// Each monitoring block starts one thread owned by the handler; counting the
// handler's new children counts the blocks without reaching into it.
class BlockCounter : public QObject {
public:
    // The filter stays installed until the counter is destroyed, which Qt takes as removing it, so
    // it covers exactly one monitor call.
    BlockCounter(TavroHandler& handler, long last_block) : handler_(handler), last_(last_block) {
        handler.installEventFilter(this);
    }
    long started() const { return started_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every child added to the handler counts; once the count reaches the target, continued
        // collection is switched off, and with >= it stays off for any child after that.
        if (watched == &handler_ && event->type() == QEvent::ChildAdded && ++started_ >= last_) {
            handler_.keep_tachometer_collection = false;  // this block is the last
        }
        // Returning false lets the event still reach the handler.
        return false;
    }

private:
    TavroHandler& handler_;
    long last_;
    long started_ = 0;
};

struct Monitoring {
    long blocks = 0;
    long values = 0;
    // Starts as true, so a run that never reports its end counts as failed.
    bool with_error = true;
};

// The connections use the loop as context, so Qt removes them when the loop is destroyed at return
// and the lambdas never outlive result and with_error.
Monitoring monitor(TavroHandler& handler, long blocks) {
    Monitoring result;
    const BlockCounter counter(handler, blocks);
    QEventLoop loop;
    std::optional<bool> with_error;
    QObject::connect(&handler, &TavroHandler::update_tachometer_signal, &loop,
                     [&](int, double value) {
                         // Only non-zero speeds are counted.
                         if (value != 0.0) {
                             ++result.values;
                         }
                     });
    QObject::connect(&handler, &TavroHandler::tachometer_collection_finished_signal, &loop,
                     [&](bool error) {
                         with_error = error;
                         loop.quit();
                     });
    handler.collect_tachometers();
    if (!with_error) {
        loop.exec();
    }
    settle();
    result.blocks = counter.started();
    // No finished signal at all also counts as an error.
    result.with_error = with_error.value_or(true);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    int collections = 200;
    double minutes = 30;
    std::optional<std::string> folder;
    // Collections are held at 20 or more and minutes at 0 or more; an unknown option or a trailing
    // name without a value prints the usage and exits with 2.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--collections") == 0) {
            collections = std::max(BASELINE_COLLECTION, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--minutes") == 0) {
            minutes = std::max(0.0, std::atof(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            folder = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: %s [--collections 200] [--minutes 30] [--dir FOLDER]\n",
                         argv[0]);
            return 2;
        }
    }

    const vorna::bench::BenchRoot bench_root(folder, QStringLiteral("vorna-soak"));
    if (!bench_root.valid()) {
        std::fprintf(stderr, "cannot create a folder for the run\n");
        return 1;
    }
    const std::filesystem::path& save = bench_root.save;

    // Both boards share one group and run in fast mode; their ports are collected for the sockets
    // and for the config's portList.
    const auto group = std::make_shared<vorna::sim::BoardGroup>();
    std::vector<std::unique_ptr<vorna::sim::SimulatedBoard>> boards;
    std::vector<TavroHandler::SocketSettings> sockets;
    QVariantList ports;
    for (int index = 0; index < 2; ++index) {
        vorna::sim::BoardSettings settings = vorna::sim::default_board_settings(index);
        settings.fast = true;
        boards.push_back(std::make_unique<vorna::sim::SimulatedBoard>(settings, group));
        boards.back()->start();
        sockets.push_back({QStringLiteral("127.0.0.1"), boards.back()->port(), true});
        ports.push_back(boards.back()->port());
    }
    // Both boards are enabled with all eight coefficients at 1, board 0 is the master, and the
    // sample size matches the collections run below.
    vorna::config::config_file().set_config_parameters({
        {"savePath", QString::fromStdString(save.string())},
        {"externalDrive", QVariant()},
        {"sampleSize", COLLECTION_POWER},
        {"masterID", 0},
        {"tachometerPreset", 0},
        {"enabledList", QVariantList{true, true}},
        {"ipList", QVariantList{"127.0.0.1", "127.0.0.1"}},
        {"portList", ports},
        {"coefficientsList",
         QVariantList{QVariantList{1, 1, 1, 1, 1, 1, 1, 1}, QVariantList{1, 1, 1, 1, 1, 1, 1, 1}}},
    });
    // Read after the parameters are set, so it follows the new savePath.
    const QString data_path = vorna::config::config_file().data_path();

    TavroHandler handler;
    // Sockets are created, then initialized, then pending events and deletions are settled before
    // the first measurement.
    handler.create_sockets(sockets);
    handler.initialize_sockets();
    settle();

    std::printf(
        "two boards, fast mode; %d collections of 2^%d samples, then monitoring "
        "equivalent to %.1f min\n",
        collections, COLLECTION_POWER, minutes);
    print_point("before the first collection", rss_kib(), open_descriptors());

    long rss_baseline = 0;
    int fds_baseline = 0;
    std::map<int, std::string> descriptors_baseline;
    const auto collections_start = Clock::now();
    for (int n = 1; n <= collections; ++n) {
        collect(handler, data_path);
        // Points at the baseline, every 50th collection and the last: with 200 that is 20, 50,
        // 100, 150 and 200; the descriptor snapshot is taken only at the baseline.
        if (n == BASELINE_COLLECTION || n == collections || n % 50 == 0) {
            const long rss = rss_kib();
            const int fds = open_descriptors();
            const std::string what = "after collection " + std::to_string(n);
            print_point(what.c_str(), rss, fds);
            if (n == BASELINE_COLLECTION) {
                rss_baseline = rss;
                fds_baseline = fds;
                descriptors_baseline = descriptor_map();
            }
        }
    }
    const double collections_time = seconds(Clock::now() - collections_start);
    const long rss_collections = rss_kib();
    const int fds_collections = open_descriptors();

    // The block count is the sample count divided by the block size, rounded up: for example,
    // 1,000,000 samples in blocks of 65,536 give 1,065,535 / 65,536 = 16.26, truncated to 16.
    const double samples = minutes * 60.0 * TachometersWorker::sample_rate;
    const long block_samples = 1L << TachometersWorker::number_of_samples_power;
    const auto blocks = static_cast<long>((samples + static_cast<double>(block_samples) - 1) /
                                          static_cast<double>(block_samples));
    const auto monitoring_start = Clock::now();
    Monitoring monitoring;
    // With zero minutes there are no blocks and monitoring is skipped, leaving the default result.
    if (blocks > 0) {
        monitoring = monitor(handler, blocks);
    }
    const double monitoring_time = seconds(Clock::now() - monitoring_start);
    const long rss_monitoring = rss_kib();
    const int fds_monitoring = open_descriptors();
    print_point("after monitoring", rss_monitoring, fds_monitoring);
    // Compared with the snapshot at the baseline collection, not with the start of the run.
    print_new_descriptors(descriptors_baseline);

    std::printf("\ncollections: %d in %.0f s\n", collections, collections_time);
    if (blocks > 0) {
        // The sample count printed is the blocks actually started times the block size, per board.
        std::printf(
            "monitoring: %ld of %ld blocks of 2^%d samples per board (%.0f samples at "
            "%d/s), %ld speeds, %s, in %.0f s\n",
            monitoring.blocks, blocks, TachometersWorker::number_of_samples_power,
            static_cast<double>(monitoring.blocks * block_samples), TachometersWorker::sample_rate,
            monitoring.values, monitoring.with_error ? "ended with an error" : "ended cleanly",
            monitoring_time);
    }
    // Growth is measured from the baseline collection, so memory that settles during the first
    // collections is not counted.
    std::printf("RSS growth, collection %d to %d: %+.1f MiB (target <= 5 MiB)\n",
                BASELINE_COLLECTION, collections, mib(rss_collections - rss_baseline));
    std::printf("RSS growth over monitoring: %+.1f MiB\n", mib(rss_monitoring - rss_collections));
    std::printf(
        "descriptors at collection %d / %d / after monitoring: %d / %d / %d (target: "
        "flat)\n",
        BASELINE_COLLECTION, collections, fds_baseline, fds_collections, fds_monitoring);
    // The run log is closed explicitly before main returns.
    vorna::log::close_run_log();
    // A monitoring error fails the run only when monitoring took place; leaks are printed against
    // their targets but do not change the exit code.
    const bool failed = monitoring.with_error && blocks > 0;
    return failed ? 1 : 0;
}
