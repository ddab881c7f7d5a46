/*
 * Checks the byte layout of the device configuration record and of the packet that carries it: the
 * size of every layout, where single fields land, full round trips, how reserved bytes and unused
 * flag bits are handled, and that values which do not fit are refused. sample_config uses Counter
 * to give every field a distinct non-zero value, so a field that is dropped or written at the
 * wrong offset breaks the round trip. reserved_offsets works out, from the structure sizes, which
 * record bytes decoding throws away, and the re-encoding test expects exactly those bytes to come
 * back as zero.
 */
#include "bytes.h"

#include "vorna/protocol/configrecord.h"
#include "vorna/protocol/crc16.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

namespace vorna::protocol {
namespace {

using testing::hex;

// The sizes fit together: 100 bytes of net and all-channels settings, then 8 channels of 472, 18
// protections of 12, 8 relay rule sets of 304 and 125 Modbus entries of 6 give 7274. The packet
// adds 3 header bytes and a 2-byte CRC, giving 7279.
TEST(ConfigRecord, LayoutSizes) {
    struct Case {
        const char* name;
        std::size_t size, expected;
    };
    const Case cases[] = {
        {"net_cfg_struct", layout_size(net_cfg_struct), 32},
        {"all_channels_cfg_struct", layout_size(all_channels_cfg_struct), 68},
        {"channel_cfg_struct", layout_size(channel_cfg_struct), 472},
        {"tachometer_cfg_struct", layout_size(tachometer_cfg_struct), 16},
        {"ac_cfg_struct", layout_size(ac_cfg_struct), 16},
        {"dc_cfg_struct", layout_size(dc_cfg_struct), 16},
        {"other_cfg_struct", layout_size(other_cfg_struct), 16},
        {"band_cfg_struct", layout_size(band_cfg_struct), 20},
        {"calibration_cfg_struct", layout_size(calibration_cfg_struct), 128},
        {"protection_cfg_struct", layout_size(protection_cfg_struct), 12},
        {"relay_rules_cfg_struct", layout_size(relay_rules_cfg_struct), 304},
        {"logic_block_cfg_struct", layout_size(logic_block_cfg_struct), 20},
        {"modbus_regs_cfg_struct", layout_size(modbus_regs_cfg_struct), 6},
        {"config_struct", layout_size(config_struct), 7274},
        {"config_packet_struct", layout_size(config_packet_struct), 7279},
        {"test_command_struct", layout_size(test_command_struct), 250},
        {"test_reply_struct", layout_size(test_reply_struct), 250},
        {"get_coefficients_command_struct", layout_size(get_coefficients_command_struct), 250},
        {"get_coefficients_reply_struct", layout_size(get_coefficients_reply_struct), 250},
        {"get_samples_command_struct", layout_size(get_samples_command_struct), 250},
        {"get_samples_reply_struct", layout_size(get_samples_reply_struct), 250},
        {"sync_time1_command_struct", layout_size(sync_time1_command_struct), 250},
        {"sync_time1_reply_struct", layout_size(sync_time1_reply_struct), 250},
        {"sync_time2_command_struct", layout_size(sync_time2_command_struct), 250},
        {"sync_time2_reply_struct", layout_size(sync_time2_reply_struct), 250},
        {"get_config_command_struct", layout_size(get_config_command_struct), 250},
        {"error_message_struct", layout_size(error_message_struct), 250},
        {"stop_collection_command_struct", layout_size(stop_collection_command_struct), 250},
        {"ok_reply_struct", layout_size(ok_reply_struct), 250},
    };
    // Each case is checked on its own, so one wrong size does not hide the others, and the name
    // tells which layout failed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.size, c.expected) << c.name;
    }
}

// Distinct non-zero values that fit their fields.
struct Counter {
    // Shared across all the generators, so every call yields a new value.
    int n = 0;
    // n % 255 is 0..254, so the result is 1..255: never zero and always fits a byte.
    int u8() { return ++n % 255 + 1; }
    // n is converted to unsigned before the multiply, so the product wraps mod 2^32 instead of
    // overflowing. The % 65535 + 1 keeps the result in 1..65535, which fits 16 bits and is never
    // zero.
    int u16() { return (++n * 2654435761u) % 65535 + 1; }
    // Steps of 0.25 from -99.75 are exact in float, so decoded values compare equal. n = 400 gives
    // exactly zero, which this many calls would reach.
    float f32() { return static_cast<float>(++n) * 0.25f - 100.0f; }
    int bit() { return ++n % 2; }
    // Overwrites each existing element and keeps the vector's length, so lists sized by
    // zero_config_record keep the length that encode demands.
    void fill(std::vector<int>& list, bool wide = false) {
        for (int& v : list) {
            v = wide ? u16() : u8();
        }
    }
    void fill(std::vector<float>& list) {
        for (float& v : list) {
            v = f32();
        }
    }
};

// Starts from zero_config_record so every list already has its required length, then overwrites
// each field in a fixed order. The same order gives the same record on every call.
ConfigRecord sample_config() {
    Counter c;
    ConfigRecord r = zero_config_record();
    auto& net = r.net_cfg;
    c.fill(net.ip), c.fill(net.mask), c.fill(net.gateway), c.fill(net.mac);
    // The port is a literal instead of a counter value. 2125 is the same value the offset test
    // encodes as "4D 08".
    net.port = 2125, net.modbus_address = c.u8(), net.modbus_speed = c.u8();

    auto& all = r.all_channels_cfg;
    // Flags are single bits, so only 0 and 1 are valid, and all three are set.
    all.flags = {1, 1, 1};
    all.tachometer_master_channel = c.u8(), all.tachometer_edge = c.u8(), all.decimator = c.u8();
    all.ema_window = c.u16(), all.auto_measurement_interval = c.u16();
    all.max_tachometer_wait = c.u16();
    all.exponential_averaging_coefficient = c.f32(), all.phase_coefficient = c.f32();
    all.beta_coefficient = c.f32(), all.integration_coefficient_1 = c.f32();
    all.integration_coefficient_2 = c.f32();

    // The loop runs once per element of channel_array, which the size test puts at 8.
    for (ChannelCfg& ch : r.channel_array) {
        for (int* v :
             {&ch.ac_gain, &ch.dc_gain, &ch.current_type, &ch.flags, &ch.turned_on,
              &ch.simplified_calculation, &ch.tachometer_channel, &ch.use_multipoint_dc_calibration,
              &ch.use_lowpass_filter, &ch.phase_reverse}) {
            *v = c.u8();
        }
        ch.phase_coefficient = c.u16(), ch.band_start = c.u16(), ch.band_width = c.u16();
        for (float* v : {&ch.ac_channel_coefficient, &ch.dc_channel_coefficient,
                         &ch.ac_sensor_coefficient, &ch.dc_sensor_coefficient, &ch.dc_bias,
                         &ch.additional_phase_coefficient, &ch.sensor_min, &ch.sensor_max}) {
            *v = c.f32();
        }
        // Comma expressions sequence their operands, so each generator call runs in the written
        // order.
        c.fill(ch.tachometer_cfg.levels), ch.tachometer_cfg.protection = c.u8();
        for (AcCfg* ac : {&ch.rmc_ac_cfg, &ch.amp1_ac_cfg, &ch.amp2_ac_cfg}) {
            c.fill(ac->levels);
            ac->present = c.u8(), ac->integrator = c.u8(), ac->protection = c.u8();
        }
        for (DcCfg* dc : {&ch.rms_dc_cfg, &ch.swing_dc_cfg}) {
            c.fill(dc->levels), dc->protection = c.u8();
        }
        for (OtherCfg* other : {&ch.excess_cfg, &ch.preakfactor_cfg}) {
            c.fill(other->levels), other->protection = c.u8();
        }
        for (BandCfg& band : ch.band) {
            c.fill(band.levels);
            band.band_start = c.u16(), band.band_width = c.u16();
            band.present = c.u8(), band.integrator = c.u8(), band.protection = c.u8();
        }
        c.fill(ch.calibration_cfg.mv), c.fill(ch.calibration_cfg.mm);
    }
    for (ProtectionCfg& p : r.protection_array) {
        // Braced initialisation fills the six single-byte members of each 12-byte protection entry
        // in declaration order.
        p = {c.u8(), c.u8(), c.u8(), c.u8(), c.u8(), c.u8()};
    }
    for (RelayRulesCfg& rules : r.relay_rules_array) {
        for (LogicBlockCfg& block : rules.logic_blocks) {
            c.fill(block.parameters_ids), block.parameter_amount = c.u8();
        }
        rules.turning_on_delay = c.u16(), rules.turning_off_delay = c.u16();
    }
    for (ModbusRegsCfg& m : r.modbus_regs_array) {
        // The offset test puts a byte at entry offset 0, a 16-bit field at offset 1 and a byte at
        // offset 3, which matches this u8, u16, u8 order.
        m = {c.u8(), c.u16(), c.u8()};
    }
    return r;
}

// Checks both levels: the record alone, and the packet that wraps it with a header and a CRC
// computed over the record bytes.
TEST(ConfigRecord, RecordAndPacketRoundTrip) {
    const ConfigRecord record = sample_config();
    const Bytes bytes = encode(config_struct, record);
    ASSERT_EQ(bytes.size(), CONFIG_RECORD_SIZE);
    EXPECT_EQ(decode(config_struct, bytes), record);

    // The CRC covers only the 7274 record bytes, not the header.
    const ConfigPacket packet{record, crc16_xmodem(bytes)};
    const Bytes wire = encode(config_packet_struct, packet);
    ASSERT_EQ(wire.size(), CONFIG_PACKET_SIZE);
    // The record sits between the 3 header bytes and the 2 CRC bytes, so the header is the first 3
    // wire bytes.
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 3), hex("AB 08 80"));
    EXPECT_EQ(Bytes(wire.begin() + 3, wire.end() - 2), bytes);
    EXPECT_EQ(wire[7277], packet.crc >> 8);  // big-endian, unlike the record
    EXPECT_EQ(wire[7278], packet.crc & 0xFF);
    EXPECT_EQ(decode(config_packet_struct, wire), packet);
}

