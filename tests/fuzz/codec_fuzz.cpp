// Feeds arbitrary bytes to every reply decoder and to the configuration
// packet's. A decoder may refuse with FrameFormatError; any other exception,
// a sanitizer report or a record that does not survive re-encoding is a crash.

#include "vorna/protocol/configrecord.h"
#include "vorna/protocol/crc16.h"
#include "vorna/protocol/packedtime.h"
#include "vorna/protocol/structs.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using namespace vorna::protocol;

template <class R>
std::optional<R> try_decode(const Layout<R>& layout, ByteView bytes) {
    std::optional<R> record;
    try {
        record = decode(layout, bytes);
    } catch (const FrameFormatError&) {
        return std::nullopt;
    }
    // Whatever decodes fits its fields again, and encoding is stable. Not
    // inside the try: a refusal here is a fault.
    const Bytes again = encode(layout, *record);
    if (again.size() != layout_size(layout) || encode(layout, decode(layout, again)) != again) {
        std::abort();
    }
    return record;
}

// What the link does next with a received date-time.
void try_time(const DtBitstruct& digits, int meridiem) {
    try {
        const QDateTime t = decode_packed_time(PackedDateTime{digits, meridiem});
        if (!t.isValid() || t.time().msec() != 0) {
            std::abort();
        }
    } catch (const FrameFormatError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    if (const auto reply = try_decode(test_reply_struct, bytes)) {
        try_time(reply->dt_bitstruct, reply->meridiem);
    }
    try_decode(get_coefficients_reply_struct, bytes);
    if (const auto reply = try_decode(get_samples_reply_struct, bytes)) {
        try_time(reply->dt_bitstruct, reply->meridiem);
    }
    try_decode(sync_time1_reply_struct, bytes);
    try_decode(sync_time2_reply_struct, bytes);
    try_decode(error_message_struct, bytes);
    try_decode(ok_reply_struct, bytes);
    if (try_decode(config_packet_struct, bytes)) {
        (void)crc16_xmodem(bytes.subspan(3, CONFIG_RECORD_SIZE));
    }
    return 0;
}
