#pragma once

// vorna-cli over files the project's writer made, each collection a sine of
// known amplitude on A 3 of velocity sensors with zone limits, on the test's
// catalogue: the embedded one (made from the data folder) or a server's (fed
// by ingest).

#include "catalogbackend.h"
#include "clitestsupport.h"
#include "pgcluster.h"

#include <vorna/hdf/hdffile.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>

namespace vorna::cli::test {

// One collection: its attributes and the RMS velocity on A 3.
struct VelocityFile {
    QString name;  // in the data folder
    QDateTime time;
    QString train_type;
    QString train_serial;
    std::optional<double> mileage;
    QString mode = QStringLiteral("Номинальный режим");
    double load = 100.0;
    double a3 = 0.0;  // mm/s; the other channels read 1 mm/s
};

class VelocityCliTest : public CliTest,
                        public testing::WithParamInterface<vorna::test::CatalogBackend> {
protected:
    static constexpr int SAMPLES = 1 << 13;
    static constexpr double SAMPLE_RATE = 26367.0;
    static constexpr double TONE_HZ = 120.0;

    void SetUp() override {
        CliTest::SetUp();
        write_config(std::nullopt, std::nullopt);
        ASSERT_TRUE(QDir().mkpath(data_dir()));
        // Velocity sensors: a sine of amplitude a reads a / sqrt(2) mm/s.
        std::ofstream(path("root/analysis.toml").toStdString())
            << "unit = \"mm/s\"\nband = [10.0, 1000.0]\nblock = 1024\n"
               "[zones]\nlimits = [3.5, 7.1, 11.0]\n";
        if (GetParam() == vorna::test::CatalogBackend::postgresql) {
            vorna::test::PgCluster& cluster = vorna::test::PgCluster::shared();
            catalog_uri_ = cluster.uri(QStringLiteral("postgres"),
                                       cluster.create_database(QStringLiteral("cli")));
            const CliRun init = cli({QStringLiteral("catalog"), QStringLiteral("--init")});
            ASSERT_EQ(init.exit_code, 0) << init.err.toStdString();
        }
    }

    // vorna-cli on the test's catalogue: the root's own, or the server's.
    CliRun cli(const QStringList& args) const {
        return run(catalog_uri_.isEmpty()
                       ? args
                       : QStringList{QStringLiteral("--catalog"), catalog_uri_} << args);
    }

    void write_file(const VelocityFile& f) {
        hdf::HDFFile file = hdf::HDFFile::create_file(
            std::filesystem::path((data_dir() + u'/' + f.name).toStdString()));
        file.set_date_time(f.time);
        file.set_number_of_samples(SAMPLES);
        file.set_train_type(f.train_type);
        file.set_train_serial(f.train_serial);
        if (f.mileage) {
            file.set_mileage(*f.mileage);
        }
        file.set_working_mode(f.mode);
        file.set_load_level(f.load);
        file.create_unit(0, std::nullopt, f.time);
        std::vector<float> values(SAMPLES);
        for (int channel = 0; channel < 8; ++channel) {
            const double amplitude = (channel == 2 ? f.a3 : 1.0) * std::numbers::sqrt2;
            for (int i = 0; i < SAMPLES; ++i) {
                values[static_cast<std::size_t>(i)] = static_cast<float>(
                    amplitude * std::sin(2.0 * std::numbers::pi * TONE_HZ * i / SAMPLE_RATE));
            }
            file.create_sensor(0, channel, std::nullopt, SAMPLE_RATE);
            file.create_vibration_dataset(0, channel, SAMPLES).write_range(0, values);
        }
        file.close();
        ++written_;
    }

    // A server's catalogue is fed by the ingester, never from the folder of
    // the machine that asks: what was written since goes in first.
    void catalogue_new_files() {
        if (catalog_uri_.isEmpty() || written_ == 0) {
            return;
        }
        const CliRun result = cli({QStringLiteral("ingest"), data_dir(), QStringLiteral("--settle"),
                                   QStringLiteral("0")});
        ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
        const QStringList lines = result.out_lines();
        const QJsonObject summary =
            QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last().toUtf8())
                .object();
        EXPECT_EQ(summary.value(QStringLiteral("added")).toInt(), written_)
            << result.out.toStdString();
        written_ = 0;
    }

    QString catalog_uri_;  // empty: the embedded catalogue
    int written_ = 0;      // files written and not yet ingested
};

}  // namespace vorna::cli::test