// In an all-zero record every field and every reserved byte encodes as 0x00.
TEST(ConfigRecord, ZeroRecordAndPacket) {
    EXPECT_EQ(encode(config_struct, zero_config_record()), Bytes(CONFIG_RECORD_SIZE, 0x00));

    // Only the header is set. Decoding fails if it is missing, as the header tests in the frames
    // tests show.
    Bytes wire(CONFIG_PACKET_SIZE, 0x00);
    wire[0] = 0xAB, wire[1] = 0x08, wire[2] = 0x80;
    const ConfigPacket packet = decode(config_packet_struct, wire);
    EXPECT_EQ(packet.config, zero_config_record());
    EXPECT_EQ(packet.crc, 0);
    // A stored CRC of zero is also the correct CRC here, because crc16_xmodem of an all-zero
    // record is 0.
    EXPECT_EQ(packet.crc, crc16_xmodem(ByteView(wire).subspan(3, CONFIG_RECORD_SIZE)));
}

// One field set in an otherwise zero record lands at its offset, and only there.
TEST(ConfigRecord, FieldsLandAtTheirOffsets) {
    struct Case {
        const char* field;
        std::function<void(ConfigRecord&)> set;
        std::size_t offset;
        const char* bytes;
    };
    // Each case gives the record offset and the little-endian bytes that one field produces.
    // Channel n starts at 100 + 472·(n-1). For example, channel 8 starts at 3404, so its
    // phase_coefficient at 3411 begins on an odd address and the layout has no alignment padding
    // before 16-bit fields.
    const Case cases[] = {
        {"net_cfg.ip",
         [](auto& r) {
             // Each of the four address bytes takes one record byte, in list order.
             r.net_cfg.ip = {192, 168, 101, 1};
         },
         0, "C0 A8 65 01"},
        {"net_cfg.mask[3]", [](auto& r) { r.net_cfg.mask[3] = 0xF0; }, 7, "F0"},
        {"net_cfg.gateway[0]", [](auto& r) { r.net_cfg.gateway[0] = 10; }, 8, "0A"},
        {"net_cfg.port", [](auto& r) { r.net_cfg.port = 2125; }, 12, "4D 08"},
        {"net_cfg.mac[5]", [](auto& r) { r.net_cfg.mac[5] = 0xEE; }, 19, "EE"},
        {"net_cfg.modbus_speed", [](auto& r) { r.net_cfg.modbus_speed = 7; }, 21, "07"},
        {"flags",
         [](auto& r) {
             // The three flags share one byte. Bits 7 and 4 give 0x80 | 0x10 = 0x90, and the
             // middle flag alone gives 0x40.
             r.all_channels_cfg.flags = {1, 0, 1};
         },
         32, "90"},
        {"flags.synchronous_autonomous_measurements",
         [](auto& r) { r.all_channels_cfg.flags.synchronous_autonomous_measurements = 1; }, 32,
         "40"},
        {"decimator", [](auto& r) { r.all_channels_cfg.decimator = 3; }, 35, "03"},
        {"ema_window", [](auto& r) { r.all_channels_cfg.ema_window = 0x1234; }, 36, "34 12"},
        {"max_tachometer_wait", [](auto& r) { r.all_channels_cfg.max_tachometer_wait = 0xABCD; },
         40, "CD AB"},
        {"integration_coefficient_2",
         [](auto& r) { r.all_channels_cfg.integration_coefficient_2 = 1.0f; }, 58, "00 00 80 3F"},
        {"channel 1 ac_gain", [](auto& r) { r.channel_array[0].ac_gain = 1; }, 100, "01"},
        {"channel 2 dc_gain", [](auto& r) { r.channel_array[1].dc_gain = 0x20; }, 573, "20"},
        {"channel 8 phase_coefficient, odd offset",
         [](auto& r) { r.channel_array[7].phase_coefficient = 0x0102; }, 3411, "02 01"},
        {"channel 3 use_multipoint_dc_calibration",
         [](auto& r) { r.channel_array[2].use_multipoint_dc_calibration = 1; }, 1053, "01"},
        {"phase_reverse", [](auto& r) { r.channel_array[0].phase_reverse = 4; }, 111, "04"},
        {"sensor_max", [](auto& r) { r.channel_array[0].sensor_max = -2.0f; }, 140, "00 00 00 C0"},
        {"channel band_width", [](auto& r) { r.channel_array[0].band_width = 0x0506; }, 146,
         "06 05"},
        {"tachometer_cfg.levels[2]",
         [](auto& r) { r.channel_array[0].tachometer_cfg.levels[2] = 1.0f; }, 160, "00 00 80 3F"},
        {"tachometer_cfg.protection",
         [](auto& r) { r.channel_array[0].tachometer_cfg.protection = 5; }, 164, "05"},
        {"rmc_ac_cfg.present", [](auto& r) { r.channel_array[0].rmc_ac_cfg.present = 1; }, 180,
         "01"},
        {"amp2_ac_cfg.protection", [](auto& r) { r.channel_array[0].amp2_ac_cfg.protection = 2; },
         214, "02"},
        {"swing_dc_cfg.levels[0]",
         [](auto& r) { r.channel_array[0].swing_dc_cfg.levels[0] = 0.5f; }, 232, "00 00 00 3F"},
        {"preakfactor_cfg.protection",
         [](auto& r) { r.channel_array[0].preakfactor_cfg.protection = 9; }, 276, "09"},
        {"channel 4 band[7].band_width",
         [](auto& r) { r.channel_array[3].band[7].band_width = 0x0A0B; }, 1850, "0B 0A"},
        {"band[0].integrator", [](auto& r) { r.channel_array[0].band[0].integrator = 1; }, 297,
         "01"},
        {"calibration_cfg.mv[0]", [](auto& r) { r.channel_array[0].calibration_cfg.mv[0] = 2.0f; },
         440, "00 00 00 40"},
        {"channel 8 calibration_cfg.mm[15]",
         [](auto& r) { r.channel_array[7].calibration_cfg.mm[15] = 1.0f; }, 3868, "00 00 80 3F"},
        {"protection 1 parameter_id", [](auto& r) { r.protection_array[0].parameter_id = 1; }, 3876,
         "01"},
        {"protection 18 inversion", [](auto& r) { r.protection_array[17].inversion = 1; }, 4085,
         "01"},
        {"logic block parameters_ids[17]",
         [](auto& r) { r.relay_rules_array[0].logic_blocks[0].parameters_ids[17] = 0x11; }, 4109,
         "11"},
        {"logic block 15 parameter_amount",
         [](auto& r) { r.relay_rules_array[0].logic_blocks[14].parameter_amount = 18; }, 4390,
         "12"},
        {"relay rules 4 turning_on_delay",
         [](auto& r) { r.relay_rules_array[3].turning_on_delay = 500; }, 5304, "F4 01"},
        {"relay rules 8 turning_off_delay",
         [](auto& r) { r.relay_rules_array[7].turning_off_delay = 0x0102; }, 6522, "02 01"},
        {"modbus 1 parameter_id, odd offset",
         [](auto& r) { r.modbus_regs_array[0].parameter_id = 0x0304; }, 6525, "04 03"},
        {"modbus 125 used", [](auto& r) { r.modbus_regs_array[124].used = 1; }, 7268, "01"},
        {"modbus 125 address", [](auto& r) { r.modbus_regs_array[124].address = 7; }, 7271, "07"},
    };
    // Each case also decodes the expected bytes back, so a stray byte written elsewhere, or a
    // field read from the wrong offset, fails that case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ConfigRecord record = zero_config_record();
        c.set(record);
        Bytes expected(CONFIG_RECORD_SIZE, 0x00);
        const Bytes b = hex(c.bytes);
        // Copies the field bytes into an otherwise zero record image at the case's offset.
        std::copy(b.begin(), b.end(), expected.begin() + static_cast<long>(c.offset));
        EXPECT_EQ(encode(config_struct, record), expected);
        EXPECT_EQ(decode(config_struct, expected), record);
    }
}

