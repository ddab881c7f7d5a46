/*
 * Answers board commands. classify() reads the header byte, code and sub-code, and answer()
 * decodes the fields and builds a Reaction: the reply bytes, an optional collection request and
 * whether to stop a stream. The state that commands change is held here: the clock, set by SYNC1
 * and then SYNC2, and the configuration record, written with CRC checking and read back with a
 * fresh CRC. Fault settings can replace a reply with an error frame, fail phase 2 or corrupt the
 * config CRC. Any FrameFormatError from decoding becomes an unknown-command error frame.
 */
#include "boardprotocol.h"

#include <vorna/protocol/boarderror.h>
#include <vorna/protocol/crc16.h>
#include <vorna/protocol/packedtime.h>

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace vorna::sim {
namespace {

// A frame without this first byte classifies as UNKNOWN.
constexpr std::uint8_t HEADER = 0xAB;

std::vector<float> floats(const auto& values) {
    return std::vector<float>(values.begin(), values.end());
}

protocol::Bytes encode_ok() {
    return protocol::encode(protocol::ok_reply_struct, protocol::NoFields{});
}

// The CRC is stored big-endian in the packet's last two bytes; 0x12 0x34 read as 0x1234.
std::uint16_t stored_crc(protocol::ByteView packet) {
    return static_cast<std::uint16_t>((packet[protocol::CONFIG_PACKET_SIZE - 2] << 8U) |
                                      packet[protocol::CONFIG_PACKET_SIZE - 1]);
}

// The record follows the three leading packet bytes, and the CRC covers only the record.
protocol::ByteView record_bytes(protocol::ByteView packet) {
    return packet.subspan(3, protocol::CONFIG_RECORD_SIZE);
}

}  // namespace

// Builds the default record: loopback network settings on the given port, gain and coefficient 1,
// a sensor range of -10..10, and all channels on.
protocol::ConfigRecord initial_config(const BoardSettings& settings, int port) {
    protocol::ConfigRecord config = protocol::zero_config_record();
    config.net_cfg.ip = {127, 0, 0, 1};
    config.net_cfg.mask = {255, 0, 0, 0};
    config.net_cfg.gateway = {127, 0, 0, 1};
    config.net_cfg.port = port;
    // A locally administered address that tells the boards of a process apart.
    const int letter = settings.name.empty() ? 0 : static_cast<unsigned char>(settings.name[0]);
    config.net_cfg.mac = {0x02, 0x00, 0x5E, 0x00, 0x00, letter};
    config.net_cfg.modbus_address = 1;
    config.net_cfg.modbus_speed = 4;
    config.all_channels_cfg.decimator = 1;
    // The higher of the crank and cam channels, but at least 0. Crank 2 with cam -1 gives 2, and
    // both -1 give 0.
    config.all_channels_cfg.tachometer_master_channel =
        std::max(0, std::max(settings.signal.crank_channel, settings.signal.cam_channel));
    for (int c = 0; c < CHANNELS; ++c) {
        protocol::ChannelCfg& channel = config.channel_array[static_cast<std::size_t>(c)];
        channel.ac_gain = 1;
        channel.dc_gain = settings.dc_gain[static_cast<std::size_t>(c)];
        channel.turned_on = 1;
        channel.tachometer_channel =
            c == settings.signal.crank_channel || c == settings.signal.cam_channel ? 1 : 0;
        channel.ac_channel_coefficient = 1.0F;
        channel.dc_channel_coefficient = 1.0F;
        channel.ac_sensor_coefficient = 1.0F;
        channel.dc_sensor_coefficient = 1.0F;
        channel.sensor_min = -10.0F;
        channel.sensor_max = 10.0F;
    }
    return config;
}

// The clock starts at the configured time, or at the host's current local time when none is set.
BoardProtocol::BoardProtocol(const BoardSettings& settings, int port)
    : settings_(settings),
      clock_(settings.initial_clock.value_or(QDateTime::currentDateTime())),
      faults_(settings.faults),
      config_(initial_config(settings, port)) {}

// Some codes ignore the sub-code: 0x05 is always SAMPLES and 0x71 always STOP, while 0x04 means
// COEFFICIENTS only with sub-code 0x30 and TEST otherwise.
CommandKind BoardProtocol::classify(protocol::ByteView frame) {
    if (frame.size() < 3 || frame[0] != HEADER) {
        return CommandKind::UNKNOWN;
    }
    const std::uint8_t code = frame[1];
    const std::uint8_t sub = frame[2];
    switch (code) {
        case 0x04:
            return sub == 0x30 ? CommandKind::COEFFICIENTS : CommandKind::TEST;
        case 0x05:
            return CommandKind::SAMPLES;
        case 0x01:
            return sub == 0x10 ? CommandKind::SYNC1 : CommandKind::UNKNOWN;
        case 0x02:
            return sub == 0x20 ? CommandKind::SYNC2 : CommandKind::UNKNOWN;
        case 0x80:
            return sub == 0x08 ? CommandKind::CONFIG_READ : CommandKind::UNKNOWN;
        case 0x08:
            return sub == 0x80 ? CommandKind::CONFIG_WRITE : CommandKind::UNKNOWN;
        case 0x71:
            return CommandKind::STOP;
        default:
            return CommandKind::UNKNOWN;
    }
}

// Only a config write is longer than a frame; the connection waits for this many bytes before
// handling a command.
std::size_t BoardProtocol::command_size(protocol::ByteView head) {
    return classify(head) == CommandKind::CONFIG_WRITE ? protocol::CONFIG_PACKET_SIZE
                                                       : protocol::FRAME_SIZE;
}

protocol::Bytes BoardProtocol::error_frame(int code) {
    return protocol::encode(protocol::error_message_struct, protocol::ErrorMessage{code});
}

Reaction BoardProtocol::handle(protocol::ByteView command) {
    const CommandKind kind = classify(command);
    // A configured error fault is checked before any decoding, so it answers even a frame that
    // would not decode.
    if (const std::optional<int> code = faults_.error_for(kind)) {
        return {kind, error_frame(*code), std::nullopt, false};
    }
    try {
        return answer(kind, command);
    } catch (const protocol::FrameFormatError&) {
        // A command whose fields the board cannot take is one it does not know.
        return {kind, error_frame(protocol::ERROR_CODE_UNKNOWN_COMMAND), std::nullopt, false};
    }
}

Reaction BoardProtocol::answer(CommandKind kind, protocol::ByteView command) {
    switch (kind) {
        case CommandKind::TEST:
            // The decode only validates the fields; its result is unused, and a bad field throws.
            protocol::decode(protocol::test_command_struct, command);
            return {kind, test_reply(), std::nullopt, false};
        case CommandKind::COEFFICIENTS:
            protocol::decode(protocol::get_coefficients_command_struct, command);
            return {kind, coefficients_reply(), std::nullopt, false};
        case CommandKind::SAMPLES: {
            const std::optional<CollectionRequest> request = samples_request(command);
            // A power above the limit breaks out of the switch to the unknown-command error frame.
            if (!request) {
                break;
            }
            // A slave answers only when its master starts.
            protocol::Bytes reply =
                waits_for_master(*request) ? protocol::Bytes{} : collection_reply(*request);
            return {kind, std::move(reply), request, false};
        }
        case CommandKind::SYNC1: {
            const protocol::SyncTime1Command time =
                protocol::decode(protocol::sync_time1_command_struct, command);
            try {
                clock_.set_date_time(protocol::decode_packed_time(
                    time.dt_bitstruct.dt_list, time.meridiem == protocol::MERIDIEM_PM));
            } catch (const protocol::FrameFormatError&) {
                // A date that is no date leaves the clock as it was; phase 1 has no result.
            }
            // The same reply is sent whether or not the date was accepted.
            return {kind, protocol::encode(protocol::sync_time1_reply_struct, protocol::NoFields{}),
                    std::nullopt, false};
        }
        case CommandKind::SYNC2: {
            const protocol::SyncTime2Command time =
                protocol::decode(protocol::sync_time2_command_struct, command);
            const std::vector<int>& digits = time.dt_bitstruct.second_list;
            bool success = false;
            // Both digits must be decimal: [4, 7] gives 47 seconds. The milliseconds field is
            // passed on as hundredths, so values above 99 fail.
            if (!settings_.faults.sync2_fails && digits.size() == 2 && digits[0] <= 9 &&
                digits[1] <= 9) {
                success = clock_.set_seconds(digits[0] * 10 + digits[1], time.milliseconds);
            }
            // Only a successful phase 2 marks the clock synchronised. Nothing here clears the
            // mark, and the test reply's clock error bit clears with it.
            if (success) {
                clock_.mark_synchronised();
            }
            return {kind,
                    protocol::encode(protocol::sync_time2_reply_struct,
                                     protocol::SyncTime2Reply{success}),
                    std::nullopt, false};
        }
        case CommandKind::CONFIG_READ:
            protocol::decode(protocol::get_config_command_struct, command);
            return {kind, config_packet(), std::nullopt, false};
        case CommandKind::CONFIG_WRITE:
            return write_config(command);
        case CommandKind::STOP:
            protocol::decode(protocol::stop_collection_command_struct, command);
            // The true flag tells the connection to wind down a stream or drop a slave's wait.
            return {kind, encode_ok(), std::nullopt, true};
        case CommandKind::UNKNOWN:
            break;
    }
    // Reached for unknown commands and for a sample power that is too large.
    return {kind, error_frame(protocol::ERROR_CODE_UNKNOWN_COMMAND), std::nullopt, false};
}

std::optional<CollectionRequest> BoardProtocol::samples_request(protocol::ByteView command) const {
    const protocol::GetSamplesCommand fields =
        protocol::decode(protocol::get_samples_command_struct, command);
    if (fields.number_of_samples_power > MAX_SAMPLES_POWER) {
        return std::nullopt;
    }
    return CollectionRequest{fields.number_of_samples_power, fields.synchronous, fields.master_mode,
                             fields.slave_mode};
}

protocol::Bytes BoardProtocol::collection_reply(const CollectionRequest& request) const {
    // The time stamp is taken when the reply is built, which for a slave is when its master
    // starts.
    const QDateTime now = clock_.now();
    protocol::PackedDateTime packed = protocol::encode_packed_time(now);
    protocol::GetSamplesReply reply;
    reply.dt_bitstruct = std::move(packed.dt_bitstruct);
    reply.meridiem = packed.meridiem;
    reply.ssr = BoardClock::subsecond_counter(now);
    reply.number_of_samples_power = request.power;
    reply.asynchronous = !request.synchronous;
    return protocol::encode(protocol::get_samples_reply_struct, reply);
}

protocol::Bytes BoardProtocol::test_reply() const {
    const SelfTestValues& values = settings_.self_test;
    const QDateTime now = clock_.now();
    protocol::PackedDateTime packed = protocol::encode_packed_time(now);
    protocol::TestReply reply;
    reply.hardware_version = values.hardware_version;
    reply.software_version = values.software_version;
    reply.dt_bitstruct = std::move(packed.dt_bitstruct);
    reply.meridiem = packed.meridiem;
    reply.ssr = BoardClock::subsecond_counter(now);
    reply.voltage = floats(values.voltages);
    reply.temperature = values.temperature;
    // Packing order: byte 51 from bit 7 (VOLTAGE_12V) down to bit 0 (MRAM),
    // then bits 2..0 of byte 52: clock, TEMPERATURE, VOLTAGE_22V.
    const auto& faults = values.component_faults;
    for (int source = 7; source >= 0; --source) {
        // error_list_1 receives component faults 7 down to 0, in that order.
        reply.errors.error_list_1.push_back(faults[static_cast<std::size_t>(source)]);
    }
    // The clock bit reports an error until phase 2 has succeeded once; faults 9 and 8 follow.
    reply.errors.error_list_2 = {!clock_.synchronised(), faults[9], faults[8]};
    // Sensors 4, 3, 2, 1 in byte 53 and 8, 7, 6, 5 in byte 54, high bits first.
    for (const int sensor : {4, 3, 2, 1, 8, 7, 6, 5}) {
        // A sensor number n reads sensor_states[n - 1], so indices 3, 2, 1, 0, 7, 6, 5, 4 are
        // packed in that order.
        reply.errors.sensor_errors.push_back(
            values.sensor_states[static_cast<std::size_t>(sensor - 1)]);
    }
    reply.mc_id = values.mc_id;
    return protocol::encode(protocol::test_reply_struct, reply);
}

protocol::Bytes BoardProtocol::coefficients_reply() const {
    const CoefficientValues& values = settings_.coefficients;
    protocol::GetCoefficientsReply reply;
    reply.board_serial = values.board_serial;
    reply.commissioner_id = values.commissioner_id;
    reply.ac_coefficients = floats(values.ac);
    reply.dc1_coefficients = floats(values.dc1);
    reply.dc2_coefficients = floats(values.dc2);
    reply.current_type.current_type_list.assign(values.current_type.begin(),
                                                values.current_type.end());
    return protocol::encode(protocol::get_coefficients_reply_struct, reply);
}

protocol::Bytes BoardProtocol::config_packet() const {
    const protocol::Bytes record = protocol::encode(protocol::config_struct, config_);
    // The CRC is computed over the encoded record alone, matching what write_config() checks.
    int crc = protocol::crc16_xmodem(record);
    if (settings_.faults.wrong_config_crc) {
        // Flipping the low bit makes the packet's CRC disagree with its record.
        crc ^= 0x0001;
    }
    return protocol::encode(protocol::config_packet_struct, protocol::ConfigPacket{config_, crc});
}

Reaction BoardProtocol::write_config(protocol::ByteView packet) {
    const Reaction crc_differs{CommandKind::CONFIG_WRITE,
                               error_frame(protocol::ERROR_CODE_CRC_CONFIG), std::nullopt, false};
    // The size check comes before the CRC bytes are read. On a mismatch the configuration stays
    // unchanged and a CRC error frame is sent.
    if (packet.size() < protocol::CONFIG_PACKET_SIZE ||
        protocol::crc16_xmodem(record_bytes(packet)) != stored_crc(packet)) {
        return crc_differs;
    }
    // A record that passes the CRC check but does not decode throws, and handle() answers it as an
    // unknown command.
    config_ = protocol::decode(protocol::config_packet_struct, packet).config;
    return {CommandKind::CONFIG_WRITE, encode_ok(), std::nullopt, false};
}

}  // namespace vorna::sim
