/*
 * Checks encoding and decoding of the fixed-size frames exchanged with the device, and treats the
 * configuration packet as one more frame. all_layouts builds each layout once, with a sample value
 * and its encoded valid frame, behind AnyLayout's type-erased callbacks. The generic tests use
 * these to check round trips, truncation, wrong header bytes and random input. The other tests pin
 * exact byte images, how error bits map to list entries, text decoding, and the error text raised
 * for values that do not fit.
 */
#include "bytes.h"

#include "vorna/protocol/configrecord.h"
#include "vorna/protocol/crc16.h"
#include "vorna/protocol/packedtime.h"
#include "vorna/protocol/structs.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace vorna::protocol {
namespace {

using testing::frame;
using testing::hex;
using testing::put;

// One layout with its type erased, and a valid frame of it.
struct AnyLayout {
    // Used in SCOPED_TRACE output to name the layout that failed.
    std::string name;
    // Number of leading bytes that must match exactly. The header tests change every value of each
    // of these bytes.
    std::size_t header_size;
    // Encoded sample. Tests copy and alter it to make bad input.
    Bytes valid;
    // Decodes and discards the result, so only whether it throws matters.
    std::function<void(ByteView)> decode;
    // Checks that decoding valid gives the sample back, and that encoding that result gives valid
    // again.
    std::function<void()> round_trip;
};

// The closures capture the layout by reference, so the layout object must outlive the returned
// AnyLayout. The sample and valid bytes are captured by copy.
template <class R>
AnyLayout any(const Layout<R>& layout, std::string name, std::size_t header_size, R sample) {
    // Encoding here also checks, once, that the sample itself fits its layout.
    const Bytes valid = encode(layout, sample);
    return {name, header_size, valid, [&layout](ByteView b) { (void)decode(layout, b); },
            [&layout, sample, valid] {
                EXPECT_EQ(decode(layout, valid), sample);
                EXPECT_EQ(encode(layout, decode(layout, valid)), valid);
            }};
}

// Every list has the length the layout demands, and mc_id uses all 11 of its bytes.
TestReply sample_test_reply() {
    return {0x0102,
            0xFFFF,
            {{2, 4, 0, 3, 1, 5, 0, 9, 0, 7, 0, 5}},
            0x40,
            16383,
            {5.0f, 5.1f, 7.0f, 12.0f, 22.0f, 24.0f, 2.5f},
            36.6f,
            {{true, false, true, false, false, false, false, true},
             {true, false, true},
             {0, 1, 2, 3, 0, 1, 2, 3}},
            "0123456789A"};
}

// The text holds a non-ASCII letter, so UTF-8 text of more than one byte per character goes
// through the round trip.
GetCoefficientsReply sample_coefficients_reply() {
    return {"Ж-12",
            "007",
            {1, 2, 3, 4, 5, 6, 7, 8},
            {-1, -2, -3, -4, -5, -6, -7, -8},
            {0.5f, 0.25f, 0, 1e-3f, 1e3f, -0.0f, 3.14159f, 2.71828f},
            {{true, false, false, true, true, false, false, true}}};
}

// Every layout: frames first, then the configuration packet.
const std::vector<AnyLayout>& all_layouts() {
    // A function-local static is built on the first call only, and the language makes that
    // initialisation thread-safe.
    static const std::vector<AnyLayout> layouts = [] {
        // The CRC does not match the record, so the round trip expects decode to keep the stored
        // CRC rather than check it. The single non-zero field makes the record differ from the
        // zero record.
        ConfigPacket packet{zero_config_record(), 0x1234};
        packet.config.channel_array[7].dc_gain = 9;
        return std::vector<AnyLayout>{
            any(test_command_struct, "test_command_struct", 2, NoFields{}),
            any(test_reply_struct, "test_reply_struct", 2, sample_test_reply()),
            any(get_coefficients_command_struct, "get_coefficients_command_struct", 3, NoFields{}),
            any(get_coefficients_reply_struct, "get_coefficients_reply_struct", 3,
                sample_coefficients_reply()),
            any(get_samples_command_struct, "get_samples_command_struct", 2,
                GetSamplesCommand{21, true, false, true}),
            any(get_samples_reply_struct, "get_samples_reply_struct", 2,
                GetSamplesReply{{{9, 9, 1, 2, 3, 1, 1, 2, 5, 9, 5, 9}}, 0x00, 1, 10, true}),
            any(sync_time1_command_struct, "sync_time1_command_struct", 3,
                SyncTime1Command{{{0, 0, 0, 1, 0, 1, 1, 2, 0, 0, 0, 0}}, 0x40}),
            any(sync_time1_reply_struct, "sync_time1_reply_struct", 3, NoFields{}),
            any(sync_time2_command_struct, "sync_time2_command_struct", 3,
                SyncTime2Command{{{5, 9}}, 99}),
            any(sync_time2_reply_struct, "sync_time2_reply_struct", 3, SyncTime2Reply{true}),
            any(get_config_command_struct, "get_config_command_struct", 3, NoFields{}),
            any(error_message_struct, "error_message_struct", 2, ErrorMessage{104}),
            any(stop_collection_command_struct, "stop_collection_command_struct", 2, NoFields{}),
            any(ok_reply_struct, "ok_reply_struct", 2, NoFields{}),
            any(config_packet_struct, "config_packet_struct", 3, packet),
        };
    }();
    // All callers share this one vector.
    return layouts;
}

// Uses the round-trip callback that any() stored for each layout in all_layouts.
TEST(Frames, EveryLayoutRoundTrips) {
    for (const AnyLayout& layout : all_layouts()) {
        SCOPED_TRACE(layout.name);
        layout.round_trip();
    }
}

// Each command must encode to a whole 250-byte frame: the given leading bytes, then zeros. frame()
// builds that expected frame.
TEST(Frames, CommandsEncodeToExactFrames) {
    struct Case {
        const char* name;
        std::function<Bytes()> encode;
        const char* head;  // every byte after it must be 0x00
    };
    const Case cases[] = {
        {"test", [] { return encode(test_command_struct, {}); }, "AB 04"},
        {"coefficients", [] { return encode(get_coefficients_command_struct, {}); }, "AB 04 30"},
        {"samples",
         [] {
             // Bytes 3..6 hold the sample power 21 = 0x15 as two bytes, low byte first, then one
             // byte for each of the three flags.
             return encode(get_samples_command_struct, {21, true, true, false});
         },
         "AB 05 15 00 01 01 00"},
        {"sync 1, 15 March 2024 21:07:05",
         [] {
             // Each date-time byte holds two decimal digits. 2024 becomes 24 and 21:07 becomes 09
             // 07, and the following byte holds the meridiem code.
             return encode(sync_time1_command_struct,
                           encode_sync_time1(QDateTime(QDate(2024, 3, 15), QTime(21, 7, 5))));
         },
         "AB 01 10 24 03 15 09 07 05 40"},
        {"sync 2 at 37.994 s",
         [] { return encode(sync_time2_command_struct, encode_sync_time2(QTime(10, 0, 37, 994))); },
         "AB 02 20 37 63"},
        {"config", [] { return encode(get_config_command_struct, {}); }, "AB 80 08"},
        {"stop", [] { return encode(stop_collection_command_struct, {}); }, "AB 71"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the sync-2 case, 37 s becomes the digit pair 0x37, and 994 ms becomes 99 = 0x63, so
        // whole hundredths are kept and the rest is dropped.
        EXPECT_EQ(c.encode(), frame(c.head));
    }
}

TEST(Frames, TestReplyDecodesFieldsAndSkipsUnusedBytes) {
    // Bytes 6 and 7 and everything after the identifier are filled with 0xFF. The decoded value
    // must not depend on them.
    Bytes f = frame("AB 04 01 02 03 04", 0xFF);  // unused bytes 0xFF: never read
    // Bytes 8..13 hold the date-time digits, byte 14 the meridiem, and bytes 15..16 the value
    // 0x3FFF, high byte first.
    put(f, 8, "24 03 15 09 07 05 40 3F FF");
    // Seven voltages as little-endian floats start at byte 17. "00 00 80 3F" is 1.0f.
    put(f, 17, "00 00 80 3F  00 00 00 40  00 00 80 40  00 00 00 3F");
    // The last voltage at 41 is 24.0f. Bytes 45..48 are the temperature, 36.5f.
    put(f, 33, "00 00 80 BF  00 00 40 41  00 00 C0 41  00 00 12 42");
    // Byte 51 = 0x80 sets only the first entry of list 1. Of 0xFC only bit 2 counts, giving list 2
    // = {1, 0, 0}. 0x1B and 0xE4 split into 2-bit sensor codes 0 1 2 3 and 3 2 1 0.
    put(f, 51, "80 FC 1B E4");  // byte 52: only its bits 2-0 are faults
    put(f, 55, "41 31 00 00 00 00 00 00 00 00 00");

    const TestReply expected{0x0102,
                             0x0304,
                             {{2, 4, 0, 3, 1, 5, 0, 9, 0, 7, 0, 5}},
                             0x40,
                             0x3FFF,
                             {1.0f, 2.0f, 4.0f, 0.5f, -1.0f, 12.0f, 24.0f},
                             36.5f,
                             {{true, false, false, false, false, false, false, false},
                              {true, false, false},
                              {0, 1, 2, 3, 3, 2, 1, 0}},
                             "A1"};
    // One comparison covers every field, including the digit list taken nibble by nibble from 24
    // 03 15 09 07 05.
    EXPECT_EQ(decode(test_reply_struct, f), expected);
}

// Sets one bit at a time and checks that exactly one list entry changes. Bits 7..3 of byte 52 must
// leave all lists clear.
TEST(Frames, TestReplyErrorBitsMapToTheirListEntries) {
    enum List { L1, L2, SENSOR, NONE };
    struct Case {
        int byte, bit;
        List list;
        int index, value;
    };
    // Each sensor uses two bits, high bit first. The higher bit alone gives code 2 and the lower
    // bit alone gives 1.
    const Case cases[] = {
        {51, 7, L1, 0, 1},     {51, 6, L1, 1, 1},     {51, 5, L1, 2, 1},     {51, 4, L1, 3, 1},
        {51, 3, L1, 4, 1},     {51, 2, L1, 5, 1},     {51, 1, L1, 6, 1},     {51, 0, L1, 7, 1},
        {52, 7, NONE, 0, 0},   {52, 6, NONE, 0, 0},   {52, 5, NONE, 0, 0},   {52, 4, NONE, 0, 0},
        {52, 3, NONE, 0, 0},   {52, 2, L2, 0, 1},     {52, 1, L2, 1, 1},     {52, 0, L2, 2, 1},
        {53, 7, SENSOR, 0, 2}, {53, 6, SENSOR, 0, 1}, {53, 5, SENSOR, 1, 2}, {53, 4, SENSOR, 1, 1},
        {53, 3, SENSOR, 2, 2}, {53, 2, SENSOR, 2, 1}, {53, 1, SENSOR, 3, 2}, {53, 0, SENSOR, 3, 1},
        {54, 7, SENSOR, 4, 2}, {54, 6, SENSOR, 4, 1}, {54, 5, SENSOR, 5, 2}, {54, 4, SENSOR, 5, 1},
        {54, 3, SENSOR, 6, 2}, {54, 2, SENSOR, 6, 1}, {54, 1, SENSOR, 7, 2}, {54, 0, SENSOR, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "byte " << c.byte << " bit " << c.bit);
        // The rest of the frame is zero, so the error bytes are clear except for the one set
        // below.
        Bytes f = frame("AB 04");
        // A date whose digits are all at most 9. Without it, decode refuses the frame before the
        // errors are checked.
        put(f, 8, "24 01 01 12 00 00");
        // Replaces the whole byte, so exactly one bit is set.
        f[static_cast<std::size_t>(c.byte)] = static_cast<std::uint8_t>(1u << c.bit);

        // All-false lists with the lengths the layout uses, so only the case's entry differs.
        TestReplyErrors expected{std::vector<bool>(8), std::vector<bool>(3), std::vector<int>(8)};
        if (c.list == L1) {
            expected.error_list_1[static_cast<std::size_t>(c.index)] = true;
        } else if (c.list == L2) {
            expected.error_list_2[static_cast<std::size_t>(c.index)] = true;
        } else if (c.list == SENSOR) {
            expected.sensor_errors[static_cast<std::size_t>(c.index)] = c.value;
        }
        EXPECT_EQ(decode(test_reply_struct, f).errors, expected);
    }
}

TEST(Frames, MicrocontrollerIdTexts) {
    struct Case {
        const char* bytes;
        std::string text;
    };
    // The identifier is read as UTF-8. Only zero bytes at the end are dropped, so an inner zero
    // stays part of the text.
    const Case cases[] = {
        {"41 31 00 00 00 00 00 00 00 00 00", "A1"},
        {"30 31 32 33 34 35 36 37 38 39 41", "0123456789A"},  // fills all 11 bytes
        {"D0 92 2D 31 00 00 00 00 00 00 00", "В-1"},
        {"41 00 42 00 00 00 00 00 00 00 00", std::string("A\0B", 3)},  // only trailing zeros go
        {"00 00 00 00 00 00 00 00 00 00 00", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The same valid date as in the error-bit test keeps decoding from stopping before byte
        // 55.
        Bytes f = frame("AB 04");
        put(f, 8, "24 01 01 12 00 00");
        put(f, 55, c.bytes);
        EXPECT_EQ(decode(test_reply_struct, f).mc_id, c.text);
    }
}

TEST(Frames, TextThatIsNotUtf8IsRefused) {
    // In order: a bad continuation byte, a byte never valid in UTF-8, an overlong encoding, an
    // encoded surrogate, a code point above U+10FFFF, and a sequence cut short.
    for (const char* bad : {"C3 28", "FF", "C0 80", "ED A0 80", "F4 90 80 80", "E2 82"}) {
        SCOPED_TRACE(bad);
        Bytes f = frame("AB 04 30", 0x00);
        // Byte 3 is where the first text field of the coefficients reply starts.
        put(f, 3, bad);
        EXPECT_THROW(decode(get_coefficients_reply_struct, f), FrameFormatError);
    }
}

TEST(Frames, CoefficientsReplyIgnoresItsTail) {
    // The two texts end in "K-07" and "123". The zero byte between them ends the first text.
    Bytes f = frame("AB 04 30 4B 2D 30 37 00 31 32 33");
    // Unlike the test reply, these floats are big-endian. Three blocks of 8 floats each take bytes
    // 11..106.
    put(f, 11, "3F 80 00 00");  // ac_coefficients[0] = 1.0, big-endian
    put(f, 71, "C0 00 00 00");  // dc1_coefficients[7] = -2.0
    put(f, 75, "3F 00 00 00");  // dc2_coefficients[0] = 0.5
    // Byte 107 holds one current-type bit per channel, with channel 1 in bit 7.
    f[107] = 0x80;              // channel 1 only

    GetCoefficientsReply expected{
        "K-07", "123", std::vector<float>(8), std::vector<float>(8), std::vector<float>(8), {}};
    expected.ac_coefficients[0] = 1.0f;
    expected.dc1_coefficients[7] = -2.0f;
    expected.dc2_coefficients[0] = 0.5f;
    expected.current_type.current_type_list = {true,  false, false, false,
                                               false, false, false, false};

    std::mt19937 random(7);
    // Zeros, 0xFF and random bytes all fill bytes 108 onward. The decoded value must stay the same
    // in every case.
    for (const int fill : {0x00, 0xFF, -1}) {
        SCOPED_TRACE(fill);
        for (std::size_t i = 108; i < f.size(); ++i) {
            f[i] = static_cast<std::uint8_t>(fill >= 0 ? fill : random());
        }
        EXPECT_EQ(decode(get_coefficients_reply_struct, f), expected);
    }
}

TEST(Frames, OtherRepliesDecode) {
    Bytes samples = frame("AB 05", 0xFF);
    // Fields start at byte 11, after bytes 2..10 were left as 0xFF. Part of the expected value is
    // 0x1234, read high byte first from "12 34".
    put(samples, 11, "24 12 31 11 59 58 00 12 34 15 02");
    EXPECT_EQ(decode(get_samples_reply_struct, samples),
              (GetSamplesReply{{{2, 4, 1, 2, 3, 1, 1, 1, 5, 9, 5, 8}}, 0x00, 0x1234, 21, true}));

    // Any non-zero byte reads as success. The 0xFF fill in the next check shows that only byte 3
    // is read.
    EXPECT_TRUE(decode(sync_time2_reply_struct, frame("AB 02 20 FF")).success);
    EXPECT_FALSE(decode(sync_time2_reply_struct, frame("AB 02 20 00", 0xFF)).success);
    // The error frame has no 0xAB prefix. Its third byte 0x65 is the code 101.
    EXPECT_EQ(decode(error_message_struct, frame("45 52 65", 0xFF)).error_code, 101);
    EXPECT_NO_THROW(decode(ok_reply_struct, frame("4F 4B", 0xFF)));
    EXPECT_NO_THROW(decode(sync_time1_reply_struct, frame("AB 01 10", 0xFF)));
}

// Each case must throw FrameFormatError naming the field. A bad value within a list is named with
// its index.
TEST(Frames, ValuesThatDoNotFitAreRefused) {
    struct Case {
        const char* name;
        std::function<Bytes()> encode;
        const char* field;  // named in the error text
    };
    // A valid reply. Each lambda takes its own copy and changes one field.
    auto reply = sample_test_reply();
    const Case cases[] = {
        {"N = 256", [] { return encode(get_samples_command_struct, {256}); },
         "number_of_samples_power"},
        {"N = -1", [] { return encode(get_samples_command_struct, {-1}); },
         "number_of_samples_power"},
        {"digit 10",
         [] {
             // The second date digit is 10, which does not fit in a 4-bit digit.
             return encode(sync_time1_command_struct, {{{1, 10, 0, 1, 0, 1, 1, 2, 0, 0, 0, 0}}, 0});
         },
         "dt_list[1]"},
        {"11 digits",
         [] {
             // Eleven digits, while the list must have twelve.
             return encode(sync_time1_command_struct, {{{0, 0, 1, 0, 1, 1, 2, 0, 0, 0, 0}}, 0});
         },
         "dt_list"},
        {"meridiem 256",
         [] {
             return encode(sync_time1_command_struct,
                           {{{0, 0, 0, 1, 0, 1, 1, 2, 0, 0, 0, 0}}, 256});
         },
         "meridiem"},
        {"second digit 10",
         [] {
             return encode(sync_time2_command_struct, {{{6, 10}}, 0});
         },
         "second_list[1]"},
        {"hundredths 256",
         [] {
             return encode(sync_time2_command_struct, {{{0, 0}}, 256});
         },
         "milliseconds"},
        {"error code 256", [] { return encode(error_message_struct, {256}); }, "error_code"},
        {"mc_id of 12 bytes",
         [reply]() mutable {
             // Twelve one-byte characters are one more than the 11 bytes the identifier has.
             reply.mc_id = "0123456789AB";
             return encode(test_reply_struct, reply);
         },
         "mc_id"},
        {"mc_id not UTF-8",
         [reply]() mutable {
             // A lone lead byte with no continuation byte is not valid UTF-8.
             reply.mc_id = "\xC3";
             return encode(test_reply_struct, reply);
         },
         "mc_id"},
        {"six voltages",
         [reply]() mutable {
             reply.voltage.pop_back();
             return encode(test_reply_struct, reply);
         },
         "voltage"},
        {"sensor code 4",
         [reply]() mutable {
             reply.errors.sensor_errors[7] = 4;
             return encode(test_reply_struct, reply);
         },
         "errors.sensor_errors[7]"},
        {"four clock flags",
         [reply]() mutable {
             reply.errors.error_list_2.push_back(false);
             return encode(test_reply_struct, reply);
         },
         "error_list_2"},
        {"ssr 65536",
         [reply]() mutable {
             reply.ssr = 65536;
             return encode(test_reply_struct, reply);
         },
         "ssr"},
        {"serial of 6 bytes",
         [] {
             auto r = sample_coefficients_reply();
             // Each of these letters takes 2 bytes in UTF-8, so the string is 6 bytes even though
             // it has 3 letters.
             r.board_serial = "ЖЖЖ";
             return encode(get_coefficients_reply_struct, r);
         },
         "board_serial"},
    };
    // If encode returns normally, the case fails. Any other exception type escapes and fails the
    // test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.encode();
            ADD_FAILURE() << "encoded";
        } catch (const FrameFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
        }
    }
}

// Every proper prefix of a valid frame, from empty up to one byte short, must be refused. A frame
// with extra bytes after it must still decode.
TEST(Frames, EveryTruncationIsRefused) {
    for (const AnyLayout& layout : all_layouts()) {
        SCOPED_TRACE(layout.name);
        // n stays below the full size, so the complete frame itself is never tested here.
        for (std::size_t n = 0; n < layout.valid.size(); ++n) {
            const Bytes cut(layout.valid.begin(), layout.valid.begin() + static_cast<long>(n));
            EXPECT_THROW(layout.decode(cut), FrameFormatError) << n << " bytes";
        }
        // Bytes beyond the layout are ignored.
        Bytes longer = layout.valid;
        // 0xEE is an arbitrary filler value for the extra bytes.
        longer.resize(longer.size() + 10, 0xEE);
        EXPECT_NO_THROW(layout.decode(longer));
    }
}

// Every byte within header_size is checked against all 255 other values.
TEST(Frames, EveryWrongHeaderByteIsRefused) {
    for (const AnyLayout& layout : all_layouts()) {
        SCOPED_TRACE(layout.name);
        for (std::size_t k = 0; k < layout.header_size; ++k) {
            for (int v = 0; v < 256; ++v) {
                Bytes f = layout.valid;
                // The frame's own value would give a valid frame, so it is skipped.
                if (f[k] == v) {
                    continue;
                }
                f[k] = static_cast<std::uint8_t>(v);
                EXPECT_THROW(layout.decode(f), FrameFormatError) << "byte " << k << " = " << v;
            }
        }
    }
}

// The error must name the layout, the offset of the first wrong byte, the value received and the
// value expected.
TEST(Frames, WrongHeaderErrorNamesLayoutOffsetAndBytes) {
    try {
        // Only byte 1 differs from this layout's header, so the error has to point at it.
        decode(sync_time1_reply_struct, frame("AB 04 10"));
        FAIL() << "decoded";
    } catch (const FrameFormatError& e) {
        const std::string what = e.what();
        for (const char* part : {"sync_time1_reply_struct", "byte 1", "0x04", "0x01"}) {
            EXPECT_NE(what.find(part), std::string::npos) << what;
        }
    }
}

// An error frame must be refused by every reply layout rather than read as a reply, and the same
// holds for the configuration packet.
TEST(Frames, ErrorFrameIsNoReply) {
    const Bytes error = frame("45 52 65");
    EXPECT_THROW(decode(test_reply_struct, error), FrameFormatError);
    EXPECT_THROW(decode(get_coefficients_reply_struct, error), FrameFormatError);
    EXPECT_THROW(decode(get_samples_reply_struct, error), FrameFormatError);
    EXPECT_THROW(decode(sync_time1_reply_struct, error), FrameFormatError);
    EXPECT_THROW(decode(sync_time2_reply_struct, error), FrameFormatError);
    EXPECT_THROW(decode(config_packet_struct, frame("45 52 65", 0, CONFIG_PACKET_SIZE)),
                 FrameFormatError);

    // Phase-1 acknowledgement and test reply differ in their second byte.
    Bytes test = encode(test_reply_struct, sample_test_reply());
    // The two layouts share their first byte, so only the second byte tells them apart, in both
    // directions.
    EXPECT_THROW(decode(sync_time1_reply_struct, test), FrameFormatError);
    EXPECT_THROW(decode(test_reply_struct, frame("AB 01 10")), FrameFormatError);
}

// Each of bytes 8..13 holds two digits. 0x0A is wrong in the low nibble, 0xA0 in the high nibble,
// and 0xFF in both.
TEST(Frames, ReceivedDateTimeDigitAboveNineIsRefused) {
    for (std::size_t byte = 8; byte < 14; ++byte) {
        for (const std::uint8_t bad : {0x0A, 0xA0, 0xFF}) {
            Bytes f = encode(test_reply_struct, sample_test_reply());
            f[byte] = bad;
            EXPECT_THROW(decode(test_reply_struct, f), FrameFormatError) << byte;
        }
    }
    // Byte 3 of the sync-2 command holds seconds digits, and its low nibble A is not a decimal
    // digit.
    EXPECT_THROW(decode(sync_time2_command_struct, frame("AB 02 20 5A")), FrameFormatError);
}

// Random frames may be refused, but only with FrameFormatError. Any other exception escapes the
// try and fails the test.
TEST(Frames, RandomBytesOnlyEverFailAsFrameFormatError) {
    std::mt19937 random(20240315);
    const auto& layouts = all_layouts();
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        // Picks one of the layouts, with the same sequence in every run because the seed is fixed.
        const AnyLayout& layout = layouts[random() % layouts.size()];
        // The length runs from zero up to 7 bytes past the valid size, so both short frames and
        // long frames occur.
        Bytes bytes(random() % (layout.valid.size() + 8));
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        // Mostly keep the header, so that the fields are reached.
        if (random() % 4 != 0) {
            std::copy_n(layout.valid.begin(), std::min(layout.header_size, bytes.size()),
                        bytes.begin());
        }
        try {
            layout.decode(bytes);
            ++decoded;
        } catch (const FrameFormatError&) {
        }
    }
    // At least one random frame must decode, so the test also shows that field decoding was
    // reached.
    EXPECT_GT(decoded, 0);
}

TEST(Crc16, KnownValues) {
    // The usual nine-digit check input. The expected value is the standard XMODEM result for it.
    const std::string check = "123456789";
    EXPECT_EQ(
        crc16_xmodem(ByteView(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
        0x31C3);
    // Zero bytes leave a zero CRC unchanged, which makes an all-zero packet carry a correct CRC.
    EXPECT_EQ(crc16_xmodem(Bytes(CONFIG_RECORD_SIZE, 0x00)), 0x0000);
    // Empty input gives the starting value, zero.
    EXPECT_EQ(crc16_xmodem({}), 0x0000);
    EXPECT_EQ(crc16_xmodem(hex("41")), 0x58E5);
    EXPECT_EQ(crc16_xmodem(hex("AB 08 80")), 0x554C);
}

}  // namespace
}  // namespace vorna::protocol
