/*
 * Round-trips probe protocol requests and replies through encode and decode, then checks that
 * decoding refuses malformed input. The builders fill summaries, levels and settings with values
 * that are easy to lose in transit: a 40-bit sample count, Cyrillic text, a newline and quotes
 * inside a string, negative zero, a UTC time and millisecond precision. Every cut-short message,
 * one with a trailing byte, and one with an unknown first byte must decode to nothing. Frames
 * carry a four-byte little-endian length in front of the payload.
 */
#include <vorna/probe/probeprotocol.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorna::probe {
namespace {

hdf::FileSummary full_summary() {
    hdf::FileSummary s;
    s.date_time = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33, 250));
    // 2^40 does not fit in 32 bits, so a narrower field would change the value.
    s.number_of_samples = std::int64_t{1} << 40;
    s.train_type = QStringLiteral("ТЭ10М");
    // A newline and double quotes inside a string must come back unchanged.
    s.train_serial = QStringLiteral("1234\n\"x\"");
    s.mileage = 123456.789;
    s.working_mode = QString();
    s.load_level = -0.0;
    s.technical_condition = QStringLiteral("Норма");
    s.unit_a_date_time = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33), Qt::UTC);
    return s;
}

analysis::FileLevels some_levels() {
    analysis::FileLevels levels;
    levels.sample_rate = 26367.0;
    levels.number_of_samples = std::int64_t{1} << 21;
    levels.channels.push_back({0, 2, "A 3", {0.5, 1.25, 2.5, 3.1, 4.4}, analysis::Zone::B});
    levels.channels.push_back({1, 7, "B 16", {0.0, 0.0, 0.0, 0.0, 0.0}, std::nullopt});
    levels.tachometers.push_back(
        {0, "Коленвал 1", 0, 0, analysis::ShaftSpeed{899.9, 899.5, 900.2, 37}});
    // A tachometer with -1 indices and no speed checks that negative numbers and an absent speed
    // round-trip.
    levels.tachometers.push_back({2, "Распредвал 1", -1, -1, std::nullopt});
    return levels;
}

analysis::Settings some_settings() {
    analysis::Settings settings;
    settings.unit = analysis::InputUnit::G;
    settings.band_low = 2.0;
    settings.block = 4096;
    settings.limits = analysis::ZoneLimits{3.5, 7.1, 11.0};
    // A per-channel override of the zone limits, kept alongside the default limits.
    settings.channel_limits[1][7] = analysis::ZoneLimits{1.0, 2.0, 3.0};
    return settings;
}

TEST(ProbeProtocol, MessagesComeBackAsSent) {
    hdf::FileSummary absent;
    absent.unit_a_date_time_error = QStringLiteral("Attribute datetime is not an ISO date-time");
    // Covers a full summary, a summary with only the date error set, present and empty levels, an
    // error message, and a reply with nothing set.
    const Reply replies[] = {
        {full_summary(), std::nullopt, std::nullopt},
        {absent, std::nullopt, std::nullopt},
        {full_summary(), some_levels(), std::nullopt},
        {absent, analysis::FileLevels{}, std::nullopt},
        {std::nullopt, std::nullopt, QStringLiteral("H5Fopen(): unable to open file")},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Reply& reply : replies) {
        EXPECT_EQ(decode_reply(encode_reply(reply)), reply);
    }
    for (const Request& request :
         {Request{RequestKind::summary, QStringLiteral("/данные/a b.h5"), {}},
          Request{RequestKind::verify, QString(), {}},
          Request{RequestKind::levels, QStringLiteral("/a.h5"), some_settings()}}) {
        EXPECT_EQ(decode_request(encode_request(request)), request);
    }

    // Values that text forms lose: a NaN, infinities, the kind of time.
    hdf::FileSummary odd;
    odd.mileage = std::numeric_limits<double>::quiet_NaN();
    odd.load_level = -std::numeric_limits<double>::infinity();
    const auto decoded = decode_reply(encode_reply(Reply{odd, std::nullopt, std::nullopt}));
    ASSERT_TRUE(decoded && decoded->summary);
    // NaN never equals itself, so it is checked with isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*decoded->summary->mileage));
    EXPECT_EQ(*decoded->summary->load_level, -std::numeric_limits<double>::infinity());
    const auto utc = decode_reply(encode_reply(Reply{full_summary(), std::nullopt, std::nullopt}));
    EXPECT_EQ(utc->summary->unit_a_date_time->timeSpec(), Qt::UTC);
    EXPECT_EQ(utc->summary->date_time->time().msec(), 250);
}

TEST(ProbeProtocol, TruncatedLongerAndUnknownPayloadsAreRefused) {
    const QByteArray reply = encode_reply(Reply{full_summary(), some_levels(), std::nullopt});
    const QByteArray request =
        encode_request(Request{RequestKind::levels, QStringLiteral("/a.h5"), some_settings()});
    // Every strict prefix of a valid message, including the empty one, must fail to decode, and so
    // must one extra trailing byte.
    for (qsizetype n = 0; n < reply.size(); ++n) {
        EXPECT_FALSE(decode_reply(reply.left(n))) << n;
    }
    for (qsizetype n = 0; n < request.size(); ++n) {
        EXPECT_FALSE(decode_request(request.left(n))) << n;
    }
    EXPECT_FALSE(decode_reply(reply + '\0'));
    EXPECT_FALSE(decode_request(request + '\0'));

    QByteArray unknown_request = request;
    // A first byte of 9 must be refused as an unknown kind, for requests and replies alike.
    unknown_request[0] = 9;
    EXPECT_FALSE(decode_request(unknown_request));
    QByteArray unknown_reply = reply;
    unknown_reply[0] = 9;
    EXPECT_FALSE(decode_reply(unknown_reply));
    EXPECT_FALSE(decode_reply(QByteArray(64, '\xff')));
}

TEST(ProbeProtocol, FramePrefixIsTheLittleEndianLength) {
    // A payload of 0x010203 bytes gives the prefix bytes 03 02 01 00, lowest byte first.
    const QByteArray framed = frame(QByteArray(0x010203, 'x'));
    ASSERT_EQ(framed.size(), 0x010203 + 4);
    EXPECT_EQ(framed.left(4), QByteArray::fromHex("03020100"));
    // A top byte of 0x80 is read as is, giving 0x80010203, so frame_payload_size returns the raw
    // length from the prefix.
    const std::array<unsigned char, 4> prefix{0x03, 0x02, 0x01, 0x80};
    EXPECT_EQ(frame_payload_size(prefix), 0x80010203U);
}

}  // namespace
}  // namespace vorna::probe
