/*
 * Implements the link to one board on a non-blocking IPv4 TCP socket. Free helpers connect, send
 * and receive, each wait bounded by socket_timeout() through poll. TavroSocket wraps these helpers
 * with logging and with pacing. last_command_time_ is refreshed after every sent command and every
 * complete reply, and each command sleeps until COMMAND_DELAY has passed since then. receive_reply
 * reads an exact length but checks the first bytes for an "ER" error frame. Each board operation
 * builds a frame, sends it, receives and parses the reply, and on success stores the result in the
 * matching public record. connect() must come first; with no socket the helpers raise ENOTCONN.
 */
#include "tavrosocket.h"

#include "crc16.h"
#include "packedtime.h"
#include "sockettimeout.h"

#include <vorna/common/numbertext.h>

#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

namespace vorna::api {
namespace {

using namespace std::chrono_literals;

// default_command_delay is 0.2 s, which becomes 200,000,000 ns here.
const auto COMMAND_DELAY = std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::duration<double>(TavroSocket::default_command_delay));

// How many bytes the first look at a reply needs to tell an error frame.
constexpr std::size_t ERROR_CHECK_SIZE = 4;

// Turns an errno value into its system text for a TransportError.
std::string system_text(int error) {
    return std::system_category().message(error);
}

// Closes a descriptor unless released; keeps connect() free of leaks on failure.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller, after which the destructor closes nothing.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Waits until `fd` is ready for `events`, at most the link time-out.
void wait_ready(int fd, short events) {
    // The deadline is fixed once, so retries after EINTR do not extend the total wait.
    const auto deadline = std::chrono::steady_clock::now() + socket_timeout();
    for (;;) {
        // Rounding up means that 0.4 ms left still polls for 1 ms instead of 0. A deadline already
        // passed is clamped to 0, so poll returns at once and the wait ends as "timed out".
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max(left, 0ms).count()));
        if (ready > 0) {
            // POLLNVAL means the descriptor is not open, which is reported as EBADF.
            if ((entry.revents & POLLNVAL) != 0) {
                throw TransportError(system_text(EBADF));
            }
            // Readiness, an error or a hang-up: the following call reports which.
            return;
        }
        if (ready == 0) {
            throw TransportError("timed out");
        }
        // poll returned -1. Only an interruption is retried, with the remaining time recomputed.
        if (errno != EINTR) {
            throw TransportError(system_text(errno));
        }
    }
}

// Returns 0 only when the peer has closed the connection in order; every caller turns that into
// DisconnectedError.
std::size_t receive_once(int fd, std::uint8_t* into, std::size_t size) {
    if (fd < 0) {
        throw TransportError(system_text(ENOTCONN));
    }
    for (;;) {
        // Try first: when bytes are waiting, one system call is enough.
        const ssize_t got = ::recv(fd, into, size, MSG_DONTWAIT);
        // A positive count can be less than size; callers loop for the rest.
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_ready(fd, POLLIN);
        } else if (errno != EINTR) {
            throw TransportError(system_text(errno));
        }
    }
}

// MSG_NOSIGNAL makes a closed peer fail with an errno, raised as TransportError, instead of
// raising SIGPIPE. Each stall gets a fresh full time-out from wait_ready, so only a single stall
// is bounded, not the whole send.
void send_all(int fd, ByteView bytes) {
    if (fd < 0) {
        throw TransportError(system_text(ENOTCONN));
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t done =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done >= 0) {
            sent += static_cast<std::size_t>(done);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_ready(fd, POLLOUT);
        } else if (errno != EINTR) {
            throw TransportError(system_text(errno));
        }
    }
}

