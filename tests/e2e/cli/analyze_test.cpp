// vorna-cli analyze: levels, zones, shaft speeds and spectra of a stored file
// as JSON, with the settings of the application root's analysis.toml.

#include "clitestsupport.h"

#include <vorna/hdf/hdffile.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <numbers>

namespace vorna::cli::test {
namespace {

// Sample rate in Hz; it is written to each sensor and tachometer as an int, which holds 26367
// exactly.
constexpr double RATE = 26367.0;
// 32768 samples, exactly two of the default 16384-sample blocks.
constexpr std::int64_t SAMPLES = 1 << 15;
// Bin 64 of the default block of 16384: no leakage between Welch blocks.
constexpr double FREQUENCY = 64 * RATE / 16384;

// Peak acceleration (m/s²) of side A's channels 1..4 and the zone of the
// default limits (3.5 / 7.1 / 11.0 mm/s) each falls into.
struct ChannelCase {
    double peak;
    const char* zone;
};
constexpr ChannelCase CHANNELS[] = {{2.0, "A"}, {6.0, "B"}, {8.0, "C"}, {12.0, "D"}};

double velocity_mm_s(double peak) {
    return 1000.0 * peak / std::numbers::sqrt2 / (2 * std::numbers::pi * FREQUENCY);
}

class Analyze : public CliTest {
protected:
    // Side A: sines on channels 1..4, silence on 5..8; side B (when written):
    // silence. Tachometer 0 on A 1 with a pulse every 1000 samples, tachometer
    // 2 on B 3 with one pulse.
    QString write_measurement_file(bool side_b = true) const {
        // The file name is Cyrillic, so the command runs on a non-ASCII path.
        const QString path = this->path(QStringLiteral("work/Анализ.h5"));
        hdf::HDFFile file = hdf::HDFFile::create_file(path.toStdString());
        file.set_number_of_samples(SAMPLES);
        // One buffer is reused for every channel; each pass overwrites all SAMPLES values, so
        // nothing carries over between channels.
        std::vector<float> values(SAMPLES);
        for (int side = 0; side < (side_b ? 2 : 1); ++side) {
            file.create_unit(side);
            for (int channel = 0; channel < 8; ++channel) {
                // Only side A's channels 0..3 get the CHANNELS peaks; every other channel is
                // written as zeros.
                const double peak = side == 0 && channel < 4 ? CHANNELS[channel].peak : 0.0;
                for (std::int64_t k = 0; k < SAMPLES; ++k) {
                    // FREQUENCY makes 64 cycles per 16384 samples, so the 32768 samples hold 128
                    // whole cycles.
                    values[static_cast<std::size_t>(k)] = static_cast<float>(
                        peak * std::sin(2 * std::numbers::pi * FREQUENCY * k / RATE));
                }
                file.create_sensor(side, channel, std::nullopt, static_cast<int>(RATE));
                file.create_vibration_dataset(side, channel, SAMPLES).write_range(0, values);
            }
        }
        std::vector<hdf::TachometerRow> rows;
        // Pulses fall at 500, 1500, … 32500: 33 pulses, 1000 samples apart, which the first test
        // reads as 32 revolutions.
        for (std::uint32_t start = 500; start < SAMPLES; start += 1000) {
            rows.emplace_back(start, 3);
        }
        // This is tachometer 0 on A 1, which the first test expects first in the output.
        file.create_tachometer(0, 0, 0, rows, std::nullopt, static_cast<int>(RATE));
        if (side_b) {
            // A single pulse gives no interval, so its speeds and revolution count come out null.
            const std::vector<hdf::TachometerRow> one = {{700, 3}};
            file.create_tachometer(1, 2, 2, one, std::nullopt, static_cast<int>(RATE));
        }
        return path;
    }

