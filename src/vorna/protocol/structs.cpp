/*
 * Declares the byte layout of each frame exchanged with the board as a constexpr table of fields,
 * and exports each layout through a reference declared in structs.h. Sub-records come first and
 * are embedded with record<> at an offset inside a frame. Each table must pass well_formed in a
 * static_assert. The codec helpers at the top build error messages, format bytes and check UTF-8
 * text.
 */
#include "structs.h"

#include "layout.h"

#include <cstdio>

namespace vorna::protocol {

namespace codec {

// Prefixes the message with the path's text so that the error names the field being coded.
void fail(const Path& path, const std::string& what) {
    throw FrameFormatError(path.text() + ": " + what);
}

std::string hex_byte(unsigned value) {
    char text[8];
    // Masking to the low byte keeps the result at four characters, which fits text with its
    // terminator; 0x1A5 gives "0xA5".
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned c = *p++;
        if (c < 0x80) {
            continue;
        }
        std::size_t more = 0;
        unsigned low = 0x80, high = 0xBF;  // allowed range of the second byte
        // The else branch refuses lead bytes 0xC0 and 0xC1, which could only start overlong forms.
        // It also refuses bare continuation bytes 0x80..0xBF and bytes 0xF5..0xFF.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // After 0xE0 the second byte must be at least 0xA0, and after 0xED at most 0x9F. So E0
            // 9F BF and ED A0 80 are refused, while E0 A0 80 passes.
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            // Likewise, 0xF0 needs a second byte of at least 0x90 and 0xF4 one of at most 0x8F,
            // which keeps four-byte forms between U+10000 and U+10FFFF.
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length is tested before *p is read, so a sequence cut off at the end returns false
        // without reading past the view.
        if (static_cast<std::size_t>(end - p) < more || *p < low || *p > high) {
            return false;
        }
        for (std::size_t k = 1; k < more; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                return false;
            }
        }
        p += more;
    }
    return true;
}

}  // namespace codec

