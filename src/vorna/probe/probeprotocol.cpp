/*
 * Encodes and decodes the request and reply payloads exchanged with the helper, using QDataStream
 * at one fixed version, and builds and reads the frame length prefix. Small put/get overloads
 * serialise each field type, optionals as a presence flag followed by the value, and visit_fields
 * fixes the summary's field order so both directions walk it identically. The decoders run inside
 * decode(), which rejects any payload that leaves the stream in error or has bytes left over; they
 * also reject unknown kinds, out-of-range enumerations and oversized counts. Settings travel only
 * in levels requests, and levels only in levels replies.
 */
#include "probeprotocol.h"

#include <QDataStream>
#include <QIODevice>

namespace vorna::probe {
namespace {

// Both ends are built together, so one fixed stream version suffices.
constexpr QDataStream::Version STREAM_VERSION = QDataStream::Qt_6_4;
// One-byte reply tags written before the body; decode_reply rejects any other value.
constexpr quint8 REPLY_SUMMARY = 1;
constexpr quint8 REPLY_VERIFIED = 2;
constexpr quint8 REPLY_ERROR = 3;
constexpr quint8 REPLY_LEVELS = 4;

// A bool flag, then the value only when the flag is true; an empty optional takes one byte.
template <typename T>
void put(QDataStream& out, const std::optional<T>& value) {
    out << value.has_value();
    if (value) {
        out << *value;
    }
}

// The target is reset on a false flag, so a reused object keeps no earlier value.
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
    // Encoder and decoder both call this, so reordering or adding a field changes both sides of
    // the wire format together.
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

// Settings and levels as plain values; names travel as UTF-8.
void put(QDataStream& out, const std::optional<analysis::ZoneLimits>& limits) {
    out << limits.has_value();
    if (limits) {
        out << limits->ab << limits->bc << limits->cd;
    }
}

void get(QDataStream& in, std::optional<analysis::ZoneLimits>& limits) {
    bool present = false;
    in >> present;
    // Reset first so a false flag leaves no old limits behind.
    limits.reset();
    if (present) {
        analysis::ZoneLimits read;
        in >> read.ab >> read.bc >> read.cd;
        limits = read;
    }
}

// Layout: unit byte, band_low, band_high, block as qint32, the global limits, then for each side
// its limits followed by each of its channels' limits in index order.
void put(QDataStream& out, const analysis::Settings& settings) {
    out << static_cast<quint8>(settings.unit) << settings.band_low << settings.band_high
        << static_cast<qint32>(settings.block);
    put(out, settings.limits);
    for (int side = 0; side < analysis::SIDES; ++side) {
        put(out, settings.side_limits[side]);
        for (int channel = 0; channel < analysis::CHANNELS_PER_SIDE; ++channel) {
            put(out, settings.channel_limits[side][channel]);
        }
    }
}

// Returns false only for an unknown unit byte; a short stream is caught afterwards by decode()
// through the stream status.
bool get(QDataStream& in, analysis::Settings& settings) {
    quint8 unit = 0;
    qint32 block = 0;
    in >> unit >> settings.band_low >> settings.band_high >> block;
    settings.block = block;
    // A byte above MillimetresPerSecond's value is rejected before it is cast to the enumeration.
    if (unit > static_cast<quint8>(analysis::InputUnit::MillimetresPerSecond)) {
        return false;
    }
    settings.unit = static_cast<analysis::InputUnit>(unit);
    get(in, settings.limits);
    for (int side = 0; side < analysis::SIDES; ++side) {
        get(in, settings.side_limits[side]);
        for (int channel = 0; channel < analysis::CHANNELS_PER_SIDE; ++channel) {
            get(in, settings.channel_limits[side][channel]);
        }
    }
    return true;
}

void put(QDataStream& out, const std::string& text) {
    out << QString::fromStdString(text);
}

void get(QDataStream& in, std::string& text) {
    QString read;
    in >> read;
    text = read.toStdString();
}

// Per channel: side and index as qint32, the name, five level values and the zone as a signed
// byte, -1 meaning no zone. Tachometers follow under their own count, each with a bool before its
// optional speed block.
void put(QDataStream& out, const analysis::FileLevels& levels) {
    out << levels.sample_rate << static_cast<qint64>(levels.number_of_samples)
        << static_cast<quint32>(levels.channels.size());
    for (const analysis::ChannelResult& channel : levels.channels) {
        out << static_cast<qint32>(channel.side) << static_cast<qint32>(channel.channel);
        put(out, channel.name);
        const analysis::ChannelLevels& l = channel.levels;
        out << l.a_rms << l.a_peak << l.crest << l.kurtosis << l.v_rms;
        out << static_cast<qint8>(channel.zone ? static_cast<int>(*channel.zone) : -1);
    }
    out << static_cast<quint32>(levels.tachometers.size());
    for (const analysis::TachometerResult& tachometer : levels.tachometers) {
        out << static_cast<qint32>(tachometer.index);
        put(out, tachometer.name);
        out << static_cast<qint32>(tachometer.side) << static_cast<qint32>(tachometer.channel)
            << tachometer.speed.has_value();
        if (tachometer.speed) {
            out << tachometer.speed->rpm_mean << tachometer.speed->rpm_min
                << tachometer.speed->rpm_max << static_cast<qint32>(tachometer.speed->revolutions);
        }
    }
}

// A file has 16 channels and 4 tachometers; a count far above is garbage.
constexpr quint32 MAX_ITEMS = 64;

// A count above MAX_ITEMS, such as 65, fails at once, so a corrupt count cannot drive a huge loop.
// Both loops also stop as soon as the stream errors, leaving decode() to reject the message.
bool get(QDataStream& in, analysis::FileLevels& levels) {
    qint64 samples = 0;
    quint32 channels = 0;
    in >> levels.sample_rate >> samples >> channels;
    levels.number_of_samples = samples;
    if (channels > MAX_ITEMS) {
        return false;
    }
    for (quint32 i = 0; i < channels && in.status() == QDataStream::Ok; ++i) {
        analysis::ChannelResult channel;
        qint32 side = 0;
        qint32 index = 0;
        qint8 zone = -1;
        in >> side >> index;
        get(in, channel.name);
        analysis::ChannelLevels& l = channel.levels;
        in >> l.a_rms >> l.a_peak >> l.crest >> l.kurtosis >> l.v_rms >> zone;
        // Zones above D fail; any negative byte, not only -1, leaves the zone empty.
        if (zone > static_cast<qint8>(analysis::Zone::D)) {
            return false;
        }
        channel.side = side;
        channel.channel = index;
        if (zone >= 0) {
            channel.zone = static_cast<analysis::Zone>(zone);
        }
        levels.channels.push_back(std::move(channel));
    }
    quint32 tachometers = 0;
    in >> tachometers;
    if (tachometers > MAX_ITEMS) {
        return false;
    }
    for (quint32 i = 0; i < tachometers && in.status() == QDataStream::Ok; ++i) {
        analysis::TachometerResult tachometer;
        qint32 index = 0;
        qint32 side = 0;
        qint32 channel = 0;
        bool has_speed = false;
        in >> index;
        get(in, tachometer.name);
        in >> side >> channel >> has_speed;
        tachometer.index = index;
        tachometer.side = side;
        tachometer.channel = channel;
        if (has_speed) {
            analysis::ShaftSpeed speed;
            qint32 revolutions = 0;
            in >> speed.rpm_mean >> speed.rpm_min >> speed.rpm_max >> revolutions;
            speed.revolutions = revolutions;
            tachometer.speed = speed;
        }
        levels.tachometers.push_back(std::move(tachometer));
    }
    return true;
}

// The optional's type follows the filler's return type. Status and position are checked after
// filling, so a short read, which sets ReadPastEnd, and leftover bytes both give nothing.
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

// Kind byte and path, then the settings only for a levels request; decode_request mirrors this.
QByteArray encode_request(const Request& request) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(STREAM_VERSION);
    out << static_cast<quint8>(request.kind) << request.path;
    if (request.kind == RequestKind::levels) {
        put(out, request.settings);
    }
    return payload;
}

// The kind is cast before being checked; known stays true only for the three defined kinds and,
// for levels, only when the settings decode. A kind byte of 7, say, decodes without stream error
// but is discarded here.
std::optional<Request> decode_request(const QByteArray& payload) {
    bool known = true;
    std::optional<Request> request = decode(payload, [&known](QDataStream& in) {
        quint8 kind = 0;
        Request read;
        in >> kind >> read.path;
        read.kind = static_cast<RequestKind>(kind);
        if (read.kind == RequestKind::levels) {
            known = get(in, read.settings);
        } else {
            known = read.kind == RequestKind::summary || read.kind == RequestKind::verify;
        }
        return read;
    });
    return known ? request : std::nullopt;
}

// A date-time travels with its kind (local, UTC, offset) and milliseconds, so the reader
// gets the very value the library gave the helper.
QByteArray encode_reply(const Reply& reply) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(STREAM_VERSION);
    // An error takes precedence over any other field; a summary without levels is sent as
    // REPLY_SUMMARY, and a reply with neither summary nor error as REPLY_VERIFIED.
    if (reply.error) {
        out << REPLY_ERROR << *reply.error;
    } else if (reply.summary && reply.levels) {
        out << REPLY_LEVELS;
        visit_fields(*reply.summary, [&out](const auto& field) { put(out, field); });
        put(out, *reply.levels);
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
        } else if (kind == REPLY_SUMMARY || kind == REPLY_LEVELS) {
            hdf::FileSummary summary;
            visit_fields(summary, [&in](auto& field) { get(in, field); });
            read.summary = std::move(summary);
            if (kind == REPLY_LEVELS) {
                analysis::FileLevels levels;
                known = get(in, levels);
                read.levels = std::move(levels);
            }
        } else if (kind != REPLY_VERIFIED) {
            known = false;
        }
        return read;
    });
    return known ? reply : std::nullopt;
}

// The length is written least significant byte first: a 300-byte payload (0x012C) gets the prefix
// 2C 01 00 00.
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

// Inverse of frame(): the bytes 2C 01 00 00 give 300. The top byte is widened to uint32 before its
// shift, because a byte promoted to int and shifted left by 24 could overflow a signed int.
std::uint32_t frame_payload_size(std::span<const unsigned char, 4> prefix) {
    return prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) |
           (static_cast<std::uint32_t>(prefix[3]) << 24);
}

}  // namespace vorna::probe
