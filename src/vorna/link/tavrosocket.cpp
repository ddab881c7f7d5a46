/*
 * Carries out the transport side of one board link over a descriptor from the tcp helpers. connect
 * opens a fresh descriptor after dropping any old one, send_command spaces commands at least
 * default_command_delay apart, and receive_reply reads an exact-length reply while watching its
 * first bytes for an error frame, which is decoded, logged and raised as ErrorMessageReceived.
 * Transport failures are logged with the caller's context and rethrown, and a read of zero bytes
 * becomes DisconnectedError. last_command_time_ is stamped after both sends and replies, so pacing
 * counts from the latest exchange either way; the raw sample readers neither wait for nor update
 * it.
 */
#include "tavrosocket.h"

#include "sockettimeout.h"
#include "tcpdescriptor.h"

#include <algorithm>
#include <thread>

namespace vorna::link {
namespace {

using protocol::Bytes;
using protocol::ByteView;
using protocol::decode;
using protocol::error_message_struct;
using protocol::ErrorMessage;
using protocol::FRAME_SIZE;

// default_command_delay is a double in seconds (0.2); going through duration<double> and then to
// nanoseconds gives 200000000 ns, the unit send_command compares against.
const auto COMMAND_DELAY = std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::duration<double>(TavroSocket::default_command_delay));

// How many bytes the first look at a reply needs to tell an error frame.
constexpr std::size_t ERROR_CHECK_SIZE = 4;

}  // namespace

// Each member is a lambda over the real clocks or thread sleep, so every call reads the time
// afresh.
LinkClock LinkClock::system() {
    return LinkClock{
        [] { return QDateTime::currentDateTime(); },
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); },
    };
}

// clock_ is declared before last_command_time_, so it is ready when used here; a command sent
// within 0.2 s of construction still waits out the rest of the delay.
TavroSocket::TavroSocket(QString host, int port, LinkClock clock)
    : host_(std::move(host)),
      port_(port),
      clock_(std::move(clock)),
      last_command_time_(clock_.steady_now()) {}

TavroSocket::~TavroSocket() {
    disconnect();
}

bool TavroSocket::is_connected() const {
    return fd_ >= 0;
}

// An empty context string is treated like none, so no leading ". " appears.
void TavroSocket::log_failure(const std::optional<QString>& context, const QString& text) const {
    if (context && !context->isEmpty()) {
        log_.error(*context + QStringLiteral(". ") + text);
    } else {
        log_.error(text);
    }
}

// ---- Transport ----

void TavroSocket::connect() {
    // Closing first means a second connect reconnects instead of leaking the old socket; if
    // opening fails, fd_ stays -1 and the link reads as disconnected.
    disconnect();
    try {
        fd_ = tcp::open_connection(host_, port_);
    } catch (const TransportError&) {
        log_.error(QStringLiteral("Ошибка подключения к плате Tavro"));
        throw;
    }
}

void TavroSocket::disconnect() {
    if (fd_ >= 0) {
        ::close(fd_);  // nothing to do about a failing close
        // Resetting to -1 makes a later disconnect, such as the destructor's, do nothing.
        fd_ = -1;
    }
}

void TavroSocket::send_command(ByteView bytes, const std::optional<QString>& context) {
    // Wait is the delay minus the time since the last exchange: 50 ms after it, 150 ms of sleep;
    // after 300 ms the value is negative and no sleep happens.
    const auto wait = COMMAND_DELAY - (clock_.steady_now() - last_command_time_);
    if (wait > std::chrono::nanoseconds::zero()) {
        clock_.sleep_for(wait);
    }
    try {
        tcp::send_all(fd_, bytes);
    } catch (const TransportError& e) {
        log_failure(context, QString::fromUtf8(e.what()));
        throw;
    }
    // Stamped after the send completes, so the next delay counts from when this command left.
    last_command_time_ = clock_.steady_now();
}