int open_connection(const QString& host, int port) {
    addrinfo hints{};
    // AF_INET restricts lookup to IPv4, so only IPv4 literals are accepted.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // Boards are configured by address: a name would make the GUI thread wait
    // for a name lookup that no time-out bounds.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const int resolved =
        ::getaddrinfo(host.toStdString().c_str(), std::to_string(port).c_str(), &hints, &found);
    // Under AI_NUMERICHOST, a host name or a non-IPv4 text fails with these codes and gets the
    // message about a numeric address.
    if (resolved == EAI_NONAME || resolved == EAI_ADDRFAMILY) {
        throw TransportError(QStringLiteral("Адрес платы \"%1\" должен быть числовым адресом IPv4")
                                 .arg(host)
                                 .toStdString());
    }
    if (resolved != 0) {
        throw TransportError(::gai_strerror(resolved));
    }
    // The address is copied out before freeaddrinfo releases the list; only the first result is
    // used.
    const sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);

    // The socket is created non-blocking so that connect cannot block. wait_ready bounds it, and
    // every later send and receive relies on the same mode.
    FdGuard fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        throw TransportError(system_text(errno));
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // An interrupted connect goes on in the background like a non-blocking one.
        if (errno != EINPROGRESS && errno != EINTR) {
            throw TransportError(system_text(errno));
        }
        // Writability marks the end of the connection attempt, not its success; SO_ERROR below
        // gives the outcome.
        wait_ready(fd.get(), POLLOUT);
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error != 0) {
            throw TransportError(system_text(error));
        }
    }
    // Commands are single frames answered by the board: no reason to delay them.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Released only after every step succeeded, so any throw above closes the socket through the
    // guard.
    return fd.release();
}

// For example, items "1" and "2" give "(1, 2)".
QString joined(const QStringList& items) {
    return u'(' + items.join(QStringLiteral(", ")) + u')';
}

template <class T, std::size_t N>
std::array<T, N> to_array(const std::vector<T>& values) {
    std::array<T, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        // at() throws std::out_of_range when the reply holds fewer than N values; values past N
        // are ignored.
        result[i] = values.at(i);
    }
    return result;
}

}  // namespace

// The real clock, used unless a test passes its own.
LinkClock LinkClock::system() {
    return LinkClock{
        [] { return QDateTime::currentDateTime(); },
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); },
    };
}

// last_command_time_ starts at construction, so a command sent within 0.2 s of creating the link
// still waits out the rest of the delay.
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

void TavroSocket::log_failure(const std::optional<QString>& context, const QString& text) const {
    if (context && !context->isEmpty()) {
        log_.error(*context + QStringLiteral(". ") + text);
    } else {
        log_.error(text);
    }
}

// ---- Transport ----

void TavroSocket::connect() {
    // Closes any earlier socket first. If connecting fails, fd_ stays -1 and is_connected() is
    // false.
    disconnect();
    try {
        fd_ = open_connection(host_, port_);
    } catch (const TransportError&) {
        log_.error(QStringLiteral("Ошибка подключения к плате Tavro"));
        throw;
    }
}

void TavroSocket::disconnect() {
    if (fd_ >= 0) {
        ::close(fd_);  // nothing to do about a failing close
        // Resetting to -1 lets the destructor and a repeated disconnect() skip the close.
        fd_ = -1;
    }
}

void TavroSocket::send_command(ByteView bytes, const std::optional<QString>& context) {
    // For example, with 50 ms passed since the last command or reply, the link sleeps 150 ms;
    // after 0.3 s, wait is negative and there is no sleep.
    const auto wait = COMMAND_DELAY - (clock_.steady_now() - last_command_time_);
    if (wait > std::chrono::nanoseconds::zero()) {
        clock_.sleep_for(wait);
    }
    try {
        send_all(fd_, bytes);
    } catch (const TransportError& e) {
        log_failure(context, QString::fromUtf8(e.what()));
        throw;
    }
    // The time is stamped after the bytes are out, so the delay counts from the end of sending.
    last_command_time_ = clock_.steady_now();
}

std::size_t TavroSocket::read_once(std::uint8_t* into, std::size_t size,
                                   const std::optional<QString>& context) {
    std::size_t got = 0;
    try {
        got = receive_once(fd_, into, size);
    } catch (const TransportError& e) {
        log_failure(context, QString::fromUtf8(e.what()));
        throw;
    }
    // Zero bytes means the board closed the connection.
    if (got == 0) {
        log_.error(QStringLiteral("Сокет отключен"));
        throw DisconnectedError();
    }
    return got;
}

