#include "probeprotocol.h"

#include <QDataStream>
#include <QIODevice>

namespace vorna::probe {
namespace {

// Both ends are built together, so one fixed stream version suffices.
constexpr QDataStream::Version STREAM_VERSION = QDataStream::Qt_6_4;
constexpr quint8 REPLY_SUMMARY = 1;
constexpr quint8 REPLY_VERIFIED = 2;
constexpr quint8 REPLY_ERROR = 3;

template <typename T>
void put(QDataStream& out, const std::optional<T>& value) {
    out << value.has_value();
    if (value) {
        out << *value;
    }
}

template <typename T>
void get(QDataStream& in, std::optional<T>& value) {
    bool present = false;
    in >> present;
    if (present) {
        T read{};
        in >> read;
        value = std::move(read);
    } else {
        value.reset();
    }
}

// QDataStream knows qint64, which need not be the same type as std::int64_t.
void put(QDataStream& out, const std::optional<std::int64_t>& value) {
    put(out, value ? std::optional<qint64>(*value) : std::nullopt);
}

void get(QDataStream& in, std::optional<std::int64_t>& value) {
    std::optional<qint64> read;
    get(in, read);
    value = read ? std::optional<std::int64_t>(*read) : std::nullopt;
}

void put(QDataStream& out, const QString& value) {
    out << value;
}

void get(QDataStream& in, QString& value) {
    in >> value;
}

// The summary's fields in their order on the wire.
template <typename Summary, typename Visit>
void visit_fields(Summary& s, Visit visit) {
    visit(s.date_time);
    visit(s.number_of_samples);
    visit(s.train_type);
    visit(s.train_serial);
    visit(s.mileage);
    visit(s.working_mode);
    visit(s.load_level);
    visit(s.technical_condition);
    visit(s.unit_a_date_time);
    visit(s.unit_a_date_time_error);
}

template <typename Fill>
auto decode(const QByteArray& payload, Fill fill)
    -> std::optional<decltype(fill(std::declval<QDataStream&>()))> {
    QDataStream in(payload);
    in.setVersion(STREAM_VERSION);
    auto value = fill(in);
    // Trailing bytes or a short read mean the message is not what was sent.
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

QByteArray encode_request(const Request& request) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(STREAM_VERSION);
    out << static_cast<quint8>(request.kind) << request.path;
    return payload;
}

std::optional<Request> decode_request(const QByteArray& payload) {
    std::optional<Request> request = decode(payload, [](QDataStream& in) {
        quint8 kind = 0;
        Request read;
        in >> kind >> read.path;
        read.kind = static_cast<RequestKind>(kind);
        return read;
    });
    if (request && request->kind != RequestKind::summary && request->kind != RequestKind::verify) {
        return std::nullopt;
    }
    return request;
}

// A date-time travels with its kind (local, UTC, offset) and milliseconds, so the reader
// gets the very value the library gave the helper.
QByteArray encode_reply(const Reply& reply) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(STREAM_VERSION);
    if (reply.error) {
        out << REPLY_ERROR << *reply.error;
    } else if (reply.summary) {
        out << REPLY_SUMMARY;
        visit_fields(*reply.summary, [&out](const auto& field) { put(out, field); });
    } else {
        out << REPLY_VERIFIED;
    }
    return payload;
}

std::optional<Reply> decode_reply(const QByteArray& payload) {
    bool known = true;
    std::optional<Reply> reply = decode(payload, [&known](QDataStream& in) {
        quint8 kind = 0;
        in >> kind;
        Reply read;
        if (kind == REPLY_ERROR) {
            QString error;
            in >> error;
            read.error = error;
        } else if (kind == REPLY_SUMMARY) {
            hdf::FileSummary summary;
            visit_fields(summary, [&in](auto& field) { get(in, field); });
            read.summary = std::move(summary);
        } else if (kind != REPLY_VERIFIED) {
            known = false;
        }
        return read;
    });
    return known ? reply : std::nullopt;
}

QByteArray frame(const QByteArray& payload) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    QByteArray framed;
    framed.reserve(payload.size() + 4);
    for (int shift = 0; shift < 32; shift += 8) {
        framed.append(static_cast<char>((size >> shift) & 0xFF));
    }
    framed.append(payload);
    return framed;
}

std::uint32_t frame_payload_size(std::span<const unsigned char, 4> prefix) {
    return prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) |
           (static_cast<std::uint32_t>(prefix[3]) << 24);
}

}  // namespace vorna::probe
