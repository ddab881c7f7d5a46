#pragma once

#include "boardsettings.h"
#include "loopback.h"

#include <sim/boardgroup.h>
#include <sim/boardsettings.h>
#include <sim/simulatedboard.h>

#include <vorna/config/configfile.h>

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace vorna::cli::test {

using namespace std::chrono_literals;

// What one run of vorna-cli left behind.
struct CliRun {
    bool finished = false;
    int exit_code = -1;
    QString out;
    QString err;

    QStringList out_lines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};

using vorna::test_support::refused_port;

// The arguments of a collection; the numbers as typed.
inline QStringList collect_args(const QString& mileage = QStringLiteral("12345.6"),
                                const QString& load_level = QStringLiteral("75")) {
    return {QStringLiteral("collect"),
            QStringLiteral("--train-type"),
            QStringLiteral("ТЭП70"),
            QStringLiteral("--train-serial"),
            QStringLiteral("0123"),
            QStringLiteral("--mileage"),
            mileage,
            QStringLiteral("--work-mode"),
            QStringLiteral("Холостой ход"),
            QStringLiteral("--load-level"),
            load_level,
            QStringLiteral("--condition"),
            QStringLiteral("Норма")};
}

// A temporary application root, HOME and working directory, simulated boards
// in this process, and vorna-cli run on them as a user would.
class CliTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        for (const char* dir : {"home", "work", "root"}) {
            ASSERT_TRUE(QDir(temp_.path()).mkpath(QString::fromLatin1(dir)));
        }
        // The settings written here take their default save path from HOME.
        old_home_ = qgetenv("HOME");
        qputenv("HOME", path("home").toLocal8Bit());
    }
    void TearDown() override {
        qputenv("HOME", old_home_);
        for (auto& board : boards_) {
            board->stop();
        }
    }

    QString path(const QString& relative) const { return temp_.filePath(relative); }
    QString data_dir() const {
        return path(
            QStringLiteral("home/Documents/Ворна/%1").arg(config::ConfigFile::data_directory_name));
    }

    // A fast simulated board on a free loopback port, with the defaults of
    // board `index` (crankshaft markers on A's channel 0, camshaft on B's channel 2).
    int start_board(int index, std::shared_ptr<sim::BoardGroup> group = nullptr,
                    const std::function<void(sim::BoardSettings&)>& adjust = {}) {
        sim::BoardSettings settings = sim::default_board_settings(index);
        settings.fast = true;
        if (adjust) {
            adjust(settings);
        }
        boards_.push_back(std::make_unique<sim::SimulatedBoard>(settings, std::move(group)));
        boards_.back()->start();
        return boards_.back()->port();
    }

    // root/config.toml with the boards at these loopback ports (no value: side
    // disabled) and collections of 2^power samples.
    void write_config(std::optional<int> port_a, std::optional<int> port_b, int power = 16) {
        config::ConfigFile settings(std::filesystem::path(path("root").toStdString()));
        settings.set_config_parameters(
            test_support::loopback_board_settings(settings.save_path(), port_a, port_b, power));
    }

    // Runs vorna-cli with `args` after "--root {root}" (unless `with_root` is
    // false), in the temporary working directory with HOME there too.
    CliRun run(const QStringList& args, bool with_root = true,
               std::chrono::milliseconds guard = 90s) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.remove(QStringLiteral("VORNA_ROOT"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(path("work"));
        QStringList all;
        if (with_root) {
            all << QStringLiteral("--root") << path("root");
        }
        all << args;
        if (launcher_.isEmpty()) {
            process.start(QStringLiteral(VORNA_CLI), all);
        } else {
            process.start(launcher_.first(), launcher_.mid(1) << QStringLiteral(VORNA_CLI) << all);
        }
        CliRun result;
        result.finished = process.waitForFinished(static_cast<int>(guard.count()));
        if (!result.finished) {
            process.kill();
            process.waitForFinished();
        }
        result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QTemporaryDir temp_;
    QByteArray old_home_;
    QStringList launcher_;  // a program and its arguments that run vorna-cli (a tracer), or none
    std::vector<std::unique_ptr<sim::SimulatedBoard>> boards_;
};

}  // namespace vorna::cli::test
