// The Тренды page's figure: a 2,000-point series drawn ≤ 200 ms after the
// tap. The real page (qml/pages/TrendsPage.qml, in TrendsPageBench.qml's
// window) and the real TrendsManager over a catalogue of one locomotive with
// 2,000 collections × 16 channels. Each tap picks a channel as the channel
// buttons do (page.pickChannel, which calls trendsManager.select), A 4 and
// A 3 in turn so that every tap loads a new series; it is timed to the first
// frame swapped whose scene was synchronised after the manager's viewChanged,
// and split at viewChanged into the manager's part (catalogue, trends, the
// series' values) and the drawing part (bindings, layout, geometry, render).
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" vorna_trends_page_bench [ROUNDS=15] [FOLDER] [WxH]
//
// VORNA_BENCH_QML names another qml/ folder to load the page from.

#include "trends/trendhistory.h"

#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/qmlmanagers/trendsmanager.h>
#include <vorna/store/catalogscan.h>
#include <vorna/store/trendquery.h>

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int COLLECTIONS = 2000;
constexpr int LOCOMOTIVE = 3;
constexpr double LIMIT_MS = 200.0;
// Longer than any tap may take before the run is called failed.
constexpr int ROUND_TIMEOUT_MS = 10000;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs the event loop until `done` holds (checked every 20 ms) or `timeout_ms`.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A settings folder like the application's, with boards that are off and
// local: nothing here talks to a board.
void write_config(const fs::path& root) {
    std::ofstream out(root / "config.toml");
    out << "[GLOBAL]\n"
        << "save_path = \"" << (root / "save").string() << "\"\n"
        << "external_drive = \"null\"\n"
        << "number_of_samples_power = 15\n"
        << "master_id = 0\n"
        << "tachometer_preset = 0\n\n"
        << "[[BOARDS]]\n"
        << "enabled = false\n"
        << "ip = \"127.0.0.1\"\n"
        << "port = 2125\n";
}

// The application's qml/ folders by link (the source tree's, or those of
// VORNA_BENCH_QML when set, to measure another copy of the UI), with the
// benchmark's window beside them.
bool lay_out_qml(const fs::path& root) {
    const char* other = std::getenv("VORNA_BENCH_QML");
    const fs::path qml = other != nullptr && other[0] != '\0' ? fs::path(other) : VORNA_QML_DIR;
    std::error_code error;
    fs::create_directories(root / "qml", error);
    for (const fs::directory_entry& entry : fs::directory_iterator(qml, error)) {
        fs::create_symlink(entry.path(), root / "qml" / entry.path().filename(), error);
        if (error) {
            return false;
        }
    }
    fs::copy_file(VORNA_TRENDS_PAGE_WINDOW, root / "qml" / "TrendsPageBench.qml", error);
    return !error;
}

const char* graphics_api(QSGRendererInterface::GraphicsApi api) {
    switch (api) {
        case QSGRendererInterface::OpenGL:
            return "OpenGL";
        case QSGRendererInterface::Software:
            return "software";
        default:
            return "other";
    }
}

double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One tap's moments; the render thread reads and writes it too.
struct Tap {
    // 0 idle, 1 tapped, 2 view changed, 3 synchronised after it, 4 swapped.
    std::atomic<int> phase{0};
    Clock::time_point tapped;
    Clock::time_point view_changed;
    std::atomic<Clock::rep> swapped{0};
    std::atomic<bool> render_thread{false};
    // Frames swapped so far, and by the tap and by viewChanged.
    std::atomic<int> frames{0};
    int frames_tapped = 0;
    int frames_view_changed = 0;
    // The process's CPU time, all threads, at the tap and at the swap.
    double cpu_tapped = 0.0;
    std::atomic<double> cpu_swapped{0.0};
};

}  // namespace