std::size_t TavroSocket::read_once(std::uint8_t* into, std::size_t size,
                                   const std::optional<QString>& context) {
    std::size_t got = 0;
    try {
        got = tcp::receive_once(fd_, into, size);
    } catch (const TransportError& e) {
        log_failure(context, QString::fromUtf8(e.what()));
        throw;
    }
    // receive_one returns 0 only for a closed peer; raising here guarantees callers at least one
    // byte, so their read loops always advance.
    if (got == 0) {
        log_.error(QStringLiteral("Сокет отключен"));
        throw DisconnectedError();
    }
    return got;
}

Bytes TavroSocket::receive_reply(std::size_t size, const std::optional<QString>& context) {
    // Room for a whole error frame even when a shorter reply is expected.
    Bytes reply(std::max(size, FRAME_SIZE));
    std::size_t in_hand = 0;
    bool checked = false;
    // Reads until exactly size bytes are in hand; wanted never exceeds size - in_hand, so in_hand
    // never passes size. E.g. size 6: a 3-byte read leaves it unchecked, the next asks for 3 and
    // reaches 6.
    while (in_hand < size) {
        std::size_t wanted = size - in_hand;
        if (!checked) {
            // Until the first bytes have been looked at, never ask past the end
            // of a frame: an error frame must end the read after its 250 bytes
            // and leave whatever follows on the connection.
            wanted = std::min(wanted, FRAME_SIZE - in_hand);
        }
        in_hand += read_once(reply.data() + in_hand, wanted, context);
        // The check runs once, as soon as four bytes have arrived, though only two are compared; a
        // reply requested shorter than four bytes is never checked.
        if (!checked && in_hand >= ERROR_CHECK_SIZE) {
            checked = true;
            if (reply[0] == error_message[0] && reply[1] == error_message[1]) {
                raise_error_frame(reply, in_hand, context);
            }
        }
    }
    // Shrinks the FRAME_SIZE-wide buffer back to the requested length.
    reply.resize(size);
    // A reply counts as the last exchange, so the next command is paced from its arrival.
    last_command_time_ = clock_.steady_now();
    return reply;
}

// Completes the frame with at most one further read, then decodes its error code, logs a
// description or the fallback text, and throws; the buffer already has FRAME_SIZE bytes of room
// from receive_reply.
void TavroSocket::raise_error_frame(Bytes& reply, std::size_t in_hand,
                                    const std::optional<QString>& context) {
    if (in_hand < FRAME_SIZE) {
        in_hand += read_once(reply.data() + in_hand, FRAME_SIZE - in_hand, context);
    }
    // Still short after one more read: a broken frame, reported as such unlogged.
    const ErrorMessage frame = decode(error_message_struct, ByteView(reply.data(), in_hand));
    QString description = ErrorMessageReceived::code_description(frame.error_code);
    if (description.isEmpty()) {
        description = QStringLiteral("Неизвестный код ошибки");
    }
    log_.error(QStringLiteral("Получен ответ с ошибкой (%1)").arg(description));
    throw ErrorMessageReceived(frame.error_code);
}

std::size_t TavroSocket::receive_raw_samples(std::span<std::uint8_t> into) {
    // An empty span returns 0 without touching the socket, the only way a result below 1 comes
    // back.
    const std::size_t wanted = std::min(into.size(), raw_receive_size);
    if (wanted == 0) {
        return 0;
    }
    std::size_t got = 0;
    try {
        got = tcp::receive_once(fd_, into.data(), wanted);
    } catch (const TransportError& e) {
        log_.error(QStringLiteral("Ошибка получения пакета данных. (%1)")
                       .arg(QString::fromUtf8(e.what())));
        throw;
    }
    if (got == 0) {
        log_.error(QStringLiteral("Сокет отключен"));
        throw DisconnectedError();
    }
    return got;
}

Bytes TavroSocket::receive_raw_samples() {
    // Allocated once on first use and kept; left uninitialised because only the bytes actually
    // received are copied out.
    if (!raw_scratch_) {
        raw_scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(raw_receive_size);
    }
    const std::size_t got =
        receive_raw_samples(std::span<std::uint8_t>(raw_scratch_.get(), raw_receive_size));
    return Bytes(raw_scratch_.get(), raw_scratch_.get() + got);
}

}  // namespace vorna::link