// Decodes one flags byte at the start of a 68-byte all-channels block: bit 7 is the first flag,
// bit 6 the second and bit 4 the third. Other bits are ignored, so 0x2F gives all zero and 0xFF
// gives all one.
TEST(ConfigRecord, AllChannelsFlagsByte) {
    struct Case {
        std::uint8_t byte;
        AllChannelsFlags flags;
    };
    const Case cases[] = {
        {0x90, {1, 0, 1}}, {0x80, {1, 0, 0}}, {0x40, {0, 1, 0}},
        {0x10, {0, 0, 1}}, {0x2F, {0, 0, 0}}, {0xFF, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Bytes bytes(68, 0x00);
        bytes[0] = c.byte;
        // The byte is printed as an int so the failure message shows a number, not a character.
        EXPECT_EQ(decode(all_channels_cfg_struct, bytes).flags, c.flags) << int{c.byte};
    }
}

// The reserved and padding bytes of the record, by structure.
std::set<std::size_t> reserved_offsets() {
    std::set<std::size_t> out;
    // Both ends are included, so range(22, 31) adds ten offsets.
    auto range = [&](std::size_t from, std::size_t to) {  // inclusive
        for (std::size_t i = from; i <= to; ++i) {
            out.insert(i);
        }
    };
    range(22, 31);       // net_cfg
    // The all-channels block starts at 32 and its fields fill 30 bytes, so 62..99 are spare up to
    // the first channel at 100.
    range(32 + 30, 99);  // all_channels_cfg
    for (std::size_t c = 0; c < 8; ++c) {
        // Record offset of channel c, for example 100 + 472·7 = 3404 for the last one.
        const std::size_t ch = 100 + 472 * c;
        range(ch + 48, ch + 51);
        // The tachometer block starts at channel offset 52. Its 13 bytes of fields leave 3 spare
        // bytes.
        range(ch + 52 + 13, ch + 52 + 15);  // tachometer_cfg
        // The three AC blocks, 16 bytes each at channel offsets 68, 84 and 100, end in one spare
        // byte each.
        for (const std::size_t ac : {68, 84, 100}) {
            out.insert(ch + ac + 15);
        }
        // The two DC blocks and the two other blocks each have 13 bytes of fields and 3 spare
        // bytes.
        for (const std::size_t dc_or_other : {116, 132, 148, 164}) {
            range(ch + dc_or_other + 13, ch + dc_or_other + 15);
        }
        for (std::size_t b = 0; b < 8; ++b) {
            // Eight 20-byte band blocks start at channel offset 180. Only the last byte of each is
            // spare, after protection at offset 18.
            out.insert(ch + 180 + 20 * b + 19);
        }
        range(ch + 468, ch + 471);
    }
    for (std::size_t p = 0; p < 18; ++p) {
        // The protection array starts at 3876 = 100 + 8·472. Each 12-byte entry has six used bytes
        // and six spare ones.
        range(3876 + 12 * p + 6, 3876 + 12 * p + 11);
    }
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t l = 0; l < 15; ++l) {
            // Relay rules start at 4092 = 3876 + 18·12. Each rule set holds 15 logic blocks of 20
            // bytes, and the last byte of each block is spare.
            out.insert(4092 + 304 * r + 20 * l + 19);
        }
    }
    for (std::size_t m = 0; m < 125; ++m) {
        // Modbus entries start at 6524 = 4092 + 8·304. Bytes 4 and 5 of each 6-byte entry are
        // spare, and the last entry ends at 7274.
        range(6524 + 6 * m + 4, 6524 + 6 * m + 5);
    }
    return out;
}