int main(int argc, char** argv) {
    // As the application sets it; the screenshots are taken in it too.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const QString folder =
        argc > 2 && argv[2][0] != '\0' ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    int width = 1280;
    int height = 800;
    if (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) {
        width = 0;
    }
    QTemporaryDir temp(folder + "/trends-page-bench-XXXXXX");
    if (!temp.isValid() || rounds < 1 || width < 640 || height < 480) {
        std::fprintf(stderr, "usage: vorna_trends_page_bench [ROUNDS] [FOLDER] [WxH]\n");
        return 2;
    }

    // A temporary application root: its catalogue, settings and qml/.
    const fs::path root = temp.path().toStdString();
    fs::create_directories(root / "home");
    fs::create_directories(root / "save" / "Данные");
    setenv("HOME", (root / "home").c_str(), 1);
    vorna::log::open_run_log(root / "logs", QDateTime::currentDateTime());
    write_config(root);
    vorna::config::create_settings_objects(root);
    vorna::config::ConfigFile::APP_ROOT_PATH = QString::fromStdString(root.string());
    {
        const auto start = Clock::now();
        const auto catalog = vorna::store::open_catalog(root);
        vorna::bench::put_trend_locomotive(*catalog, LOCOMOTIVE, COLLECTIONS);
        std::printf("trends page: %d collections of %d channels written in %.2f s\n", COLLECTIONS,
                    vorna::bench::TREND_CHANNELS, ms_between(start, Clock::now()) / 1000.0);
    }
    if (!lay_out_qml(root)) {
        std::fprintf(stderr, "trends page: cannot lay out qml/ in %s\n", root.c_str());
        return 1;
    }

    Tap tap;
    vorna::managers::TrendsManager manager;
    // Connected before the page's bindings: this runs first in the emission.
    QObject::connect(&manager, &vorna::managers::TrendsManager::viewChanged, &manager, [&tap] {
        if (tap.phase.load() == 1) {
            tap.view_changed = Clock::now();
            tap.frames_view_changed = tap.frames.load();
            tap.phase.store(2);
        }
    });
    // The page's Session listens to the board check's manager; no board is
    // checked here, so an empty object stands in (QML warns that it lacks the
    // check's signals).
    QObject no_boards;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("trendsManager"), &manager);
    engine.rootContext()->setContextProperty(QStringLiteral("connectionManager"), &no_boards);
    engine.rootContext()->setContextProperty(QStringLiteral("benchWidth"), width);
    engine.rootContext()->setContextProperty(QStringLiteral("benchHeight"), height);
    engine.load(QUrl::fromLocalFile(
        QString::fromStdString((root / "qml" / "TrendsPageBench.qml").string())));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    QObject* page = window ? window->findChild<QObject*>(QStringLiteral("trendsPage")) : nullptr;
    if (page == nullptr) {
        std::fprintf(stderr, "trends page: the page could not be loaded\n");
        return 1;
    }
    // Render-thread signals: a frame counts once its scene was synchronised
    // after viewChanged, so a frame already in flight at the time does not.
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [&tap] {
            int expected = 2;
            tap.phase.compare_exchange_strong(expected, 3);
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&tap, &application] {
            ++tap.frames;
            if (tap.phase.load() == 3) {
                tap.swapped.store(Clock::now().time_since_epoch().count());
                tap.cpu_swapped.store(process_cpu_ms());
                tap.render_thread.store(QThread::currentThread() != application.thread());
                tap.phase.store(4);
            }
        },
        Qt::DirectConnection);

    const QString locomotive = QStringLiteral("2ТЭ116 %1").arg(LOCOMOTIVE, 4, 10, QLatin1Char('0'));
    auto shown = [&](const QString& channel) {
        return manager.locomotive() == locomotive && manager.channel() == channel &&
               !manager.busy() &&
               manager.series().value(QStringLiteral("count")).toInt() == COLLECTIONS;
    };
    // The page opens its first locomotive and the channel in the worst state.
    if (!wait_until([&] { return window->isExposed() && shown(QStringLiteral("A 3")); }, 60000)) {
        std::fprintf(stderr, "trends page: the first series never came (channel \"%s\")\n",
                     qPrintable(manager.channel()));
        return 1;
    }
    wait_until([] { return false; }, 500);
    std::printf("trends page: %dx%d window, platform %s, %s\n", width, height,
                qPrintable(QGuiApplication::platformName()),
                graphics_api(window->rendererInterface()->graphicsApi()));

    // One tap: {whole, manager's part, drawing part, the process's CPU time}
    // in ms and the frames swapped before viewChanged; nothing when it failed.
    auto time_tap = [&](const QString& channel) -> std::vector<double> {
        tap.phase.store(1);
        tap.tapped = Clock::now();
        tap.cpu_tapped = process_cpu_ms();
        tap.frames_tapped = tap.frames.load();
        QMetaObject::invokeMethod(page, "pickChannel", Q_ARG(QVariant, channel),
                                  Q_ARG(QVariant, false));
        if (!wait_until([&] { return tap.phase.load() == 4; }, ROUND_TIMEOUT_MS) ||
            !shown(channel)) {
            return {};
        }
        const Clock::time_point swapped{Clock::duration(tap.swapped.load())};
        tap.phase.store(0);
        // Let the busy indicator fade and the machine settle before the next tap.
        wait_until([] { return false; }, 300);
        return {ms_between(tap.tapped, swapped), ms_between(tap.tapped, tap.view_changed),
                ms_between(tap.view_changed, swapped), tap.cpu_swapped.load() - tap.cpu_tapped,
                static_cast<double>(tap.frames_view_changed - tap.frames_tapped)};
    };

    std::vector<double> whole;
    std::vector<double> manager_part;
    std::vector<double> drawing;
    std::vector<double> cpu;
    for (int round = 0; round <= rounds; ++round) {
        const QString channel = round % 2 == 0 ? QStringLiteral("A 4") : QStringLiteral("A 3");
        const std::vector<double> t = time_tap(channel);
        if (t.empty()) {
            std::fprintf(stderr, "trends page: tap %d (%s) not drawn within %d ms\n", round,
                         qPrintable(channel), ROUND_TIMEOUT_MS);
            return 1;
        }
        std::printf(
            "trends page: %s %s: %.1f ms = manager %.1f + drawing %.1f; CPU %.1f ms; %.0f frames "
            "before viewChanged\n",
            round == 0 ? "first" : "tap  ", qPrintable(channel), t[0], t[1], t[2], t[3], t[4]);
        if (round > 0) {
            whole.push_back(t[0]);
            cpu.push_back(t[3]);
            manager_part.push_back(t[1]);
            drawing.push_back(t[2]);
        }
    }
    std::printf("trends page: frames swapped on %s\n",
                tap.render_thread.load() ? "a render thread" : "the GUI thread");
    std::printf(
        "trends page: tap to frame, %d points, median of %d %.1f ms, ratio %.2f (limit 200 ms)\n",
        COLLECTIONS, rounds, median(whole), median(whole) / LIMIT_MS);
    std::printf(
        "trends page: of which manager (tap to viewChanged) %.1f ms, ratio %.2f; "
        "drawing (viewChanged to frame) %.1f ms, ratio %.2f (medians)\n",
        median(manager_part), median(manager_part) / LIMIT_MS, median(drawing),
        median(drawing) / LIMIT_MS);
    std::printf(
        "trends page: the process's CPU time from tap to frame, all threads, median "
        "%.1f ms\n",
        median(cpu));

    // Where the manager's part goes: the steps of select() on this thread,
    // with a catalogue of its own, after the taps.
    {
        using vorna::catalog::Metric;
        const auto catalog = vorna::store::open_catalog(root);
        std::optional<vorna::catalog::Locomotive> found;
        vorna::store::TrendContext context;
        std::vector<double> lookup;
        std::vector<double> channels;
        std::vector<double> tachometers;
        std::vector<double> series;
        for (int round = 0; round < rounds; ++round) {
            auto start = Clock::now();
            found = vorna::store::find_locomotive(*catalog, locomotive);
            context = vorna::store::TrendContext::current();
            lookup.push_back(ms_between(start, Clock::now()));
            start = Clock::now();
            const vorna::store::TrendSet set =
                vorna::store::load_trends(*catalog, Metric::v_rms, context, found);
            channels.push_back(ms_between(start, Clock::now()));
            start = Clock::now();
            vorna::store::load_trends(*catalog, Metric::rpm_mean, context, found);
            tachometers.push_back(ms_between(start, Clock::now()));
            start = Clock::now();
            for (const vorna::store::ChannelTrend& trend : set.trends) {
                if (trend.channel == QStringLiteral("A 3")) {
                    vorna::managers::TrendsManager::series_map(
                        set, trend, context.judging(*found, trend.channel, Metric::v_rms),
                        vorna::store::metric_unit(Metric::v_rms, context.analysis.unit));
                }
            }
            series.push_back(ms_between(start, Clock::now()));
        }
        std::printf(
            "trends page: the manager's steps alone: find_locomotive and settings %.1f ms, "
            "load_trends of 16 channels %.1f ms, of the tachometers %.1f ms, series_map "
            "of one %.1f ms (medians)\n",
            median(lookup), median(channels), median(tachometers), median(series));
    }
    return 0;
}
