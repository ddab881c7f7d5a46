/*
 * Checks the conversion between QDateTime and the board's packed clock form: twelve decimal digits
 * YYMMDDhhmmss on a 12-hour clock, plus a meridiem byte that is 0x40 for afternoon and 0x00 for
 * morning in these cases. Encoding is checked against fixed digit strings, and decoding is checked
 * against expected local times. Every hour of one day is also sent through the sync-time-1 frame
 * and back. Malformed digit runs and years outside 2000–2099 must raise FrameFormatError. The
 * sync-time-2 encoder is checked for its seconds digits and hundredths.
 */
#include "vorna/protocol/packedtime.h"

#include <gtest/gtest.h>

#include <ostream>

// Declared in Qt's namespace so gtest finds it by argument-dependent lookup and failure messages
// show the time with milliseconds instead of gtest's byte dump.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QDateTime& t, std::ostream* out) {
    *out << t.toString(Qt::ISODateWithMs).toStdString();
}
QT_END_NAMESPACE

namespace vorna::protocol {
namespace {

// "240315090705" -> {2, 4, 0, 3, ...}
std::vector<int> digits(const std::string& text) {
    std::vector<int> out;
    for (const char c : text) {
        // No check is made here: each character becomes c - '0', so only strings of decimal digits
        // give values 0–9.
        out.push_back(c - '0');
    }
    return out;
}

QDateTime local(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    // Uses the local time spec, which is also the spec the decoder must return.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TEST(PackedTime, EncodesTwelveHourDigitsAndMeridiem) {
    struct Case {
        QDateTime time;
        const char* digits;
        int meridiem;
    };
    // Worked rows: 21:07:05.123 becomes hour 09 with 0x40 and drops the 123 ms. The 00:05 row
    // becomes hour 12 with 0x00. Noon becomes hour 12 with 0x40.
    const Case cases[] = {
        {local(2024, 3, 15, 21, 7, 5, 123), "240315090705", 0x40},
        {local(2000, 1, 1, 0, 5, 0), "000101120500", 0x00},
        {local(2099, 12, 31, 12, 0, 0), "991231120000", 0x40},
        {local(2024, 2, 29, 11, 59, 59), "240229115959", 0x00},
        {local(2024, 6, 1, 13, 0, 0), "240601010000", 0x40},
        {local(2024, 6, 1, 23, 59, 59), "240601115959", 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(encode_packed_time(c.time), (PackedDateTime{{digits(c.digits)}, c.meridiem}));
    }
}

TEST(PackedTime, DecodesDigitsAndMeridiem) {
    struct Case {
        const char* digits;
        int meridiem;
        QDateTime expected;
    };
    // The digits 12 decode to hour 0 with 0x00 and to hour 12 with 0x40. Both 0x01 and 0xFF decode
    // as morning, even though 0xFF has the 0x40 bit set.
    const Case cases[] = {
        {"240315123000", 0x00, local(2024, 3, 15, 0, 30, 0)},
        {"240315123000", 0x40, local(2024, 3, 15, 12, 30, 0)},
        {"240315013000", 0x40, local(2024, 3, 15, 13, 30, 0)},
        {"240315013000", 0x01, local(2024, 3, 15, 1, 30, 0)},
        {"240315013000", 0xFF, local(2024, 3, 15, 1, 30, 0)},
        {"240315115959", 0x40, local(2024, 3, 15, 23, 59, 59)},
        {"991231010203", 0x00, local(2099, 12, 31, 1, 2, 3)},
        {"000101010203", 0x00, local(2000, 1, 1, 1, 2, 3)},
        {"240229120000", 0x00, local(2024, 2, 29, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.digits << " " << c.meridiem);
        const QDateTime t = decode_packed_time(PackedDateTime{{digits(c.digits)}, c.meridiem});
        EXPECT_EQ(t, c.expected);
        // The packed form has no sub-second part, so decoding yields whole seconds.
        EXPECT_EQ(t.time().msec(), 0);
        EXPECT_EQ(t.timeSpec(), Qt::LocalTime);
    }
}

TEST(PackedTime, EveryHourRoundTripsThroughTheFrame) {
    // The 24 hours cover both 12 o'clock cases and each morning/afternoon switch, passing through
    // the real frame layout.
    for (int hour = 0; hour < 24; ++hour) {
        SCOPED_TRACE(hour);
        const QDateTime t = local(2024, 7, 1, hour, 7, 5);
        const auto command = decode(sync_time1_command_struct,
                                    encode(sync_time1_command_struct, encode_sync_time1(t)));
        // The frame's digit field and meridiem are fed back to the decoder, so a field lost or
        // reordered by the struct layout shows up here.
        EXPECT_EQ(decode_packed_time(PackedDateTime{command.dt_bitstruct, command.meridiem}), t);
    }
}

TEST(PackedTime, DigitsThatAreNoDateTimeAreRefused) {
    for (const char* bad : {
             "240015010000",  // month 00, a never-set clock
             "241315010000",  // month 13
             "240300010000",  // day 00
             "240431010000",  // 31 April
             "230229010000",  // 29 February of a common year
             "240315000000",  // hour 00 on the 12-hour clock
             "240315130000",  // hour 13
             "240315016000",  // minute 60
             "240315010060",  // second 60
             "24031501000",   // eleven digits
         }) {
        SCOPED_TRACE(bad);
        // This overload takes the digits and an afternoon flag. Each bad run must fail under both
        // flags, so the 12-hour range check cannot depend on the meridiem.
        EXPECT_THROW(decode_packed_time(digits(bad), false), FrameFormatError);
        EXPECT_THROW(decode_packed_time(digits(bad), true), FrameFormatError);
    }
    auto nibble = digits("240315010000");
    // A nibble value of 10 is not a decimal digit, although the date it would spell is otherwise
    // valid.
    nibble[3] = 10;
    EXPECT_THROW(decode_packed_time(nibble, false), FrameFormatError);
}

TEST(PackedTime, TimesOutsideTheCenturyAreNotEncoded) {
    // Two-digit years cover only 2000–2099. One second on either side of that range throws, and so
    // does an invalid QDateTime.
    EXPECT_THROW(encode_packed_time(local(1999, 12, 31, 23, 59, 59)), FrameFormatError);
    EXPECT_THROW(encode_packed_time(local(2100, 1, 1, 0, 0, 0)), FrameFormatError);
    EXPECT_THROW(encode_packed_time(QDateTime()), FrameFormatError);
}

TEST(PackedTime, SyncTime2CarriesSecondsAndHundredths) {
    struct Case {
        QTime time;
        std::vector<int> seconds;
        int hundredths;
    };
    const Case cases[] = {
        {QTime(21, 7, 37, 994), {3, 7}, 99},
        {QTime(0, 0, 0, 0), {0, 0}, 0},
        {QTime(23, 59, 59, 9), {5, 9}, 0},
        {QTime(12, 0, 5, 10), {0, 5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(encode_sync_time2(c.time), (SyncTime2Command{{c.seconds}, c.hundredths}));
    }
}

}  // namespace
}  // namespace vorna::protocol
