#pragma once

#include <vorna/analysis/fileanalysis.h>
#include <vorna/analysis/settings.h>
#include <vorna/hdf/filesummary.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// The exchange between the application and its file-reading helper process
// (vorna-probe): one request frame, one reply frame, over a stream socket.
// A frame is a 4-byte little-endian payload length and the payload.
namespace vorna::probe {

// A frame longer than this is garbage: a summary takes a few hundred bytes.
inline constexpr std::uint32_t MAX_FRAME_SIZE = 1U << 20;

enum class RequestKind : std::uint8_t {
    // Read the file's summary.
    summary = 1,
    // Read every object the file offers, whole, and say whether that worked.
    verify = 2,
    // Read the summary and compute the levels of every channel and the
    // speeds under the request's settings: the file is read once, and only
    // by the helper.
    levels = 3,
};

struct Request {
    RequestKind kind = RequestKind::summary;
    QString path;
    // For a levels request.
    analysis::Settings settings;

    friend bool operator==(const Request&, const Request&) = default;
};

// The helper's answer: the summary (for a summary request), the summary and
// the levels (for a levels request) or nothing (a file that verified), or the
// reason the library gave for refusing the file.
struct Reply {
    std::optional<hdf::FileSummary> summary;
    std::optional<analysis::FileLevels> levels;
    std::optional<QString> error;

    friend bool operator==(const Reply&, const Reply&) = default;
};

// Payloads, without the length prefix. The decoders give nothing for a
// payload that is not exactly one well-formed message.
QByteArray encode_request(const Request& request);
std::optional<Request> decode_request(const QByteArray& payload);
QByteArray encode_reply(const Reply& reply);
std::optional<Reply> decode_reply(const QByteArray& payload);

// The payload with its length prefix.
QByteArray frame(const QByteArray& payload);
// The payload length that a frame's prefix announces.
std::uint32_t frame_payload_size(std::span<const unsigned char, 4> prefix);

}  // namespace vorna::probe
