#pragma once

#include "structs.h"

#include <cstddef>
#include <string>
#include <vector>

// The board's configuration record: a nested, little-endian mirror of the
// board's own memory, 7274 bytes, carried in a 7279-byte packet with a
// big-endian CRC-16/XMODEM. Each struct is named after its wire structure and
// holds its fields under their wire names; reserved and padding bytes have no
// member. Lists hold exactly their wire length (see the *_COUNT constants) or
// encoding fails.
namespace vorna::protocol {

inline constexpr std::size_t CONFIG_RECORD_SIZE = 7274;
inline constexpr std::size_t CONFIG_PACKET_SIZE = 7279;

inline constexpr std::size_t IP_OCTET_COUNT = 4;
inline constexpr std::size_t MAC_OCTET_COUNT = 6;
inline constexpr std::size_t LEVEL_COUNT = 3;
inline constexpr std::size_t BAND_COUNT = 8;
inline constexpr std::size_t CALIBRATION_POINT_COUNT = 16;
inline constexpr std::size_t CHANNEL_CFG_COUNT = 8;
inline constexpr std::size_t PROTECTION_CFG_COUNT = 18;
inline constexpr std::size_t RELAY_RULES_CFG_COUNT = 8;
inline constexpr std::size_t LOGIC_BLOCK_COUNT = 15;
inline constexpr std::size_t LOGIC_BLOCK_PARAMETER_COUNT = 18;
inline constexpr std::size_t MODBUS_REGS_CFG_COUNT = 125;

struct NetCfg {
    std::vector<int> ip;       // 4 octets, first octet first
    std::vector<int> mask;     // 4
    std::vector<int> gateway;  // 4
    int port = 0;
    std::vector<int> mac;  // 6
    int modbus_address = 0;
    int modbus_speed = 0;
    friend bool operator==(const NetCfg&, const NetCfg&) = default;
};

// One bit each (0 or 1).
struct AllChannelsFlags {
    int autostart_measurements = 0;
    int synchronous_autonomous_measurements = 0;
    int logic_protection = 0;
    friend bool operator==(const AllChannelsFlags&, const AllChannelsFlags&) = default;
};

struct AllChannelsCfg {
    AllChannelsFlags flags;
    int tachometer_master_channel = 0;
    int tachometer_edge = 0;
    int decimator = 0;
    int ema_window = 0;
    int auto_measurement_interval = 0;
    int max_tachometer_wait = 0;
    float exponential_averaging_coefficient = 0;
    float phase_coefficient = 0;
    float beta_coefficient = 0;
    float integration_coefficient_1 = 0;
    float integration_coefficient_2 = 0;
    friend bool operator==(const AllChannelsCfg&, const AllChannelsCfg&) = default;
};

struct TachometerCfg {
    std::vector<float> levels;  // 3
    int protection = 0;
    friend bool operator==(const TachometerCfg&, const TachometerCfg&) = default;
};

struct AcCfg {
    std::vector<float> levels;  // 3
    int present = 0;
    int integrator = 0;
    int protection = 0;
    friend bool operator==(const AcCfg&, const AcCfg&) = default;
};

struct DcCfg {
    std::vector<float> levels;  // 3
    int protection = 0;
    friend bool operator==(const DcCfg&, const DcCfg&) = default;
};

// Same layout as DcCfg, kept a structure of its own as on the board.
struct OtherCfg {
    std::vector<float> levels;  // 3
    int protection = 0;
    friend bool operator==(const OtherCfg&, const OtherCfg&) = default;
};

struct BandCfg {
    std::vector<float> levels;  // 3
    int band_start = 0;
    int band_width = 0;
    int present = 0;
    int integrator = 0;
    int protection = 0;
    friend bool operator==(const BandCfg&, const BandCfg&) = default;
};

struct CalibrationCfg {
    std::vector<float> mv;  // 16
    std::vector<float> mm;  // 16
    friend bool operator==(const CalibrationCfg&, const CalibrationCfg&) = default;
};

struct ChannelCfg {
    int ac_gain = 0;
    int dc_gain = 0;  // multiplies every sample of the channel
    int current_type = 0;
    int flags = 0;
    int turned_on = 0;
    int simplified_calculation = 0;
    int tachometer_channel = 0;
    int phase_coefficient = 0;
    int use_multipoint_dc_calibration = 0;
    int use_lowpass_filter = 0;
    int phase_reverse = 0;
    float ac_channel_coefficient = 0;
    float dc_channel_coefficient = 0;
    float ac_sensor_coefficient = 0;
    float dc_sensor_coefficient = 0;
    float dc_bias = 0;
    float additional_phase_coefficient = 0;
    float sensor_min = 0;
    float sensor_max = 0;
    int band_start = 0;
    int band_width = 0;
    TachometerCfg tachometer_cfg;
    AcCfg rmc_ac_cfg;
    AcCfg amp1_ac_cfg;
    AcCfg amp2_ac_cfg;
    DcCfg rms_dc_cfg;
    DcCfg swing_dc_cfg;
    OtherCfg excess_cfg;
    OtherCfg preakfactor_cfg;
    std::vector<BandCfg> band;  // 8
    CalibrationCfg calibration_cfg;
    friend bool operator==(const ChannelCfg&, const ChannelCfg&) = default;
};

struct ProtectionCfg {
    int parameter_id = 0;
    int channel = 0;
    int parameter_type = 0;
    int parameter_averaging_type = 0;
    int parameter_danger_level = 0;
    int inversion = 0;
    friend bool operator==(const ProtectionCfg&, const ProtectionCfg&) = default;
};

struct LogicBlockCfg {
    std::vector<int> parameters_ids;  // 18
    int parameter_amount = 0;
    friend bool operator==(const LogicBlockCfg&, const LogicBlockCfg&) = default;
};

struct RelayRulesCfg {
    std::vector<LogicBlockCfg> logic_blocks;  // 15
    int turning_on_delay = 0;
    int turning_off_delay = 0;
    friend bool operator==(const RelayRulesCfg&, const RelayRulesCfg&) = default;
};

struct ModbusRegsCfg {
    int used = 0;
    int parameter_id = 0;
    int address = 0;
    friend bool operator==(const ModbusRegsCfg&, const ModbusRegsCfg&) = default;
};

struct ConfigRecord {
    NetCfg net_cfg;
    AllChannelsCfg all_channels_cfg;
    std::vector<ChannelCfg> channel_array;         // 8, channel 1 first
    std::vector<ProtectionCfg> protection_array;   // 18
    std::vector<RelayRulesCfg> relay_rules_array;  // 8
    std::vector<ModbusRegsCfg> modbus_regs_array;  // 125
    friend bool operator==(const ConfigRecord&, const ConfigRecord&) = default;
};

// The packet that carries a record both ways: AB 08 80, the record, and the
// CRC-16/XMODEM of the record's 7274 bytes, big-endian.
struct ConfigPacket {
    ConfigRecord config;
    int crc = 0;
    friend bool operator==(const ConfigPacket&, const ConfigPacket&) = default;
};

// A record with every list at its wire length and every value zero; the
// starting point for building a record field by field.
ConfigRecord zero_config_record();

extern const Layout<NetCfg>& net_cfg_struct;
extern const Layout<AllChannelsCfg>& all_channels_cfg_struct;
extern const Layout<TachometerCfg>& tachometer_cfg_struct;
extern const Layout<AcCfg>& ac_cfg_struct;
extern const Layout<DcCfg>& dc_cfg_struct;
extern const Layout<OtherCfg>& other_cfg_struct;
extern const Layout<BandCfg>& band_cfg_struct;
extern const Layout<CalibrationCfg>& calibration_cfg_struct;
extern const Layout<ChannelCfg>& channel_cfg_struct;
extern const Layout<ProtectionCfg>& protection_cfg_struct;
extern const Layout<LogicBlockCfg>& logic_block_cfg_struct;
extern const Layout<RelayRulesCfg>& relay_rules_cfg_struct;
extern const Layout<ModbusRegsCfg>& modbus_regs_cfg_struct;
extern const Layout<ConfigRecord>& config_struct;
extern const Layout<ConfigPacket>& config_packet_struct;

}  // namespace vorna::protocol
