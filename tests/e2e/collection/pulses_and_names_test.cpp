/*
 * Checks three collection helpers without any board: the pulse extractor that turns one channel's
 * marker bit into tachometer rows, the dispatched and portable converters that turn 24-bit packets
 * into floats, and the measurement and partial file names. Inputs are hand-built packets or typed
 * texts. Results are compared with values written out in the cases, or between the two converters.
 */
#include <vorna/acquisition/measurementname.h>
#include <vorna/acquisition/pulseextractor.h>
#include <vorna/acquisition/sampleconversion.h>

#include <QDateTime>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vorna::collection::test {
namespace {

using hdf::TachometerRow;
using Rows = std::vector<TachometerRow>;

struct PulseCase {
    const char* markers;  // one character per sample: '1' = marker set
    // Rows in order of start. A pulse cleared inside the record gives its first sample and the
    // distance to its last set sample. A pulse still set at the last sample gives its first sample
    // and its count of set samples.
    Rows rows;
};

// Packets whose marker channel follows `markers` while every other channel
// (and the high bits of the marker channel) carries the opposite pattern, so
// only the right bit of the right channel can give the expected pulses.
std::vector<std::uint8_t> packets_with(const std::string& markers, int channel) {
    std::vector<std::uint8_t> packets(24 * markers.size());
    for (std::size_t s = 0; s < markers.size(); ++s) {
        const bool set = markers[s] == '1';
        for (int k = 0; k < 8; ++k) {
            std::uint8_t* p = &packets[24 * s + 3 * static_cast<std::size_t>(k)];
            p[0] = 0xA5;
            p[1] = 0x5A;
            // On the marker channel only bit 0 follows the marker (F1 set, F0 clear). Every other
            // channel's last byte is 0 when set and 1 when clear, so reading a wrong channel gives
            // inverted pulses.
            p[2] = static_cast<std::uint8_t>(k == channel ? (set ? 0xF1 : 0xF0) : (set ? 0 : 1));
        }
    }
    return packets;
}

class PulseExtraction : public testing::TestWithParam<PulseCase> {};

TEST_P(PulseExtraction, GivesTheSamePulsesWhereverTheChunksSplitTheRecord) {
    const PulseCase& c = GetParam();
    const std::string markers = c.markers;
    const auto n = static_cast<std::uint32_t>(markers.size());
    const std::vector<std::uint8_t> packets = packets_with(markers, 5);
    // Splits run from 0 (first chunk empty) to n (second chunk empty), so a pulse crossing or
    // starting at the boundary must come out as in one piece.
    for (std::uint32_t split = 0; split <= n; ++split) {
        acquisition::PulseExtractor extractor;
        // After the count come the marker channel, matching packets_with's, and the number of the
        // chunk's first sample; that is why the second chunk passes split.
        extractor.feed_packets(packets.data(), split, 5, 0);
        extractor.feed_packets(packets.data() + 24 * split, n - split, 5, split);
        extractor.finish(n);
        EXPECT_EQ(extractor.rows(), c.rows) << "split at " << split;
    }
}

// In "1011001110" the pulses at 0, at 2–3 and at 6–8 all clear inside the record, giving {0,0},
// {2,1} and {6,2}.
INSTANTIATE_TEST_SUITE_P(
    Markers, PulseExtraction,
    testing::Values(PulseCase{"0000000000", {}},
                    // From sample 0 to 9, clear at 10.
                    PulseCase{"11111111110", {{0, 9}}},
                    // One sample inside the record.
                    PulseCase{"0001000", {{3, 0}}},
                    // Only the last sample: closed with its number of set samples.
                    PulseCase{"0000001", {{6, 1}}}, PulseCase{"0000111", {{4, 3}}},
                    PulseCase{"1", {{0, 1}}}, PulseCase{"1111", {{0, 4}}},
                    PulseCase{"1011001110", {{0, 0}, {2, 1}, {6, 2}}}));

using Convert = void (*)(const std::uint8_t*, std::size_t, const std::array<double, 8>&,
                         const std::array<double, 8>&, const std::array<float*, 8>&);

class SampleConversion : public testing::TestWithParam<Convert> {};

TEST_P(SampleConversion, SignExtendsFullScaleCountsAndKeepsTheMarkerBit) {
    // Channel k holds counts[k]: full scale both ways, -1, 0, +1 (a marker
    // bit alone) and two ordinary values.
    const std::array<std::int32_t, 8> counts = {8388607, -8388608, -1, 0, 1, 1234567, -7654321, 3};
    // Five packets, so the fast path's group of four and its rest both run.
    std::vector<std::uint8_t> packets(24 * 5);
    for (std::size_t s = 0; s < 5; ++s) {
        for (int k = 0; k < 8; ++k) {
            // Channel k at sample s holds counts[(k + s) % 8]. The shifts keep the low 24 bits of
            // the two's complement, so -1 is written as FF FF FF.
            const auto bits = static_cast<std::uint32_t>(counts[(k + s) % 8]);
            std::uint8_t* p = &packets[24 * s + 3 * static_cast<std::size_t>(k)];
            p[0] = static_cast<std::uint8_t>(bits >> 16);
            p[1] = static_cast<std::uint8_t>(bits >> 8);
            p[2] = static_cast<std::uint8_t>(bits);
        }
    }
    const std::array<double, 8> gain = {1, 2, 3, 4, 5, 6, 7, 255};
    const std::array<double, 8> coefficient = {1.0, -2.5, 0.1, 3.3, 707, 1e-3, 42, 0.7};
    std::array<std::array<float, 5>, 8> values{};
    std::array<float*, 8> out{};
    for (int k = 0; k < 8; ++k) {
        out[k] = values[k].data();
    }
    GetParam()(packets.data(), 5, gain, coefficient, out);
    for (std::size_t s = 0; s < 5; ++s) {
        for (int k = 0; k < 8; ++k) {
            // The product is taken in double in this order and rounded to float once. Exact
            // equality needs the converter to do the same.
            const double product =
                static_cast<double>(counts[(k + s) % 8]) * (2.5 / 8388607) * gain[k];
            EXPECT_EQ(values[k][s], static_cast<float>(product * coefficient[k]))
                << "channel " << k << " sample " << s;
        }
    }
    // A full-scale positive count with gain and coefficient 1 must give 2.5, pinning the scale
    // factor.
    EXPECT_EQ(values[0][0], 2.5F);
}

INSTANTIATE_TEST_SUITE_P(Paths, SampleConversion,
                         testing::Values(&acquisition::convert_packets,
                                         &acquisition::detail::convert_packets_portable),
                         [](const testing::TestParamInfo<Convert>& info) {
                             return info.index == 0 ? "Dispatched" : "Portable";
                         });

TEST(SampleConversionPaths, GiveTheSameBitsForAnyCounts) {
    if (!acquisition::detail::avx2_conversion()) {
        GTEST_SKIP() << "no AVX2 on this processor: one path only";
    }
    std::mt19937 random(7);
    // 1003 samples are 250 groups of four plus a rest of three. The random bytes are seeded, so
    // every run feeds the same bit patterns to both paths.
    std::vector<std::uint8_t> packets(24 * 1003);
    for (std::uint8_t& byte : packets) {
        byte = static_cast<std::uint8_t>(random());
    }
    const std::array<double, 8> gain = {1, 2, 3, 4, 5, 6, 7, 255};
    const std::array<double, 8> coefficient = {1.0, -2.5, 0.1, 3.3, 707, 1e-3, 42, 0.7};
    std::vector<float> fast(8 * 1003);
    std::vector<float> portable(8 * 1003);
    std::array<float*, 8> fast_out{};
    std::array<float*, 8> portable_out{};
    for (std::size_t k = 0; k < 8; ++k) {
        fast_out[k] = fast.data() + 1003 * k;
        portable_out[k] = portable.data() + 1003 * k;
    }
    acquisition::convert_packets(packets.data(), 1003, gain, coefficient, fast_out);
    acquisition::detail::convert_packets_portable(packets.data(), 1003, gain, coefficient,
                                                  portable_out);
    // Bytes are compared, not floats, so a difference that == misses, such as +0 against -0, still
    // fails.
    EXPECT_EQ(std::memcmp(fast.data(), portable.data(), fast.size() * sizeof(float)), 0);
}

struct NameCase {
    const char* type;
    const char* serial;
    QTime time;
    bool error_mark;
    const char* name;
};

class MeasurementName : public testing::TestWithParam<NameCase> {};

TEST_P(MeasurementName, StaysOneVisibleFileOfTheDataFolder) {
    const NameCase& c = GetParam();
    const QString name =
        acquisition::measurement_file_name(QString::fromUtf8(c.type), QString::fromUtf8(c.serial),
                                           QDateTime(QDate(2024, 3, 5), c.time), c.error_mark);
    EXPECT_EQ(name.toStdString(), c.name);
    // A leading dot and no .h5 ending keep the file being written hidden and out of any "*.h5"
    // listing.
    const QString partial = acquisition::partial_file_name(name);
    EXPECT_TRUE(partial.startsWith(u'.'));
    EXPECT_FALSE(partial.endsWith(QStringLiteral(".h5")));
    EXPECT_TRUE(partial.contains(name));
}

// Slashes, backslashes, control characters and : * ? " < > | each become '_', and a leading dot
// becomes '_' while inner dots stay. The time is written as six zero-padded digits, so 9:05:03
// gives 090503, and the error mark adds _E.
INSTANTIATE_TEST_SUITE_P(
    Typed, MeasurementName,
    testing::Values(
        NameCase{"2ТЭ116", "0457", QTime(14, 7, 33), false, "2ТЭ116_0457_20240305_140733.h5"},
        NameCase{"2ТЭ116", "0457", QTime(9, 5, 3), true, "2ТЭ116_0457_20240305_090503_E.h5"},
        NameCase{"ТЭМ2", "12", QTime(0, 0, 0), false, "ТЭМ2_12_20240305_000000.h5"},
        NameCase{"../..", "etc/passwd", QTime(21, 0, 0), false,
                 "_._.._etc_passwd_20240305_210000.h5"},
        NameCase{"ТЭ\t1\n", "x\x01y\x7f", QTime(12, 0, 0), false, "ТЭ_1__x_y__20240305_120000.h5"},
        NameCase{"A:B*C?\"D", "<E>F|G\\H", QTime(12, 0, 0), false,
                 "A_B_C__D__E_F_G_H_20240305_120000.h5"},
        NameCase{".hidden", "1", QTime(12, 0, 0), false, "_hidden_1_20240305_120000.h5"}));

}  // namespace
}  // namespace vorna::collection::test
