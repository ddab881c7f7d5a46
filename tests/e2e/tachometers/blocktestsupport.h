#pragma once

#include <vorna/acquisition/boardlinks.h>
#include <vorna/acquisition/tachometersworker.h>
#include <vorna/common/runlog.h>
#include <vorna/config/instances.h>
#include <vorna/config/tachometerspresetsfile.h>
#include <vorna/link/sockettimeout.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vorna::test {

using namespace std::chrono_literals;
using config::TachometerEntry;

inline constexpr int SAMPLE_RATE = 26367;
inline constexpr int BLOCK_SAMPLES = 32768;
// The last examined sample of a block: its last 682 samples stay held back
// unexamined when the stream is complete.
inline constexpr int LAST_EXAMINED = BLOCK_SAMPLES - 682 - 1;

// Pulses per minute for rising edges `samples` apart.
inline double speed(int samples) {
    return 60.0 / (static_cast<double>(samples) / SAMPLE_RATE);
}

// Every signal of one block in the order the GUI thread received it.
struct BlockRecord {
    struct Event {
        enum class Kind { VALUE, ERROR, ENDED };
        Kind kind;
        int tachometer = -1;
        double value = 0.0;
        bool with_error = false;
    };
    std::vector<Event> events;
    bool timed_out = false;

    std::vector<double> values(int tachometer) const {
        std::vector<double> result;
        for (const Event& e : events) {
            if (e.kind == Event::Kind::VALUE && e.tachometer == tachometer) {
                result.push_back(e.value);
            }
        }
        return result;
    }
    int count(Event::Kind kind) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [kind](const Event& e) { return e.kind == kind; }));
    }
    // Ended exactly once, as the last signal, with this flag, after one error
    // signal when it failed (right before the end, unless said otherwise).
    void expect_end(bool with_error, bool error_right_before_end = true) const {
        ASSERT_FALSE(timed_out) << "the block did not end";
        ASSERT_EQ(count(Event::Kind::ENDED), 1);
        ASSERT_EQ(events.back().kind, Event::Kind::ENDED);
        EXPECT_EQ(events.back().with_error, with_error);
        EXPECT_EQ(count(Event::Kind::ERROR), with_error ? 1 : 0);
        if (with_error && error_right_before_end) {
            ASSERT_GE(events.size(), 2U);
            EXPECT_EQ(events[events.size() - 2].kind, Event::Kind::ERROR);
        }
    }
};

// Runs one block the way the handler does: the worker on its own QThread,
// its signals taken here, queued.
inline BlockRecord run_block(acquisition::BoardLinks links,
                             std::vector<TachometerEntry> tachometers,
                             std::chrono::milliseconds guard = 60s) {
    using Kind = BlockRecord::Event::Kind;
    BlockRecord record;
    QThread thread;
    auto* worker = new acquisition::TachometersWorker(links, std::move(tachometers));
    worker->moveToThread(&thread);
    QEventLoop loop;
    QObject::connect(
        worker, &acquisition::TachometersWorker::tachometer_updated_signal, &loop,
        [&](int t, double value) {
            record.events.push_back({Kind::VALUE, t, value, false});
        },
        Qt::QueuedConnection);
    QObject::connect(
        worker, &acquisition::TachometersWorker::collection_error_signal, &loop,
        [&] { record.events.push_back({Kind::ERROR}); }, Qt::QueuedConnection);
    QObject::connect(
        worker, &acquisition::TachometersWorker::collection_ended_signal, &loop,
        [&](bool with_error) {
            record.events.push_back({Kind::ENDED, -1, 0.0, with_error});
            loop.quit();
        },
        Qt::QueuedConnection);
    QObject::connect(&thread, &QThread::started, worker, &acquisition::TachometersWorker::start);
    QTimer::singleShot(guard, &loop, [&] {
        record.timed_out = true;
        loop.quit();
    });
    thread.start();
    loop.exec();
    thread.quit();
    thread.wait();
    // Anything emitted after the end would arrive now and show in the record.
    QCoreApplication::processEvents();
    delete worker;
    return record;
}

inline std::vector<TachometerEntry> default_tachometers() {
    return config::TachometersPresetsFile::default_preset().tachometers;
}

// A temporary application root with its settings, a run log and HOME of its
// own, and a short link time-out.
class BlockTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        old_home_ = qgetenv("HOME");
        qputenv("HOME", temp_.filePath(QStringLiteral("home")).toLocal8Bit());
        root_ = std::filesystem::path(temp_.filePath(QStringLiteral("root")).toStdString());
        std::filesystem::create_directories(root_);
        log_path_ = log::open_run_log(std::filesystem::path(temp_.path().toStdString()) / "logs",
                                      QDateTime::currentDateTime());
        config::create_settings_objects(root_);
        link::set_socket_timeout(500ms);
    }
    void TearDown() override {
        log::close_run_log();
        link::set_socket_timeout(link::DEFAULT_SOCKET_TIMEOUT);
        qputenv("HOME", old_home_);
    }

    // Rewrites the settings' master_id and reloads the settings.
    void set_master_id(int master_id) {
        const std::filesystem::path file = root_ / "config.toml";
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        std::string toml = text.str();
        const std::string key = "master_id = 0";
        const auto at = toml.find(key);
        ASSERT_NE(at, std::string::npos);
        toml.replace(at, key.size(), "master_id = " + std::to_string(master_id));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << toml;
        config::create_settings_objects(root_);
    }

    std::string log_text() const {
        std::ifstream stream(log_path_, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }
    // Whether the log holds an entry at `level` that begins with `message`.
    bool logged(const char* level, const std::string& message) const {
        return log_text().find(std::string("] (") + level + ") " + message) != std::string::npos;
    }

    QTemporaryDir temp_;
    QByteArray old_home_;
    std::filesystem::path root_;
    std::filesystem::path log_path_;
};

}  // namespace vorna::test
