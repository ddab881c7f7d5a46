// The board operations of a link: each encodes its command, sends it with the
// link's pacing, reads and decodes the reply and keeps what it learnt in the
// link's board state. Every step names itself in the log when it fails.

#include "tavrosocket.h"

#include "operationlog.h"

#include "vorna/protocol/crc16.h"
#include "vorna/protocol/packedtime.h"

#include <array>
#include <chrono>
#include <vector>

namespace vorna::link {
namespace {

using namespace std::chrono_literals;
using namespace protocol;

// Copies the first N elements of a vector into a fixed array and ignores any past N. For example,
// a nine-value list for N = 8 keeps its first eight.
template <class T, std::size_t N>
std::array<T, N> to_array(const std::vector<T>& values) {
    std::array<T, N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        // at() throws std::out_of_range when the vector has fewer than N elements, so a short list
        // never leaves default zeros in the array.
        result[i] = values.at(i);
    }
    return result;
}

}  // namespace

// Forwards to the protocol's packed-time decoder. after_noon marks the decoded hour as belonging
// to the afternoon half of the day.
QDateTime TavroSocket::decode_time(const std::vector<int>& digits, bool after_noon) {
    return decode_packed_time(digits, after_noon);
}

// Runs one exchange in a fixed order: build the request, send it, read receive_message_size bytes,
// parse them as a test reply, then translate the reply into a TestResponse.
TestResponse TavroSocket::get_test_information() {
    const auto parse_context = QStringLiteral("Ошибка парсинга пакета тестовой информации");
    const Bytes command =
        build_message(test_command_struct, NoFields{},
                      QStringLiteral("Ошибка построения пакета запроса тестовой информации"));
    send_command(command, QStringLiteral("Ошибка отправки запроса тестовой информации"));
    const Bytes bytes =
        receive_reply(receive_message_size, QStringLiteral("Ошибка получения тестовой информации"));
    const TestReply reply = parse_message(test_reply_struct, bytes, parse_context);

    TestResponse response;
    // Both versions are narrowed to 16 bits by the cast.
    response.hardware_version = static_cast<std::uint16_t>(reply.hardware_version);
    response.software_version = static_cast<std::uint16_t>(reply.software_version);
    // An undecodable board clock is a fault of the reply's format.
    response.mc_datetime = codec_step(parse_context, [&] {
        return decode_time(reply.dt_bitstruct.dt_list, reply.meridiem == MERIDIEM_PM);
    });
    // Takes exactly voltage_count readings, so a reply with fewer voltages fails inside to_array.
    response.voltage_list = to_array<float, TestResponse::voltage_count>(reply.voltage);
    response.temperature = reply.temperature;
    // Reorders the fault bits from packing order into source and sensor order.
    response.errors = ErrorsResponse::from_bit_field(reply.errors);
    response.microcontroller_id = QString::fromStdString(reply.mc_id);
    // The state is written only after every step above has returned, so it never holds a
    // half-built record.
    state_.test_information = response;

    // Both the raw reply and the response are passed, because some lists are logged as the reply
    // carried them.
    log_.info(test_information_text(reply, response));
    return response;
}

bool TavroSocket::sync_time() {
    // Near the end of a minute, wait for the next one so that the two phases
    // cannot straddle a minute boundary.
    const int second = clock_.local_now().time().second();
    // For example, at second 58 the wait is 2 s plus 100 ms, ending about 0.1 s into the next
    // minute. At second 57 there is no wait.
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
    // The parsed reply is thrown away. Parsing only checks that phase 1 was answered in the
    // expected format before phase 2 is built.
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
    const SyncTime2Reply result =
        parse_message(sync_time2_reply_struct, reply2,
                      QStringLiteral("Ошибка парсинга пакета синхронизации времени 2"));

    // Only the phase-2 reply decides the result. Both outcomes are logged at info level.
    if (result.success) {
        log_.info(QStringLiteral("Синхронизация времени была произведена успешно"));
    } else {
        log_.info(QStringLiteral("Синхронизация времени была произведена неуспешно"));
    }
    return result.success;
}

// Uses the same build, send, receive and parse order as the test information. The reply's lists
// are then copied into eight-entry arrays.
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
    response.ac_coefficients = to_array<float, 8>(reply.ac_coefficients);
    response.dc1_coefficients = to_array<float, 8>(reply.dc1_coefficients);
    response.dc2_coefficients = to_array<float, 8>(reply.dc2_coefficients);
    // Copied index for index, so the flags keep the order in which the reply listed them.
    response.current_type = to_array<bool, 8>(reply.current_type.current_type_list);
    // The state is replaced only after every list has been copied, so a short list leaves the old
    // record in place.
    state_.coefficients_information = response;
    return response;
}

// Sends the sample request and reads nothing back. The answer is read by
// receive_data_collection_reply, so the two calls form one collection in that order.
void TavroSocket::send_data_collection_command(int number_of_samples_power, bool synchronous,
                                               bool master_mode, bool slave_mode) {
    const Bytes command = build_message(
        get_samples_command_struct,
        GetSamplesCommand{number_of_samples_power, synchronous, master_mode, slave_mode},
        QStringLiteral("Ошибка построения пакета запроса данных"));
    send_command(command, QStringLiteral("Ошибка отправки запроса данных"));
}

// Reads and parses the answer to a request sent earlier by send_data_collection_command. It then
// records the collection time stamp, sample power and mode.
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
    // The last collection record is replaced only once its time stamp has decoded.
    state_.collection_info = response;
    return response;
}

ConfigRecord TavroSocket::get_config() {
    const Bytes command =
        build_message(get_config_command_struct, NoFields{},
                      QStringLiteral("Ошибка построения пакета запроса конфигурации"));
    send_command(command, QStringLiteral("Ошибка отправки запроса конфигурации"));
    const Bytes bytes = receive_reply(
        CONFIG_PACKET_SIZE, QStringLiteral("Ошибка получения ответа запроса конфигурации"));
    ConfigPacket packet = parse_message(config_packet_struct, bytes,
                                        QStringLiteral("Ошибка парсинга пакета конфигурации"));

    // Over the record as received, header and checksum excluded.
    const std::uint16_t crc = crc16_xmodem(ByteView(bytes).subspan(3, CONFIG_PACKET_SIZE - 5));
    if (crc != packet.crc) {
        log_.error(QStringLiteral("CRC не совпадает с полученной конфигурацией"));
        // Thrown before state_ is touched, so a mismatching configuration never replaces the
        // stored one.
        throw ConfigCRCError();
    }
    log_.info(QStringLiteral("Конфигурация получена"));
    // The record is moved into the board state, and the return below copies it back out.
    state_.configuration = std::move(packet.config);
    return *state_.configuration;
}

void TavroSocket::send_config(const ConfigRecord& config) {
    const Bytes record =
        build_message(config_struct, config, QStringLiteral("Ошибка построения конфигурации"));
    // The checksum covers the record encoded on its own, matching the check get_config applies to
    // records it receives.
    const std::uint16_t crc = crc16_xmodem(record);
    // The record is encoded a second time, now inside the packet next to its checksum.
    const Bytes packet =
        build_message(config_packet_struct, ConfigPacket{config, crc},
                      QStringLiteral("Ошибка построения пакета отправки конфигурации"));
    send_command(packet, QStringLiteral("Ошибка отправки конфигурации"));
    // The reply's bytes are read but not inspected. Only its arrival is awaited before the success
    // log.
    receive_reply(receive_message_size,
                  QStringLiteral("Ошибка получения ответа отправки конфигурации"));
    log_.info(QStringLiteral("Конфигурация отправлена"));
}

}  // namespace vorna::link