    // The file goes under root/, where the command reads analysis.toml. ASSERT_TRUE only returns
    // from this helper on failure, so the calling test goes on.
    void write_root_file(const char* name, const QByteArray& text) const {
        QFile file(path(QStringLiteral("root/") + QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Uses EXPECT because ASSERT cannot be used in a function returning a value. On bad JSON the
    // object is empty, and the caller's checks fail instead.
    static QJsonObject parse(const CliRun& result) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return document.object();
    }
};

TEST_F(Analyze, LevelsZonesSpeedsAndSpectrumAsJson) {
    const QString file = write_measurement_file();

    const CliRun result =
        run({QStringLiteral("analyze"), file, QStringLiteral("--spectrum"), QStringLiteral("A 2"),
             QStringLiteral("--orders"), QStringLiteral("A1")});

    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    const QJsonObject json = parse(result);
    // QJsonObject::keys returns the keys sorted, so this list must stay in alphabetical order.
    EXPECT_EQ(json.keys(), (QStringList{"band", "channels", "number_of_samples", "order_spectrum",
                                        "sample_rate", "spectrum", "tachometers", "unit"}));
    EXPECT_EQ(json["sample_rate"].toDouble(), RATE);
    EXPECT_EQ(json["number_of_samples"].toInteger(), SAMPLES);
    EXPECT_EQ(json["unit"].toString(), QStringLiteral("m/s²"));
    // The default band applies, since the root holds no analysis.toml yet.
    EXPECT_EQ(json["band"].toArray(), (QJsonArray{10.0, 1000.0}));
    // The application root got its settings file with the defaults.
    EXPECT_TRUE(QFile::exists(path("root/analysis.toml")));

    const QJsonArray channels = json["channels"].toArray();
    ASSERT_EQ(channels.size(), 16);
    for (int i = 0; i < 16; ++i) {
        const QJsonObject channel = channels[i].toObject();
        const bool side_a = i < 8;
        EXPECT_EQ(channel["name"].toString(),
                  QStringLiteral("%1 %2").arg(side_a ? "A" : "B").arg(i + 1));
        EXPECT_EQ(channel["side"].toString(), side_a ? "A" : "B");
        EXPECT_EQ(channel["channel"].toInt(), i % 8 + 1);
        EXPECT_EQ(channel.keys(), (QStringList{"a_peak", "a_rms", "channel", "crest", "kurtosis",
                                               "name", "side", "v_rms", "zone"}));
        // Silent channels: side B, and side A's channels 5..8.
        if (!side_a || i >= 4) {
            // Silence: all levels zero, and zone A.
            EXPECT_EQ(channel["a_rms"].toDouble(), 0.0);
            EXPECT_EQ(channel["v_rms"].toDouble(), 0.0);
            EXPECT_EQ(channel["zone"].toString(), "A");
            continue;
        }
        const double peak = CHANNELS[i].peak;
        // For a pure sine, RMS is peak/√2, crest is √2 and kurtosis is 1.5.
        EXPECT_NEAR(channel["a_rms"].toDouble(), peak / std::numbers::sqrt2, 1e-4 * peak);
        EXPECT_NEAR(channel["a_peak"].toDouble(), peak, 1e-3 * peak);
        EXPECT_NEAR(channel["crest"].toDouble(), std::numbers::sqrt2, 2e-3);
        EXPECT_NEAR(channel["kurtosis"].toDouble(), 1.5, 1e-3);
        // The 1% tolerance leaves room for the band filtering.
        EXPECT_NEAR(channel["v_rms"].toDouble(), velocity_mm_s(peak), 0.01 * velocity_mm_s(peak));
        EXPECT_EQ(channel["zone"].toString(), CHANNELS[i].zone) << i;
    }

    const QJsonArray tachometers = json["tachometers"].toArray();
    ASSERT_EQ(tachometers.size(), 2);
    const QJsonObject crank = tachometers[0].toObject();
    EXPECT_EQ(crank["index"].toInt(), 0);
    EXPECT_EQ(crank["side"].toString(), "A");
    EXPECT_EQ(crank["channel"].toInt(), 1);
    EXPECT_FALSE(crank["name"].toString().isEmpty());
    // 33 pulses enclose 32 intervals, so 32 revolutions.
    EXPECT_EQ(crank["revolutions"].toInt(), 32);
    for (const char* key : {"rpm_mean", "rpm_min", "rpm_max"}) {
        // With 1000 samples per revolution, rpm = 60 · 26367 / 1000 ≈ 1582.02, the same for mean,
        // min and max.
        EXPECT_NEAR(crank[key].toDouble(), 60.0 * RATE / 1000.0, 1e-9) << key;
    }
    const QJsonObject single = tachometers[1].toObject();
    EXPECT_EQ(single["index"].toInt(), 2);
    EXPECT_EQ(single["side"].toString(), "B");
    EXPECT_EQ(single["channel"].toInt(), 3);
    for (const char* key : {"rpm_mean", "rpm_min", "rpm_max", "revolutions"}) {
        EXPECT_TRUE(single[key].isNull()) << key;
    }

    const QJsonObject spectrum = json["spectrum"].toObject();
    EXPECT_EQ(spectrum["channel"].toString(), "A 2");
    // The frequency step for a 16384-sample block: 26367 / 16384 ≈ 1.609 Hz.
    EXPECT_EQ(spectrum["df"].toDouble(), RATE / 16384);
    const QJsonArray frequencies = spectrum["frequencies"].toArray();
    const QJsonArray amplitudes = spectrum["amplitudes"].toArray();
    // A one-sided spectrum of 16384 samples has 8193 bins.
    ASSERT_EQ(amplitudes.size(), 16384 / 2 + 1);
    ASSERT_EQ(frequencies.size(), amplitudes.size());
    EXPECT_EQ(frequencies[64].toDouble(), FREQUENCY);
    // A 2's peak is 6.0, so the spectrum reports peak amplitude at bin 64.
    EXPECT_NEAR(amplitudes[64].toDouble(), 6.0, 1e-3);
    // Six bins away the amplitude is near zero, because a whole number of cycles fits each block.
    EXPECT_LT(amplitudes[70].toDouble(), 1e-3);

    const QJsonObject orders = json["order_spectrum"].toObject();
    EXPECT_EQ(orders["channel"].toString(), "A 1");
    EXPECT_EQ(orders["tachometer"].toInt(), 0);
    EXPECT_EQ(orders["orders"].toArray().size(), orders["amplitudes"].toArray().size());
    EXPECT_FALSE(orders["orders"].toArray().isEmpty());
}

// The unit, band and limits come from the root's analysis.toml: no limits, no zones.
TEST_F(Analyze, SettingsOfTheApplicationRoot) {
    // Sets unit g, band 20–2000 and block 4096, and no zone limits, so zones come out null.
    write_root_file("analysis.toml", "unit = \"g\"\nband = [20.0, 2000.0]\nblock = 4096\n");
    const QString file = write_measurement_file(false);

    const CliRun result =
        run({QStringLiteral("analyze"), file, QStringLiteral("--orders"), QStringLiteral("A 5")});

    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    const QJsonObject json = parse(result);
    EXPECT_EQ(json["unit"].toString(), "g");
    EXPECT_EQ(json["band"].toArray(), (QJsonArray{20.0, 2000.0}));
    const QJsonArray channels = json["channels"].toArray();
    // Only side A is written, so there are 8 channels.
    ASSERT_EQ(channels.size(), 8);
    const QJsonObject first = channels[0].toObject();
    EXPECT_TRUE(first["zone"].isNull());
    // The samples are read as g.
    const double expected = 9.80665 * velocity_mm_s(CHANNELS[0].peak);
    EXPECT_NEAR(first["v_rms"].toDouble(), expected, 0.01 * expected);
    EXPECT_EQ(json["tachometers"].toArray().size(), 1);
    EXPECT_FALSE(json.contains("spectrum"));
    // A 5 is silent, so either an order spectrum or an "absent" marker is accepted.
    EXPECT_TRUE(json["order_spectrum"].toObject().contains("orders") ||
                json["order_spectrum"].toObject().contains("absent"));
}

TEST_F(Analyze, UnreadableFileOrMissingChannelFailsOnStandardError) {
    QFile text(path("work/notes.h5"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // An existing file that is not HDF5 fails with the same message as a missing one.
    text.write("not an HDF5 file\n");
    text.close();
    const QString one_board = write_measurement_file(false);

    const struct {
        QStringList args;
        const char* err;
    } cases[] = {
        {{path("work/notes.h5")}, "Не удалось прочитать файл"},
        {{path("work/missing.h5")}, "Не удалось прочитать файл"},
        {{one_board, QStringLiteral("--spectrum"), QStringLiteral("B 9")}, "Нет канала B 9"},
        {{one_board, QStringLiteral("--orders"), QStringLiteral("B 16")}, "Нет канала B 16"},
        {{one_board, QStringLiteral("--spectrum"), QStringLiteral("A 9")}, "Нет канала A 9"},
        {{one_board, QStringLiteral("--spectrum"), QStringLiteral("C 1")}, "Нет канала C 1"},
    };
    for (const auto& c : cases) {
        const CliRun result = run(QStringList{QStringLiteral("analyze")} + c.args);

        ASSERT_TRUE(result.finished);
        // Each failure exits with 1, prints nothing on stdout and puts its message on stderr.
        EXPECT_EQ(result.exit_code, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.err))) << result.err.toStdString();
    }
}

}  // namespace
}  // namespace vorna::cli::test