Bytes TavroSocket::receive_reply(std::size_t size, const std::optional<QString>& context) {
    // Room for a whole error frame even when a shorter reply is expected.
    Bytes reply(std::max(size, FRAME_SIZE));
    // in_hand counts the bytes already stored at the front of reply.
    std::size_t in_hand = 0;
    bool checked = false;
    // Loops until exactly size bytes have arrived; each read_once can bring any part of what is
    // wanted.
    while (in_hand < size) {
        std::size_t wanted = size - in_hand;
        // Once the first bytes show a normal reply, the cap is lifted and reads may take
        // everything still wanted in one call.
        if (!checked) {
            // Until the first bytes have been looked at, never ask past the end
            // of a frame: an error frame must end the read after its 250 bytes
            // and leave whatever follows on the connection.
            wanted = std::min(wanted, FRAME_SIZE - in_hand);
        }
        in_hand += read_once(reply.data() + in_hand, wanted, context);
        // The check happens once, as soon as ERROR_CHECK_SIZE bytes have arrived, even if they
        // came over several reads.
        if (!checked && in_hand >= ERROR_CHECK_SIZE) {
            checked = true;
            // error_message is "ER", so only its two characters are compared.
            if (reply[0] == error_message[0] && reply[1] == error_message[1]) {
                raise_error_frame(reply, in_hand, context);
            }
        }
    }
    // Trims the extra room kept for an error frame when size is smaller than FRAME_SIZE.
    reply.resize(size);
    // A full reply also restarts the pacing, so the next command waits COMMAND_DELAY after this
    // reply, not after the command before it.
    last_command_time_ = clock_.steady_now();
    return reply;
}

void TavroSocket::raise_error_frame(Bytes& reply, std::size_t in_hand,
                                    const std::optional<QString>& context) {
    // At most one more read is made; whatever it brings is handed to decode with the bytes already
    // held.
    if (in_hand < FRAME_SIZE) {
        in_hand += read_once(reply.data() + in_hand, FRAME_SIZE - in_hand, context);
    }
    // Still short after one more read: a broken frame, reported as such unlogged.
    const ErrorMessage frame = decode(error_message_struct, ByteView(reply.data(), in_hand));
    // An unknown code gives an empty description, which is replaced with a generic text for the
    // log.
    QString description = ErrorMessageReceived::code_description(frame.error_code);
    if (description.isEmpty()) {
        description = QStringLiteral("Неизвестный код ошибки");
    }
    log_.error(QStringLiteral("Получен ответ с ошибкой (%1)").arg(description));
    // The exception carries only the code; the description goes into the log.
    throw ErrorMessageReceived(frame.error_code);
}