// A fully random packet is decoded and encoded again. Every field byte must survive unchanged,
// while spare bytes and unused flag bits come back as zero.
TEST(ConfigRecord, ReencodingClearsReservedBytesOnly) {
    // A fixed seed makes every run use the same bytes.
    std::mt19937 random(2125);
    Bytes wire(CONFIG_PACKET_SIZE);
    for (auto& b : wire) {
        // Forcing the low bit on means a byte that comes back as zero can only have been cleared
        // by encoding.
        b = static_cast<std::uint8_t>(random() | 0x01);  // no byte is zero
    }
    // Without the correct header, decode would throw before any field is read.
    wire[0] = 0xAB, wire[1] = 0x08, wire[2] = 0x80;

    const Bytes again = encode(config_packet_struct, decode(config_packet_struct, wire));
    ASSERT_EQ(again.size(), wire.size());
    const auto reserved = reserved_offsets();
    for (std::size_t i = 0; i < wire.size(); ++i) {
        std::uint8_t expected = wire[i];
        // The set holds record offsets, and the record starts after the 3 header bytes.
        if (i >= 3 && reserved.count(i - 3) != 0) {
            expected = 0x00;
        } else if (i == 3 + 32) {
            // Record offset 32 is the flags byte. 0xD0 keeps bits 7, 6 and 4, the three flags the
            // flag test decodes.
            expected &= 0xD0;  // the unused bits of the all-channels flags
        }
        EXPECT_EQ(again[i], expected) << "packet byte " << i;
    }
}

