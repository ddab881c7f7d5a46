#pragma once

#include <sim/boardgroup.h>
#include <sim/boardsettings.h>
#include <sim/signalgenerator.h>
#include <sim/simulatedboard.h>

#include <vorna/acquisition/datacollectionworker.h>
#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/config/tachometerspresetsfile.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/link/sockettimeout.h>
#include <vorna/link/tavrosocket.h>
#include <vorna/protocol/configrecord.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vorna::collection::test {

using namespace std::chrono_literals;
using acquisition::DataCollectionWorker;

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::filesystem::path fs(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

// Every entry of a folder, hidden ones included, sorted.
inline std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What a worker emitted, in order. Progress values are kept apart, split at
// the stage "Сохранение данных", so the order of stages and outcomes reads
// plainly.
struct SignalRecord {
    std::vector<std::string> events;  // "text:…", "progress", "collection_error", …
    std::vector<int> reception;       // progress values before the saving stage
    std::vector<int> saving;          // and from it on

    // Connected with `context` as receiver: direct when the worker runs on the
    // context's thread, queued when it runs on another.
    void attach(DataCollectionWorker& worker, QObject& context) {
        QObject::connect(&worker, &DataCollectionWorker::collection_progress_text_changed_signal,
                         &context, [this](const QString& text) {
                             events.push_back("text:" + text.toStdString());
                             in_saving_ = in_saving_ || text == QStringLiteral("Сохранение данных");
                         });
        QObject::connect(&worker, &DataCollectionWorker::collection_progress_changed_signal,
                         &context, [this](int percent) {
                             if (events.empty() || events.back() != "progress") {
                                 events.push_back("progress");
                             }
                             (in_saving_ ? saving : reception).push_back(percent);
                         });
        QObject::connect(&worker, &DataCollectionWorker::collection_error_signal, &context,
                         [this] { events.push_back("collection_error"); });
        QObject::connect(&worker, &DataCollectionWorker::file_error_signal, &context,
                         [this] { events.push_back("file_error"); });
        QObject::connect(&worker, &DataCollectionWorker::drive_error_signal, &context,
                         [this] { events.push_back("drive_error"); });
        QObject::connect(&worker, &DataCollectionWorker::collection_complete_signal, &context,
                         [this](bool with_error) {
                             events.push_back(with_error ? "complete:error" : "complete:ok");
                         });
    }

private:
    bool in_saving_ = false;
};

struct RunResult {
    SignalRecord emitted;
    bool successful = false;
    std::optional<QString> hdf_file_path;
};

// The run log, the settings objects and the data folder of one test in a
// temporary folder (with HOME pointing there too, so nothing reaches the
// real home), simulated boards on loopback ports and their links.
class CollectionTest : public testing::Test {
protected:
    static constexpr std::chrono::milliseconds STALL_TIMEOUT{400};

    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        root_ = fs(temp_.path());
        old_home_ = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        std::filesystem::create_directories(root_ / "home");
        setenv("HOME", (root_ / "home").c_str(), 1);
        log_path_ = log::open_run_log(root_ / "logs", QDateTime::currentDateTime());
        link::set_socket_timeout(2000ms);
        std::filesystem::create_directories(root_ / "app");
        config::create_settings_objects(root_ / "app");
        save_path_ = root_ / "save";
        std::filesystem::create_directories(save_path_ / "Данные");
        std::filesystem::create_directories(temp_folder());
        configure();
        // What the settings objects logged while they were created is not the run's.
        log_start_ = read_bytes(log_path_).size();
    }

    void TearDown() override {
        links_.clear();
        boards_.clear();
        log::close_run_log();
        link::set_socket_timeout(link::DEFAULT_SOCKET_TIMEOUT);
        setenv("HOME", old_home_.c_str(), 1);
    }

    // The settings the worker reads; coefficients differ per channel and side
    // so that a channel or side mix-up shows in the values.
    static constexpr std::array<std::array<double, 8>, 2> COEFFICIENTS = {{
        {1.0, -2.5, 0.125, 3.3, 707.0, 1.0e-3, 42.0, 0.7},
        {2.0, 0.3, -1.0, 5.5, 0.01, 9.75, 1.5, 123.0},
    }};

    void configure(int master_id = 0, std::optional<QString> external_drive = std::nullopt,
                   int preset = 0) {
        QVariantList coefficients;
        for (const auto& side : COEFFICIENTS) {
            QVariantList values;
            for (const double value : side) {
                values.push_back(value);
            }
            coefficients.push_back(values);
        }
        config::config_file().set_config_parameters({
            {"savePath", QString::fromStdString(save_path_.string())},
            {"externalDrive", external_drive ? QVariant(*external_drive) : QVariant()},
            {"sampleSize", 10},
            {"masterID", master_id},
            {"tachometerPreset", preset},
            {"enabledList", QVariantList{true, true}},
            {"ipList", QVariantList{"127.0.0.1", "127.0.0.1"}},
            {"portList", QVariantList{2125, 2126}},
            {"coefficientsList", coefficients},
        });
    }

    static void set_preset(std::vector<config::TachometerEntry> entries) {
        ASSERT_TRUE(config::tachometer_presets_file().edit_preset(
            0, config::TachometerPreset{QStringLiteral("Тест"), std::move(entries)}));
    }

    std::filesystem::path data_folder() const { return fs(config::config_file().data_path()); }

    // Starts a simulated board and connects a link to it that has done what a
    // check does: set the board's clock (to the host's shifted by `clock_shift`,
    // so two boards' times tell apart) and read its self-test information and
    // configuration.
    link::TavroSocket& board(sim::BoardSettings settings,
                             std::shared_ptr<sim::BoardGroup> group = nullptr,
                             std::chrono::seconds clock_shift = 0s) {
        auto simulated =
            std::make_unique<sim::SimulatedBoard>(std::move(settings), std::move(group));
        simulated->start();
        auto link = std::make_unique<link::TavroSocket>(
            QStringLiteral("127.0.0.1"), simulated->port(), instant_pacing(clock_shift));
        link->connect();
        EXPECT_TRUE(link->sync_time());
        link->get_test_information();
        link->get_config();
        boards_.push_back(std::move(simulated));
        links_.push_back(std::move(link));
        return *links_.back();
    }

    // Pacing sleeps that cost no wall time; the host's clock as the link sees
    // it moved by `shift`.
    static link::LinkClock instant_pacing(std::chrono::seconds shift = 0s) {
        auto offset = std::make_shared<std::chrono::nanoseconds>(0);
        return link::LinkClock{
            [shift] { return QDateTime::currentDateTime().addSecs(shift.count()); },
            [offset] { return std::chrono::steady_clock::time_point(1h) + *offset; },
            [offset](std::chrono::nanoseconds duration) { *offset += duration; },
        };
    }

    static QVariantMap train_info(const QString& type = QStringLiteral("2ТЭ116"),
                                  const QString& serial = QStringLiteral("0457")) {
        return {{"train_type", type},  {"train_serial", serial},
                {"mileage", 123456.5}, {"work_mode", QStringLiteral("Холостой ход")},
                {"load_level", 750.0}, {"technical_condition", QStringLiteral("Исправен")}};
    }

    // What the check left the links of a run knowing, as the handler hands it
    // to the worker; a fixture may make it up instead.
    virtual acquisition::BoardStates states_for(const acquisition::BoardLinks& links) {
        return acquisition::states_of(links);
    }

    // Runs the worker on this thread, as its own thread would, with the
    // temporary folder in the test's folder so that what a run leaves there
    // can be seen.
    RunResult run(acquisition::BoardLinks links, int power, const QVariantMap& info = train_info(),
                  const std::function<void(int)>& on_progress = {}) {
        DataCollectionWorker worker(links, states_for(links), power, info,
                                    config::config_file().data_path());
        RunResult result;
        QObject context;
        result.emitted.attach(worker, context);
        if (on_progress) {
            QObject::connect(&worker, &DataCollectionWorker::collection_progress_changed_signal,
                             &context, on_progress);
        }
        const char* tmpdir = std::getenv("TMPDIR");
        const std::optional<std::string> old_tmpdir =
            tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt;
        setenv("TMPDIR", temp_folder().c_str(), 1);
        worker.start();
        if (old_tmpdir) {
            setenv("TMPDIR", old_tmpdir->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        result.successful = worker.successful;
        result.hdf_file_path = worker.hdf_file_path;
        return result;
    }

    std::filesystem::path temp_folder() const { return root_ / "tmp"; }

    // The run log from the end of SetUp on.
    std::string log_text() const { return read_bytes(log_path_).substr(log_start_); }

    // Whether an entry at `level` begins with `message` (a failure's
    // description follows on the next line).
    bool logged(const char* level, const QString& message) const {
        return log_text().find(std::string("(") + level + ") " + message.toStdString()) !=
               std::string::npos;
    }

    QTemporaryDir temp_;
    std::filesystem::path root_;
    std::filesystem::path save_path_;
    std::filesystem::path log_path_;
    std::string old_home_;
    std::size_t log_start_ = 0;
    std::vector<std::unique_ptr<sim::SimulatedBoard>> boards_;
    std::vector<std::unique_ptr<link::TavroSocket>> links_;
};

// A board's raw stream as its simulated board sends it: every collection
// starts the same deterministic signal again.
inline std::vector<std::uint8_t> expected_stream(const sim::BoardSettings& board, int power) {
    sim::SignalGenerator generator(board.signal, board.dc_gain);
    std::vector<std::uint8_t> stream(std::size_t{24} << power);
    generator.generate(stream);
    return stream;
}

inline std::int32_t count_at(const std::vector<std::uint8_t>& stream, std::size_t sample,
                             int channel) {
    const std::uint8_t* p = stream.data() + 24 * sample + 3 * static_cast<std::size_t>(channel);
    std::int32_t v = (p[0] << 16) | (p[1] << 8) | p[2];
    if ((v & 0x800000) != 0) {
        v -= 0x1000000;
    }
    return v;
}

// The converted value: the double product in the documented order, then float.
inline float physical(std::int32_t count, double gain, double coefficient) {
    return static_cast<float>(static_cast<double>(count) * (2.5 / 8388607) * gain * coefficient);
}

// Checks every value of one unit's eight channels against the stream; reports
// the first mismatch of a channel only.
inline void expect_values(const hdf::HDFFile& file, const QString& unit,
                          const std::vector<std::uint8_t>& stream,
                          const std::array<int, 8>& dc_gain,
                          const std::array<double, 8>& coefficient) {
    const std::size_t samples = stream.size() / 24;
    for (int k = 0; k < 8; ++k) {
        const auto dataset = file.get_vibration_dataset(unit, k);
        ASSERT_TRUE(dataset) << unit.toStdString() << " channel " << k;
        const std::vector<float> values = dataset->read_all();
        ASSERT_EQ(values.size(), samples);
        for (std::size_t s = 0; s < samples; ++s) {
            const float expected = physical(count_at(stream, s, k), dc_gain[k], coefficient[k]);
            if (values[s] != expected) {
                ADD_FAILURE() << unit.toStdString() << " channel " << k << " sample " << s << ": "
                              << values[s] << " != " << expected;
                break;
            }
        }
    }
}

}  // namespace vorna::collection::test
