/*
 * Builds one readable line for a received board command. BoardProtocol::classify picks the command
 * kind, and describe_fields decodes that kind's packet with the protocol structs and formats its
 * fields. describe_command catches any decoding exception, so a malformed frame still yields a
 * line with its kind name and leading bytes in hex.
 */
#include "framedescription.h"

#include "boardprotocol.h"

#include <vorna/protocol/boarderror.h>
#include <vorna/protocol/configrecord.h>
#include <vorna/protocol/crc16.h>

#include <cstdio>

namespace vorna::sim {
namespace {

// Formats at most count bytes as two-digit uppercase hex separated by spaces, e.g. bytes 0x0A and
// 0xFF give "0A FF". A shorter input simply gives a shorter string.
std::string hex_head(protocol::ByteView bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < count; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        text += (i == 0 ? "" : " ") + std::string(byte);
    }
    return text;
}

// Inserts a separator before elements 2, 4, 6, 8 and 10, so the elements are read two per field.
// Each element is printed in decimal without padding.
std::string digits_text(const std::vector<int>& digits) {
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // yy-mm-dd hh:mm:ss, the hour on the 12-hour clock
        if (i == 2 || i == 4) {
            text += '-';
        } else if (i == 6) {
            text += ' ';
        } else if (i == 8 || i == 10) {
            text += ':';
        }
        text += std::to_string(digits[i]);
    }
    return text;
}

std::string describe_fields(CommandKind kind, protocol::ByteView command) {
    switch (kind) {
        case CommandKind::TEST:
            return "test information request";
        case CommandKind::COEFFICIENTS:
            return "coefficients request";
        case CommandKind::SAMPLES: {
            const auto c = protocol::decode(protocol::get_samples_command_struct, command);
            return "data collection N=" + std::to_string(c.number_of_samples_power) +
                   " synchronous=" + std::to_string(c.synchronous) +
                   " master=" + std::to_string(c.master_mode) +
                   " slave=" + std::to_string(c.slave_mode);
        }
        case CommandKind::SYNC1: {
            const auto c = protocol::decode(protocol::sync_time1_command_struct, command);
            // A meridiem value of 0x40 is shown as PM and any other value as AM, with the raw
            // value appended so unexpected values stay visible.
            return "clock phase 1 " + digits_text(c.dt_bitstruct.dt_list) +
                   (c.meridiem == 0x40 ? " PM" : " AM") + " (meridiem " +
                   std::to_string(c.meridiem) + ")";
        }
        case CommandKind::SYNC2: {
            const auto c = protocol::decode(protocol::sync_time2_command_struct, command);
            const auto& s = c.dt_bitstruct.second_list;
            // The two second digits are joined as decimal text, e.g. 4 and 2 give "42".
            return "clock phase 2 seconds=" + std::to_string(s.at(0)) + std::to_string(s.at(1)) +
                   " hundredths=" + std::to_string(c.milliseconds);
        }
        case CommandKind::CONFIG_READ:
            return "configuration request";
        case CommandKind::CONFIG_WRITE: {
            // A packet shorter than CONFIG_PACKET_SIZE is reported by its length instead of being
            // decoded.
            if (command.size() < protocol::CONFIG_PACKET_SIZE) {
                return "configuration write (short: " + std::to_string(command.size()) + " bytes)";
            }
            const auto packet = protocol::decode(protocol::config_packet_struct, command);
            // Recomputes CRC-16/XMODEM over the record that starts three bytes into the packet and
            // compares it with the stored crc field, so the log shows whether the two agree.
            const int crc =
                protocol::crc16_xmodem(command.subspan(3, protocol::CONFIG_RECORD_SIZE));
            std::string gains;
            for (const protocol::ChannelCfg& channel : packet.config.channel_array) {
                gains += (gains.empty() ? "" : ",") + std::to_string(channel.dc_gain);
            }
            return "configuration write crc=" + std::to_string(packet.crc) +
                   (crc == packet.crc ? " (valid)" : " (differs: " + std::to_string(crc) + ")") +
                   " dc_gain=[" + gains + "]";
        }
        case CommandKind::STOP:
            return "stop collection";
        case CommandKind::UNKNOWN:
            break;
    }
    // UNKNOWN leaves the switch here and is shown as its first eight bytes.
    return "unknown command " + hex_head(command, 8);
}

}  // namespace

std::string describe_command(protocol::ByteView command) {
    const CommandKind kind = BoardProtocol::classify(command);
    // Decoding can throw for a frame too short or malformed for its struct. The catch turns that
    // into a log line, so describing a frame never propagates the exception.
    try {
        return describe_fields(kind, command);
    } catch (const std::exception& e) {
        return std::string(command_kind_name(kind)) + " that does not decode (" + e.what() +
               "): " + hex_head(command, 8);
    }
}

}  // namespace vorna::sim
