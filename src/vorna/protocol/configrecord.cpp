/*
 * Describes the configuration record as nested codec tables, with one field table and one layout
 * per wire structure. They are built bottom-up so that each parent can embed layouts already
 * defined above it. Parent tables place child layouts with record<>, and a list repeats its child
 * back to back. The static_asserts stop the build for any table whose fields overlap, run past the
 * layout's size or pair a member with the wrong encoding. The layouts stay internal: the *_struct
 * references expose them, and the instantiations at the end compile the coders for the types
 * listed there.
 */
#include "configrecord.h"

#include "layout.h"

namespace vorna::protocol {

namespace {

using namespace codec;

// The three four-octet lists fill bytes 0–11, the port fills 12–13 and the six-octet mac fills
// 14–19. The fields end at byte 22, so bytes 22–31 of the 32-byte layout have no member and encode
// as zero.
constexpr std::array net_cfg_fields{
    u8(0, "ip", &NetCfg::ip, IP_OCTET_COUNT),
    u8(4, "mask", &NetCfg::mask, IP_OCTET_COUNT),
    u8(8, "gateway", &NetCfg::gateway, IP_OCTET_COUNT),
    u16le(12, "port", &NetCfg::port),
    u8(14, "mac", &NetCfg::mac, MAC_OCTET_COUNT),
    u8(20, "modbus_address", &NetCfg::modbus_address),
    u8(21, "modbus_speed", &NetCfg::modbus_speed),
};
constexpr auto net_cfg = make_layout<NetCfg>("net_cfg_struct", 32, net_cfg_fields);

// first_bit counts down from the byte's MSB, so the three flags sit at masks 0x80, 0x40 and 0x10.
// The bit at 0x20 and the low four bits have no member: they encode as zero and are ignored on
// decode.
constexpr std::array all_channels_flags_fields{
    bits(0, 0, "autostart_measurements", &AllChannelsFlags::autostart_measurements, 1),
    bits(0, 1, "synchronous_autonomous_measurements",
         &AllChannelsFlags::synchronous_autonomous_measurements, 1),
    bits(0, 3, "logic_protection", &AllChannelsFlags::logic_protection, 1),
};
// Used only inside all_channels_cfg; it has no public reference and no instantiation below.
constexpr auto all_channels_flags =
    make_layout<AllChannelsFlags>("flags", 1, all_channels_flags_fields);

// The five floats start at 10, 14, 18, 22 and 26 and end at byte 30, so the other 38 bytes of the
// 68-byte layout are unmapped.
constexpr std::array all_channels_cfg_fields{
    record<&AllChannelsCfg::flags, all_channels_flags>(0, "flags"),
    u8(1, "tachometer_master_channel", &AllChannelsCfg::tachometer_master_channel),
    u8(2, "tachometer_edge", &AllChannelsCfg::tachometer_edge),
    u8(3, "decimator", &AllChannelsCfg::decimator),
    u16le(4, "ema_window", &AllChannelsCfg::ema_window),
    u16le(6, "auto_measurement_interval", &AllChannelsCfg::auto_measurement_interval),
    u16le(8, "max_tachometer_wait", &AllChannelsCfg::max_tachometer_wait),
    f32le(10, "exponential_averaging_coefficient",
          &AllChannelsCfg::exponential_averaging_coefficient),
    f32le(14, "phase_coefficient", &AllChannelsCfg::phase_coefficient),
    f32le(18, "beta_coefficient", &AllChannelsCfg::beta_coefficient),
    f32le(22, "integration_coefficient_1", &AllChannelsCfg::integration_coefficient_1),
    f32le(26, "integration_coefficient_2", &AllChannelsCfg::integration_coefficient_2),
};
constexpr auto all_channels_cfg =
    make_layout<AllChannelsCfg>("all_channels_cfg_struct", 68, all_channels_cfg_fields);

// Three four-byte floats take bytes 0–11, so the one-byte fields start at 12. The tachometer, ac,
// dc, other and band layouts all open with this same level list.
constexpr std::array tachometer_cfg_fields{
    f32le(0, "levels", &TachometerCfg::levels, LEVEL_COUNT),
    u8(12, "protection", &TachometerCfg::protection),
};
constexpr auto tachometer_cfg =
    make_layout<TachometerCfg>("tachometer_cfg_struct", 16, tachometer_cfg_fields);

// Three one-byte fields at 12–14 leave one spare byte of the 16.
constexpr std::array ac_cfg_fields{
    f32le(0, "levels", &AcCfg::levels, LEVEL_COUNT),
    u8(12, "present", &AcCfg::present),
    u8(13, "integrator", &AcCfg::integrator),
    u8(14, "protection", &AcCfg::protection),
};
constexpr auto ac_cfg = make_layout<AcCfg>("ac_cfg_struct", 16, ac_cfg_fields);

constexpr std::array dc_cfg_fields{
    f32le(0, "levels", &DcCfg::levels, LEVEL_COUNT),
    u8(12, "protection", &DcCfg::protection),
};
constexpr auto dc_cfg = make_layout<DcCfg>("dc_cfg_struct", 16, dc_cfg_fields);

// The table is the same as dc_cfg, but each Layout is typed by its struct, so OtherCfg needs its
// own.
constexpr std::array other_cfg_fields{
    f32le(0, "levels", &OtherCfg::levels, LEVEL_COUNT),
    u8(12, "protection", &OtherCfg::protection),
};
constexpr auto other_cfg = make_layout<OtherCfg>("other_cfg_struct", 16, other_cfg_fields);

// Band start and width come before the three one-byte fields. They fill 12–18 of the 20 bytes,
// leaving byte 19 spare.
constexpr std::array band_cfg_fields{
    f32le(0, "levels", &BandCfg::levels, LEVEL_COUNT),
    u16le(12, "band_start", &BandCfg::band_start),
    u16le(14, "band_width", &BandCfg::band_width),
    u8(16, "present", &BandCfg::present),
    u8(17, "integrator", &BandCfg::integrator),
    u8(18, "protection", &BandCfg::protection),
};
constexpr auto band_cfg = make_layout<BandCfg>("band_cfg_struct", 20, band_cfg_fields);

// Sixteen four-byte floats fill 0–63, so mm starts at 64 and ends exactly at 128.
constexpr std::array calibration_cfg_fields{
    f32le(0, "mv", &CalibrationCfg::mv, CALIBRATION_POINT_COUNT),
    f32le(64, "mm", &CalibrationCfg::mm, CALIBRATION_POINT_COUNT),
};
constexpr auto calibration_cfg =
    make_layout<CalibrationCfg>("calibration_cfg_struct", 128, calibration_cfg_fields);

// phase_coefficient starts at the odd byte 7; the codec writes byte by byte, so alignment does not
// matter. Bytes 48–51, between band_width and tachometer_cfg, have no field.
constexpr std::array channel_cfg_fields{
    u8(0, "ac_gain", &ChannelCfg::ac_gain),
    u8(1, "dc_gain", &ChannelCfg::dc_gain),
    u8(2, "current_type", &ChannelCfg::current_type),
    u8(3, "flags", &ChannelCfg::flags),
    u8(4, "turned_on", &ChannelCfg::turned_on),
    u8(5, "simplified_calculation", &ChannelCfg::simplified_calculation),
    u8(6, "tachometer_channel", &ChannelCfg::tachometer_channel),
    u16le(7, "phase_coefficient", &ChannelCfg::phase_coefficient),
    u8(9, "use_multipoint_dc_calibration", &ChannelCfg::use_multipoint_dc_calibration),
    u8(10, "use_lowpass_filter", &ChannelCfg::use_lowpass_filter),
    u8(11, "phase_reverse", &ChannelCfg::phase_reverse),
    f32le(12, "ac_channel_coefficient", &ChannelCfg::ac_channel_coefficient),
    f32le(16, "dc_channel_coefficient", &ChannelCfg::dc_channel_coefficient),
    f32le(20, "ac_sensor_coefficient", &ChannelCfg::ac_sensor_coefficient),
    f32le(24, "dc_sensor_coefficient", &ChannelCfg::dc_sensor_coefficient),
    f32le(28, "dc_bias", &ChannelCfg::dc_bias),
    f32le(32, "additional_phase_coefficient", &ChannelCfg::additional_phase_coefficient),
    f32le(36, "sensor_min", &ChannelCfg::sensor_min),
    f32le(40, "sensor_max", &ChannelCfg::sensor_max),
    u16le(44, "band_start", &ChannelCfg::band_start),
    u16le(46, "band_width", &ChannelCfg::band_width),
    record<&ChannelCfg::tachometer_cfg, tachometer_cfg>(52, "tachometer_cfg"),
    record<&ChannelCfg::rmc_ac_cfg, ac_cfg>(68, "rmc_ac_cfg"),
    record<&ChannelCfg::amp1_ac_cfg, ac_cfg>(84, "amp1_ac_cfg"),
    record<&ChannelCfg::amp2_ac_cfg, ac_cfg>(100, "amp2_ac_cfg"),
    record<&ChannelCfg::rms_dc_cfg, dc_cfg>(116, "rms_dc_cfg"),
    record<&ChannelCfg::swing_dc_cfg, dc_cfg>(132, "swing_dc_cfg"),
    record<&ChannelCfg::excess_cfg, other_cfg>(148, "excess_cfg"),
    record<&ChannelCfg::preakfactor_cfg, other_cfg>(164, "preakfactor_cfg"),
    record<&ChannelCfg::band, band_cfg>(180, "band", BAND_COUNT),
    record<&ChannelCfg::calibration_cfg, calibration_cfg>(340, "calibration_cfg"),
};
// The nested parts lie 16 bytes apart from 52 to 180: one tachometer, three ac, two dc and two
// other. Then 8 bands of 20 bytes reach 340, and 128 calibration bytes reach 468, leaving four
// spare bytes of the 472.
constexpr auto channel_cfg = make_layout<ChannelCfg>("channel_cfg_struct", 472, channel_cfg_fields);

constexpr std::array protection_cfg_fields{
    u8(0, "parameter_id", &ProtectionCfg::parameter_id),
    u8(1, "channel", &ProtectionCfg::channel),
    u8(2, "parameter_type", &ProtectionCfg::parameter_type),
    u8(3, "parameter_averaging_type", &ProtectionCfg::parameter_averaging_type),
    u8(4, "parameter_danger_level", &ProtectionCfg::parameter_danger_level),
    u8(5, "inversion", &ProtectionCfg::inversion),
};
// Six one-byte fields; bytes 6–11 are unmapped.
constexpr auto protection_cfg =
    make_layout<ProtectionCfg>("protection_cfg_struct", 12, protection_cfg_fields);

// The eighteen ids fill bytes 0–17, the amount is byte 18, and byte 19 is spare.
constexpr std::array logic_block_cfg_fields{
    u8(0, "parameters_ids", &LogicBlockCfg::parameters_ids, LOGIC_BLOCK_PARAMETER_COUNT),
    u8(18, "parameter_amount", &LogicBlockCfg::parameter_amount),
};
constexpr auto logic_block_cfg =
    make_layout<LogicBlockCfg>("logic_block_cfg_struct", 20, logic_block_cfg_fields);

// Fifteen 20-byte logic blocks fill 0–299, so the two delays sit at 300 and 302 and end exactly at
// 304.
constexpr std::array relay_rules_cfg_fields{
    record<&RelayRulesCfg::logic_blocks, logic_block_cfg>(0, "logic_blocks", LOGIC_BLOCK_COUNT),
    u16le(300, "turning_on_delay", &RelayRulesCfg::turning_on_delay),
    u16le(302, "turning_off_delay", &RelayRulesCfg::turning_off_delay),
};
constexpr auto relay_rules_cfg =
    make_layout<RelayRulesCfg>("relay_rules_cfg_struct", 304, relay_rules_cfg_fields);

// parameter_id takes bytes 1–2, so address follows at 3; bytes 4–5 are unmapped.
constexpr std::array modbus_regs_cfg_fields{
    u8(0, "used", &ModbusRegsCfg::used),
    u16le(1, "parameter_id", &ModbusRegsCfg::parameter_id),
    u8(3, "address", &ModbusRegsCfg::address),
};
constexpr auto modbus_regs_cfg =
    make_layout<ModbusRegsCfg>("modbus_regs_cfg_struct", 6, modbus_regs_cfg_fields);

// The parts tile the record with no gap. Net fills 0–31 and all-channel 32–99. Then 100 + 8×472 =
// 3876, + 18×12 = 4092, + 8×304 = 6524, and + 125×6 = 7274, the record size.
constexpr std::array config_fields{
    record<&ConfigRecord::net_cfg, net_cfg>(0, "net_cfg"),
    record<&ConfigRecord::all_channels_cfg, all_channels_cfg>(32, "all_channels_cfg"),
    record<&ConfigRecord::channel_array, channel_cfg>(100, "channel_array", CHANNEL_CFG_COUNT),
    record<&ConfigRecord::protection_array, protection_cfg>(3876, "protection_array",
                                                            PROTECTION_CFG_COUNT),
    record<&ConfigRecord::relay_rules_array, relay_rules_cfg>(4092, "relay_rules_array",
                                                              RELAY_RULES_CFG_COUNT),
    record<&ConfigRecord::modbus_regs_array, modbus_regs_cfg>(6524, "modbus_regs_array",
                                                              MODBUS_REGS_CFG_COUNT),
};
constexpr auto config =
    make_layout<ConfigRecord>("config_struct", CONFIG_RECORD_SIZE, config_fields);

// Three header bytes are checked on decode, the record fills 3–7276, and the crc fills 7277–7278,
// ending at the 7279-byte packet size. The codec treats crc as a plain two-byte value; it neither
// computes nor checks it.
constexpr std::array config_packet_fields{
    constant<ConfigPacket>(0, {0xAB, 0x08, 0x80}),
    record<&ConfigPacket::config, config>(3, "config"),
    u16be(7277, "crc", &ConfigPacket::crc),
};
constexpr auto config_packet =
    make_layout<ConfigPacket>("config_packet_struct", CONFIG_PACKET_SIZE, config_packet_fields);

// A table that overlaps, overruns its size or pairs a member with the wrong encoding fails to
// compile here instead of misbehaving at run time.
static_assert(well_formed(net_cfg) && well_formed(all_channels_flags) &&
              well_formed(all_channels_cfg));
static_assert(well_formed(tachometer_cfg) && well_formed(ac_cfg) && well_formed(dc_cfg) &&
              well_formed(other_cfg) && well_formed(band_cfg) && well_formed(calibration_cfg));
static_assert(well_formed(channel_cfg) && well_formed(protection_cfg));
static_assert(well_formed(logic_block_cfg) && well_formed(relay_rules_cfg) &&
              well_formed(modbus_regs_cfg));
static_assert(well_formed(config) && well_formed(config_packet));

}  // namespace

// These references bind to the internal constexpr layouts, which have static storage, so the
// references stay valid for the whole program.
const Layout<NetCfg>& net_cfg_struct = net_cfg;
const Layout<AllChannelsCfg>& all_channels_cfg_struct = all_channels_cfg;
const Layout<TachometerCfg>& tachometer_cfg_struct = tachometer_cfg;
const Layout<AcCfg>& ac_cfg_struct = ac_cfg;
const Layout<DcCfg>& dc_cfg_struct = dc_cfg;
const Layout<OtherCfg>& other_cfg_struct = other_cfg;
const Layout<BandCfg>& band_cfg_struct = band_cfg;
const Layout<CalibrationCfg>& calibration_cfg_struct = calibration_cfg;
const Layout<ChannelCfg>& channel_cfg_struct = channel_cfg;
const Layout<ProtectionCfg>& protection_cfg_struct = protection_cfg;
const Layout<LogicBlockCfg>& logic_block_cfg_struct = logic_block_cfg;
const Layout<RelayRulesCfg>& relay_rules_cfg_struct = relay_rules_cfg;
const Layout<ModbusRegsCfg>& modbus_regs_cfg_struct = modbus_regs_cfg;
const Layout<ConfigRecord>& config_struct = config;
const Layout<ConfigPacket>& config_packet_struct = config_packet;

ConfigRecord zero_config_record() {
    // Decoding zero bytes sizes every list from the layout itself.
    static const ConfigRecord zero = decode(config, Bytes(CONFIG_RECORD_SIZE, 0x00));
    // The decode runs once, on first use. Each call then returns a copy, so callers may modify
    // theirs.
    return zero;
}

// Explicit instantiations compile encode, decode and layout_size for the fifteen types listed in
// this file; AllChannelsFlags is not among them.
VORNA_CODEC_INSTANTIATE(NetCfg)
VORNA_CODEC_INSTANTIATE(AllChannelsCfg)
VORNA_CODEC_INSTANTIATE(TachometerCfg)
VORNA_CODEC_INSTANTIATE(AcCfg)
VORNA_CODEC_INSTANTIATE(DcCfg)
VORNA_CODEC_INSTANTIATE(OtherCfg)
VORNA_CODEC_INSTANTIATE(BandCfg)
VORNA_CODEC_INSTANTIATE(CalibrationCfg)
VORNA_CODEC_INSTANTIATE(ChannelCfg)
VORNA_CODEC_INSTANTIATE(ProtectionCfg)
VORNA_CODEC_INSTANTIATE(LogicBlockCfg)
VORNA_CODEC_INSTANTIATE(RelayRulesCfg)
VORNA_CODEC_INSTANTIATE(ModbusRegsCfg)
VORNA_CODEC_INSTANTIATE(ConfigRecord)
VORNA_CODEC_INSTANTIATE(ConfigPacket)

}  // namespace vorna::protocol