std::size_t TavroSocket::receive_raw_samples(std::span<std::uint8_t> into) {
    // Caps one read at raw_receive_size whatever the span's size. An empty span returns 0 without
    // touching the socket.
    const std::size_t wanted = std::min(into.size(), raw_receive_size);
    if (wanted == 0) {
        return 0;
    }
    std::size_t got = 0;
    try {
        // Calls receive_once directly, so raw reads neither pace nor restart the command delay,
        // and failures carry their own log message.
        got = receive_once(fd_, into.data(), wanted);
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
    if (!raw_scratch_) {
        // Allocated on first use and left uninitialised, since only bytes that arrived are ever
        // copied out.
        raw_scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(raw_receive_size);
    }
    const std::size_t got =
        receive_raw_samples(std::span<std::uint8_t>(raw_scratch_.get(), raw_receive_size));
    // Copies just the got bytes, so the scratch buffer can be reused by the next call.
    return Bytes(raw_scratch_.get(), raw_scratch_.get() + got);
}

QDateTime TavroSocket::decode_time(const std::vector<int>& digits, bool after_noon) {
    return decode_packed_time(digits, after_noon);
}

// ---- Board operations ----

TestResponse TavroSocket::get_test_information() {
    // Kept apart because both parse_message and the time decoding below report with this context.
    const auto parse_context = QStringLiteral("Ошибка парсинга пакета тестовой информации");
    const Bytes command =
        build_message(test_command_struct, NoFields{},
                      QStringLiteral("Ошибка построения пакета запроса тестовой информации"));
    send_command(command, QStringLiteral("Ошибка отправки запроса тестовой информации"));
    const Bytes bytes =
        receive_reply(receive_message_size, QStringLiteral("Ошибка получения тестовой информации"));
    const TestReply reply = parse_message(test_reply_struct, bytes, parse_context);

    TestResponse response;
    response.hardware_version = static_cast<std::uint16_t>(reply.hardware_version);
    response.software_version = static_cast<std::uint16_t>(reply.software_version);
    // An undecodable board clock is a fault of the reply's format.
    response.mc_datetime = codec_step(parse_context, [&] {
        return decode_time(reply.dt_bitstruct.dt_list, reply.meridiem == MERIDIEM_PM);
    });
    response.voltage_list = to_array<float, TestResponse::voltage_count>(reply.voltage);
    response.temperature = reply.temperature;
    response.errors = ErrorsResponse::from_bit_field(reply.errors);
    response.microcontroller_id = QString::fromStdString(reply.mc_id);
    // Stored only after every field has decoded, so a failed exchange leaves the earlier record in
    // place.
    test_information = response;

    QStringList voltages;
    for (const float voltage : reply.voltage) {
        voltages << QString::fromStdString(number_text(static_cast<double>(voltage)));
    }
    QStringList flags;
    // Flags from both lists are joined in order, list 1 then list 2, into one log entry.
    for (const auto* list : {&reply.errors.error_list_1, &reply.errors.error_list_2}) {
        for (const bool flag : *list) {
            flags << (flag ? QStringLiteral("True") : QStringLiteral("False"));
        }
    }
    QStringList sensors;
    for (const int code : reply.errors.sensor_errors) {
        sensors << QString::number(code);
    }
    log_.info(QStringLiteral("Тестовая информация получена\n"
                             "Datetime: %1, HVersion: %2, SVersion: %3, ID: %4,\n"
                             "Voltage: %5,\nErrors: %6,\nSensors Errors: %7")
                  .arg(response.mc_datetime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                       QString::number(response.hardware_version),
                       QString::number(response.software_version), response.microcontroller_id,
                       joined(voltages), joined(flags), joined(sensors)));
    return response;
}

bool TavroSocket::sync_time() {
    // Near the end of a minute, wait for the next one so that the two phases
    // cannot straddle a minute boundary.
    const int second = clock_.local_now().time().second();
    // For example, at second 58 the link sleeps 2.1 s and the phases start early in the next
    // minute.
    if (second >= 58) {
        clock_.sleep_for(std::chrono::seconds(60 - second) + 100ms);
    }

    const auto phase1_context = QStringLiteral("Ошибка построения пакета синхронизации времени 1");
    const SyncTime1Command phase1 =
        codec_step(phase1_context, [&] { return encode_sync_time1(clock_.local_now()); });
    send_command(build_message(sync_time1_command_struct, phase1, phase1_context),
                 QStringLiteral("Ошибка отправки команды синхронизации времени 1"));
    const Bytes reply1 = receive_reply(
        receive_message_size, QStringLiteral("Ошибка получения ответа синхронизации времени 1"));
    // The phase-one reply is parsed only so that a malformed frame raises; its values are not
    // used.
    parse_message(sync_time1_reply_struct, reply1,
                  QStringLiteral("Ошибка парсинга пакета синхронизации времени"));

    // Read before the pacing wait: the frame carries the time of its encoding.
    const auto phase2_context = QStringLiteral("Ошибка построения пакета синхронизации времени 2");
    const SyncTime2Command phase2 =
        codec_step(phase2_context, [&] { return encode_sync_time2(clock_.local_now().time()); });
    send_command(build_message(sync_time2_command_struct, phase2, phase2_context),
                 QStringLiteral("Ошибка отправки команды синхронизации времени 2"));
    const Bytes reply2 = receive_reply(
        receive_message_size, QStringLiteral("Ошибка получения ответа синхронизации времени 2"));
    // Only the success flag of this reply decides the result and the log text.
    const SyncTime2Reply result =
        parse_message(sync_time2_reply_struct, reply2,
                      QStringLiteral("Ошибка парсинга пакета синхронизации времени 2"));

    if (result.success) {
        log_.info(QStringLiteral("Синхронизация времени была произведена успешно"));
    } else {
        log_.info(QStringLiteral("Синхронизация времени была произведена неуспешно"));
    }
    // A negative answer is logged as info and returned, not thrown.
    return result.success;
}

CoefficientsResponse TavroSocket::get_coefficients() {
    const Bytes command =
        build_message(get_coefficients_command_struct, NoFields{},
                      QStringLiteral("Ошибка построения пакета запроса коэффициентов"));
    send_command(command, QStringLiteral("Ошибка отправки команды запроса коэффициентов"));
    const Bytes bytes = receive_reply(
        receive_message_size, QStringLiteral("Ошибка получения ответа запроса коэффициентов"));
    const GetCoefficientsReply reply =
        parse_message(get_coefficients_reply_struct, bytes,
                      QStringLiteral("Ошибка парсинга ответа запроса коэффициентов"));

    CoefficientsResponse response;
    response.board_serial = QString::fromStdString(reply.board_serial);
    response.commissioner_id = QString::fromStdString(reply.commissioner_id);
    // to_array throws if the reply carries fewer than eight values for a list.
    response.ac_coefficients = to_array<float, 8>(reply.ac_coefficients);
    response.dc1_coefficients = to_array<float, 8>(reply.dc1_coefficients);
    response.dc2_coefficients = to_array<float, 8>(reply.dc2_coefficients);
    response.current_type = to_array<bool, 8>(reply.current_type.current_type_list);
    // Replaced only after the whole reply converted successfully.
    coefficients_information = response;
    return response;
}

// Sends the request only; the reply is read by a separate call to receive_data_collection_reply.
void TavroSocket::send_data_collection_command(int number_of_samples_power, bool synchronous,
                                               bool master_mode, bool slave_mode) {
    const Bytes command = build_message(
        get_samples_command_struct,
        GetSamplesCommand{number_of_samples_power, synchronous, master_mode, slave_mode},
        QStringLiteral("Ошибка построения пакета запроса данных"));
    send_command(command, QStringLiteral("Ошибка отправки запроса данных"));
}

DataCollectionResponse TavroSocket::receive_data_collection_reply() {
    const auto parse_context = QStringLiteral("Ошибка парсинга пакета ответа запроса данных");
    const Bytes bytes = receive_reply(receive_message_size,
                                      QStringLiteral("Ошибка получения ответа запроса данных"));
    const GetSamplesReply reply = parse_message(get_samples_reply_struct, bytes, parse_context);

    DataCollectionResponse response;
    response.collection_datetime = codec_step(parse_context, [&] {
        return decode_time(reply.dt_bitstruct.dt_list, reply.meridiem == MERIDIEM_PM);
    });
    response.number_of_samples_power = reply.number_of_samples_power;
    response.asynchronous = reply.asynchronous;
    // Kept as the latest collection record only when the time decoded.
    collection_info = response;
    return response;
}

ConfigRecord TavroSocket::get_config() {
    const Bytes command =
        build_message(get_config_command_struct, NoFields{},
                      QStringLiteral("Ошибка построения пакета запроса конфигурации"));
    send_command(command, QStringLiteral("Ошибка отправки запроса конфигурации"));
    // A configuration reply is config_packet_size bytes, longer than a normal reply; receive_reply
    // still checks its start for an error frame.
    const Bytes bytes = receive_reply(
        config_packet_size, QStringLiteral("Ошибка получения ответа запроса конфигурации"));
    ConfigPacket packet = parse_message(config_packet_struct, bytes,
                                        QStringLiteral("Ошибка парсинга пакета конфигурации"));

    // Over the record as received, header and checksum excluded.
    const std::uint16_t crc = crc16_xmodem(ByteView(bytes).subspan(3, config_packet_size - 5));
    // With config_packet_size 7279, the checksum covers 7274 bytes, from byte 3 to byte 7276,
    // leaving out the first three bytes and the last two.
    if (crc != packet.crc) {
        log_.error(QStringLiteral("CRC не совпадает с полученной конфигурацией"));
        throw ConfigCRCError();
    }
    log_.info(QStringLiteral("Конфигурация получена"));
    // configuration is updated only after the checksums match, so a corrupt packet leaves the
    // earlier record.
    configuration = std::move(packet.config);
    return *configuration;
}

void TavroSocket::send_config(const ConfigRecord& config) {
    const Bytes record =
        build_message(config_struct, config, QStringLiteral("Ошибка построения конфигурации"));
    // The checksum covers the encoded record alone, the same span get_config checks on the way
    // back.
    const std::uint16_t crc = crc16_xmodem(record);
    const Bytes packet =
        build_message(config_packet_struct, ConfigPacket{config, crc},
                      QStringLiteral("Ошибка построения пакета отправки конфигурации"));
    send_command(packet, QStringLiteral("Ошибка отправки конфигурации"));
    // The reply's content is not parsed. A failure shows only as an error frame or a transport
    // error raised by receive_reply.
    receive_reply(receive_message_size,
                  QStringLiteral("Ошибка получения ответа отправки конфигурации"));
    log_.info(QStringLiteral("Конфигурация отправлена"));
}

}  // namespace vorna::api
