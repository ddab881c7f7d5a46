#pragma once

// vorna-cli over files the project's writer made, each collection a sine of
// known amplitude on A 3 of velocity sensors with zone limits, on the test's
// catalogue: the embedded one (made from the data folder) or a server's (fed
// by ingest).

#include "catalogbackend.h"
#include "clitestsupport.h"
#include "pgcluster.h"
#include "sinecollection.h"

#include <QJsonDocument>
#include <QJsonObject>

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
        write_sine_collection(
            std::filesystem::path((data_dir() + u'/' + f.name).toStdString()),
            {f.time, f.train_type, f.train_serial, f.mileage, f.mode, f.load, SAMPLES,
             [&f](int channel) { return (channel == 2 ? f.a3 : 1.0) * std::numbers::sqrt2; }});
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