// Each case breaks one value in an otherwise valid record. encode must throw FrameFormatError, and
// the error text must contain the field's path so the bad value can be found.
TEST(ConfigRecord, ValuesThatDoNotFitAreRefused) {
    struct Case {
        const char* path;  // named in the error text
        std::function<void(ConfigRecord&)> spoil;
    };
    const Case cases[] = {
        {"config_struct.net_cfg.port", [](auto& r) { r.net_cfg.port = 65536; }},
        {"net_cfg.ip", [](auto& r) { r.net_cfg.ip.pop_back(); }},
        {"net_cfg.mac[0]", [](auto& r) { r.net_cfg.mac[0] = 256; }},
        {"all_channels_cfg.flags.logic_protection",
         [](auto& r) { r.all_channels_cfg.flags.logic_protection = 2; }},
        {"channel_array", [](auto& r) { r.channel_array.pop_back(); }},
        {"channel_array[3].band[2].band_start",
         [](auto& r) { r.channel_array[3].band[2].band_start = -1; }},
        {"channel_array[0].band", [](auto& r) { r.channel_array[0].band.emplace_back(); }},
        {"channel_array[7].calibration_cfg.mm",
         [](auto& r) { r.channel_array[7].calibration_cfg.mm.resize(17); }},
        {"relay_rules_array[0].logic_blocks[1].parameters_ids",
         [](auto& r) { r.relay_rules_array[0].logic_blocks[1].parameters_ids.resize(17); }},
        {"modbus_regs_array[124].parameter_id",
         [](auto& r) { r.modbus_regs_array[124].parameter_id = 70000; }},
    };
    // Both outcomes must be handled: returning normally is a failure, and any other exception type
    // escapes and fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ConfigRecord record = zero_config_record();
        c.spoil(record);
        try {
            encode(config_struct, record);
            ADD_FAILURE() << "encoded";
        } catch (const FrameFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
    }
    // The CRC is stored in 2 bytes, so 0x10000 does not fit even when the record itself is valid.
    EXPECT_THROW(encode(config_packet_struct, ConfigPacket{zero_config_record(), 0x10000}),
                 FrameFormatError);
}

}  // namespace
}  // namespace vorna::protocol