namespace {

using namespace codec;

// Sub-records shared by several frames.

constexpr std::array dt_bitstruct_fields{bcd(0, "dt_list", &DtBitstruct::dt_list, 12)};
// Twelve digits at two per byte take 6 bytes. The frames below place this record at offsets 8, 11
// and 3.
constexpr auto dt_bitstruct = make_layout<DtBitstruct>("dt_bitstruct", 6, dt_bitstruct_fields);

constexpr std::array second_bitstruct_fields{
    bcd(0, "second_list", &SecondBitstruct::second_list, 2)};
constexpr auto second_bitstruct =
    make_layout<SecondBitstruct>("dt_bitstruct", 1, second_bitstruct_fields);

// Packed from the MSB like every bit field, so error_list_1 runs from the fault
// in bit 7 to the one in bit 0; the test-information record reorders them.
constexpr std::array test_reply_errors_fields{
    bits(0, 0, "error_list_1", &TestReplyErrors::error_list_1, 1, 8),
    bits(1, 5, "error_list_2", &TestReplyErrors::error_list_2, 1, 3),
    bits(2, 0, "sensor_errors", &TestReplyErrors::sensor_errors, 2, 8),
};
// The record is four bytes. test_reply embeds it at offset 51, so it spans bytes 51..54 and mc_id
// starts right after it.
constexpr auto test_reply_errors =
    make_layout<TestReplyErrors>("errors", 4, test_reply_errors_fields);

constexpr std::array current_type_fields{
    bits(0, 0, "current_type_list", &CurrentType::current_type_list, 1, 8)};
constexpr auto current_type = make_layout<CurrentType>("current_type", 1, current_type_fields);

// Frames.

template <std::size_t N>
constexpr Layout<NoFields> header_only(std::string_view name,
                                       const std::array<Field<NoFields>, N>& fields) {
    // R is deduced as NoFields from the field table. Such a frame is FRAME_SIZE bytes in which
    // only the constant header carries content.
    return make_layout(name, FRAME_SIZE, fields);
}

constexpr std::array test_command_fields{constant<NoFields>(0, {0xAB, 0x04})};
constexpr auto test_command = header_only("test_command_struct", test_command_fields);

// Bytes 6..7 and 49..50 carry no field. The seven voltages are little-endian floats at 17..44,
// while the versions and ssr are big-endian. Only two constant bytes are checked, so a frame
// starting 0xAB 0x04 0x30 also matches this header.
constexpr std::array test_reply_fields{
    constant<TestReply>(0, {0xAB, 0x04}),
    u16be(2, "hardware_version", &TestReply::hardware_version),
    u16be(4, "software_version", &TestReply::software_version),
    record<&TestReply::dt_bitstruct, dt_bitstruct>(8, "dt_bitstruct"),
    u8(14, "meridiem", &TestReply::meridiem),
    u16be(15, "ssr", &TestReply::ssr),
    f32le(17, "voltage", &TestReply::voltage, 7),
    f32le(45, "temperature", &TestReply::temperature),
    record<&TestReply::errors, test_reply_errors>(51, "errors"),
    text(55, "mc_id", &TestReply::mc_id, 11),
};
constexpr auto test_reply =
    make_layout<TestReply>("test_reply_struct", FRAME_SIZE, test_reply_fields);

constexpr std::array get_coefficients_command_fields{constant<NoFields>(0, {0xAB, 0x04, 0x30})};
constexpr auto get_coefficients_command =
    header_only("get_coefficients_command_struct", get_coefficients_command_fields);

// The fields run back to back: board_serial 3..7, commissioner_id 8..10, then three blocks of
// eight big-endian floats, 32 bytes each, ending at 106, with current_type at 107.
constexpr std::array get_coefficients_reply_fields{
    constant<GetCoefficientsReply>(0, {0xAB, 0x04, 0x30}),
    text(3, "board_serial", &GetCoefficientsReply::board_serial, 5),
    text(8, "commissioner_id", &GetCoefficientsReply::commissioner_id, 3),
    f32be(11, "ac_coefficients", &GetCoefficientsReply::ac_coefficients, 8),
    f32be(43, "dc1_coefficients", &GetCoefficientsReply::dc1_coefficients, 8),
    f32be(75, "dc2_coefficients", &GetCoefficientsReply::dc2_coefficients, 8),
    record<&GetCoefficientsReply::current_type, current_type>(107, "current_type"),
};
constexpr auto get_coefficients_reply = make_layout<GetCoefficientsReply>(
    "get_coefficients_reply_struct", FRAME_SIZE, get_coefficients_reply_fields);

// Byte 3 carries no field and is written as 0x00. Each flag takes a byte of its own at offsets
// 4..6.
constexpr std::array get_samples_command_fields{
    constant<GetSamplesCommand>(0, {0xAB, 0x05}),
    u8(2, "number_of_samples_power", &GetSamplesCommand::number_of_samples_power),
    flag(4, "synchronous", &GetSamplesCommand::synchronous),
    flag(5, "master_mode", &GetSamplesCommand::master_mode),
    flag(6, "slave_mode", &GetSamplesCommand::slave_mode),
};
constexpr auto get_samples_command = make_layout<GetSamplesCommand>(
    "get_samples_command_struct", FRAME_SIZE, get_samples_command_fields);

// Bytes 2..10 carry no field. The date-time digits sit at 11..16, followed by the meridiem at 17.
constexpr std::array get_samples_reply_fields{
    constant<GetSamplesReply>(0, {0xAB, 0x05}),
    record<&GetSamplesReply::dt_bitstruct, dt_bitstruct>(11, "dt_bitstruct"),
    u8(17, "meridiem", &GetSamplesReply::meridiem),
    u16be(18, "ssr", &GetSamplesReply::ssr),
    u8(20, "number_of_samples_power", &GetSamplesReply::number_of_samples_power),
    flag(21, "asynchronous", &GetSamplesReply::asynchronous),
};
constexpr auto get_samples_reply =
    make_layout<GetSamplesReply>("get_samples_reply_struct", FRAME_SIZE, get_samples_reply_fields);

// encode_sync_time1 in packedtime.cpp fills this frame: twelve digits at 3..8 and the meridiem
// byte at 9.
constexpr std::array sync_time1_command_fields{
    constant<SyncTime1Command>(0, {0xAB, 0x01, 0x10}),
    record<&SyncTime1Command::dt_bitstruct, dt_bitstruct>(3, "dt_bitstruct"),
    u8(9, "meridiem", &SyncTime1Command::meridiem),
};
constexpr auto sync_time1_command = make_layout<SyncTime1Command>(
    "sync_time1_command_struct", FRAME_SIZE, sync_time1_command_fields);

constexpr std::array sync_time1_reply_fields{constant<NoFields>(0, {0xAB, 0x01, 0x10})};
constexpr auto sync_time1_reply = header_only("sync_time1_reply_struct", sync_time1_reply_fields);

constexpr std::array sync_time2_command_fields{
    constant<SyncTime2Command>(0, {0xAB, 0x02, 0x20}),
    record<&SyncTime2Command::dt_bitstruct, second_bitstruct>(3, "dt_bitstruct"),
    u8(4, "milliseconds", &SyncTime2Command::milliseconds),
};
constexpr auto sync_time2_command = make_layout<SyncTime2Command>(
    "sync_time2_command_struct", FRAME_SIZE, sync_time2_command_fields);

constexpr std::array sync_time2_reply_fields{
    constant<SyncTime2Reply>(0, {0xAB, 0x02, 0x20}),
    flag(3, "success", &SyncTime2Reply::success),
};
constexpr auto sync_time2_reply =
    make_layout<SyncTime2Reply>("sync_time2_reply_struct", FRAME_SIZE, sync_time2_reply_fields);

constexpr std::array get_config_command_fields{constant<NoFields>(0, {0xAB, 0x80, 0x08})};
constexpr auto get_config_command =
    header_only("get_config_command_struct", get_config_command_fields);

// Unlike the other frames, this header does not begin with 0xAB. The one-byte error code follows
// at offset 2.
constexpr std::array error_message_fields{
    constant<ErrorMessage>(0, {0x45, 0x52}),
    u8(2, "error_code", &ErrorMessage::error_code),
};
constexpr auto error_message =
    make_layout<ErrorMessage>("error_message_struct", FRAME_SIZE, error_message_fields);

constexpr std::array stop_collection_command_fields{constant<NoFields>(0, {0xAB, 0x71})};
constexpr auto stop_collection_command =
    header_only("stop_collection_command_struct", stop_collection_command_fields);

constexpr std::array ok_reply_fields{constant<NoFields>(0, {0x4F, 0x4B})};
constexpr auto ok_reply = header_only("ok_reply_struct", ok_reply_fields);

// These are evaluated at compile time, so a table that well_formed rejects breaks the build
// instead of failing at run time.
static_assert(well_formed(dt_bitstruct) && well_formed(second_bitstruct) &&
              well_formed(test_reply_errors) && well_formed(current_type));
static_assert(well_formed(test_command) && well_formed(test_reply));
static_assert(well_formed(get_coefficients_command) && well_formed(get_coefficients_reply));
static_assert(well_formed(get_samples_command) && well_formed(get_samples_reply));
static_assert(well_formed(sync_time1_command) && well_formed(sync_time1_reply));
static_assert(well_formed(sync_time2_command) && well_formed(sync_time2_reply));
static_assert(well_formed(get_config_command) && well_formed(error_message));
static_assert(well_formed(stop_collection_command) && well_formed(ok_reply));

}  // namespace

