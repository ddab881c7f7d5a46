#pragma once

#include "boarderror.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The 250-byte frames exchanged with a board. Each layout is declared data (a
// table of fields with offset, width, encoding and byte order) walked by one
// generic encoder and decoder; see structs.cpp. Records carry the fields under
// their wire names. Integer fields are plain ints and lists are vectors so that
// a value that does not fit its field can be refused when encoding.
namespace vorna::protocol {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t FRAME_SIZE = 250;

// A frame without named fields (requests, acknowledgements).
struct NoFields {
    friend bool operator==(const NoFields&, const NoFields&) = default;
};

// Twelve BCD digits: year (2), month, day, 12-hour hour, minute, second.
struct DtBitstruct {
    std::vector<int> dt_list;
    friend bool operator==(const DtBitstruct&, const DtBitstruct&) = default;
};

struct TestReplyErrors {
    std::vector<bool> error_list_1;  // 8 flags, bit 7 of byte 51 first
    std::vector<bool> error_list_2;  // 3 flags, bit 2 of byte 52 first
    std::vector<int> sensor_errors;  // 8 codes, bits 7-6 of byte 53 first
    friend bool operator==(const TestReplyErrors&, const TestReplyErrors&) = default;
};

struct TestReply {
    int hardware_version = 0;
    int software_version = 0;
    DtBitstruct dt_bitstruct;
    int meridiem = 0;
    int ssr = 0;
    std::vector<float> voltage;  // 7, in VoltageType order
    float temperature = 0;
    TestReplyErrors errors;
    std::string mc_id;
    friend bool operator==(const TestReply&, const TestReply&) = default;
};

struct CurrentType {
    std::vector<bool> current_type_list;  // 8, channel 1 = bit 7
    friend bool operator==(const CurrentType&, const CurrentType&) = default;
};

struct GetCoefficientsReply {
    std::string board_serial;
    std::string commissioner_id;
    std::vector<float> ac_coefficients;   // 8
    std::vector<float> dc1_coefficients;  // 8
    std::vector<float> dc2_coefficients;  // 8
    CurrentType current_type;
    friend bool operator==(const GetCoefficientsReply&, const GetCoefficientsReply&) = default;
};

struct GetSamplesCommand {
    int number_of_samples_power = 0;
    bool synchronous = false;
    bool master_mode = false;
    bool slave_mode = false;
    friend bool operator==(const GetSamplesCommand&, const GetSamplesCommand&) = default;
};

struct GetSamplesReply {
    DtBitstruct dt_bitstruct;
    int meridiem = 0;
    int ssr = 0;
    int number_of_samples_power = 0;
    bool asynchronous = false;
    friend bool operator==(const GetSamplesReply&, const GetSamplesReply&) = default;
};

struct SyncTime1Command {
    DtBitstruct dt_bitstruct;
    int meridiem = 0;
    friend bool operator==(const SyncTime1Command&, const SyncTime1Command&) = default;
};

struct SecondBitstruct {
    std::vector<int> second_list;  // 2 BCD digits, tens first
    friend bool operator==(const SecondBitstruct&, const SecondBitstruct&) = default;
};

struct SyncTime2Command {
    SecondBitstruct dt_bitstruct;
    int milliseconds = 0;  // hundredths of a second, 0..99
    friend bool operator==(const SyncTime2Command&, const SyncTime2Command&) = default;
};

struct SyncTime2Reply {
    bool success = false;
    friend bool operator==(const SyncTime2Reply&, const SyncTime2Reply&) = default;
};

// The codes of an error frame that the system knows.
inline constexpr int ERROR_CODE_BUSY = 101;
inline constexpr int ERROR_CODE_CRC_CONFIG = 102;
inline constexpr int ERROR_CODE_UNKNOWN_COMMAND = 104;

struct ErrorMessage {
    int error_code = 0;
    friend bool operator==(const ErrorMessage&, const ErrorMessage&) = default;
};

namespace codec {
template <class R>
struct Field;
}

// A frame layout for records of type R: its name, its size in bytes and its
// table of fields, which is private data of the codec (layout.h). Callers use
// `name`, `size`, encode() and decode().
template <class R>
struct Layout {
    std::string_view name;
    std::size_t size;
    const codec::Field<R>* fields;
    std::size_t field_count;
};

// Encodes `record`; constant bytes filled in, unused bytes 0x00.
// Throws FrameFormatError when a value does not fit its field.
template <class R>
Bytes encode(const Layout<R>& layout, const R& record);

// Decodes the first `layout.size` bytes of `bytes`; bytes beyond are ignored.
// Throws FrameFormatError for a short buffer, a wrong constant byte, a date-time
// digit above 9 or a text that is not UTF-8. Never reads past `bytes`.
template <class R>
R decode(const Layout<R>& layout, ByteView bytes);

template <class R>
std::size_t layout_size(const Layout<R>& layout);

extern const Layout<NoFields>& test_command_struct;
extern const Layout<TestReply>& test_reply_struct;
extern const Layout<NoFields>& get_coefficients_command_struct;
extern const Layout<GetCoefficientsReply>& get_coefficients_reply_struct;
extern const Layout<GetSamplesCommand>& get_samples_command_struct;
extern const Layout<GetSamplesReply>& get_samples_reply_struct;
extern const Layout<SyncTime1Command>& sync_time1_command_struct;
extern const Layout<NoFields>& sync_time1_reply_struct;
extern const Layout<SyncTime2Command>& sync_time2_command_struct;
extern const Layout<SyncTime2Reply>& sync_time2_reply_struct;
extern const Layout<NoFields>& get_config_command_struct;
extern const Layout<ErrorMessage>& error_message_struct;
extern const Layout<NoFields>& stop_collection_command_struct;
extern const Layout<NoFields>& ok_reply_struct;

}  // namespace vorna::protocol