// The layouts above have internal linkage, so other files reach them only through these
// references. Binding to namespace-scope constexpr objects is constant initialization, so the
// references are usable during other files' static initialization.
const Layout<NoFields>& test_command_struct = test_command;
const Layout<TestReply>& test_reply_struct = test_reply;
const Layout<NoFields>& get_coefficients_command_struct = get_coefficients_command;
const Layout<GetCoefficientsReply>& get_coefficients_reply_struct = get_coefficients_reply;
const Layout<GetSamplesCommand>& get_samples_command_struct = get_samples_command;
const Layout<GetSamplesReply>& get_samples_reply_struct = get_samples_reply;
const Layout<SyncTime1Command>& sync_time1_command_struct = sync_time1_command;
const Layout<NoFields>& sync_time1_reply_struct = sync_time1_reply;
const Layout<SyncTime2Command>& sync_time2_command_struct = sync_time2_command;
const Layout<SyncTime2Reply>& sync_time2_reply_struct = sync_time2_reply;
const Layout<NoFields>& get_config_command_struct = get_config_command;
const Layout<ErrorMessage>& error_message_struct = error_message;
const Layout<NoFields>& stop_collection_command_struct = stop_collection_command;
const Layout<NoFields>& ok_reply_struct = ok_reply;

// Each record type that a frame layout above uses appears once here; sub-record types such as
// DtBitstruct do not.
VORNA_CODEC_INSTANTIATE(NoFields)
VORNA_CODEC_INSTANTIATE(TestReply)
VORNA_CODEC_INSTANTIATE(GetCoefficientsReply)
VORNA_CODEC_INSTANTIATE(GetSamplesCommand)
VORNA_CODEC_INSTANTIATE(GetSamplesReply)
VORNA_CODEC_INSTANTIATE(SyncTime1Command)
VORNA_CODEC_INSTANTIATE(SyncTime2Command)
VORNA_CODEC_INSTANTIATE(SyncTime2Reply)
VORNA_CODEC_INSTANTIATE(ErrorMessage)

}  // namespace vorna::protocol
