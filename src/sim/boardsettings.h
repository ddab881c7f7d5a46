#pragma once

#include <vorna/common/boardfacts.h>

#include <QDateTime>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Everything that makes one simulated board what it is: its address, its
// self-test values, coefficients and gains, its signals and its faults.
namespace vorna::sim {

inline constexpr int CHANNELS = board::CHANNELS;
inline constexpr int VOLTAGES = 7;
inline constexpr int COMPONENTS = 10;  // fault sources, in the test record's order
inline constexpr int SAMPLE_RATE = board::SAMPLE_RATE;
inline constexpr int MAX_SAMPLES_POWER = 24;

// The commands a board tells apart by their header bytes.
enum class CommandKind {
    TEST,
    COEFFICIENTS,
    SAMPLES,
    SYNC1,
    SYNC2,
    CONFIG_READ,
    CONFIG_WRITE,
    STOP,
    UNKNOWN,
};

// "test", "coefficients", "samples", "sync1", "sync2", "config_read",
// "config_write", "stop", "unknown": the names used in scenario files and logs.
const char* command_kind_name(CommandKind kind);
std::optional<CommandKind> command_kind_from_name(std::string_view name);

// Fault source names ("MRAM", "EEPROM", "VOLTAGE_5V", ...) by index.
const char* component_name(int index);
std::optional<int> component_from_name(std::string_view name);

struct SelfTestValues {
    int hardware_version = 3;
    int software_version = 21;
    // 5V, 5VA, 7V, 12V, 22V, 24V (the battery pack), VREF.
    std::array<float, VOLTAGES> voltages{5.02F, 5.01F, 7.05F, 12.1F, 22.3F, 15.0F, 2.5F};
    float temperature = 36.5F;
    std::array<bool, COMPONENTS> component_faults{};
    std::array<int, CHANNELS> sensor_states{};  // 0 none, 1 short, 2 connection, 3 unnamed
    std::string mc_id = "SIM00000001";
};

struct CoefficientValues {
    std::string board_serial = "00001";
    std::string commissioner_id = "001";
    std::array<float, CHANNELS> ac{1, 1, 1, 1, 1, 1, 1, 1};
    std::array<float, CHANNELS> dc1{1, 1, 1, 1, 1, 1, 1, 1};
    std::array<float, CHANNELS> dc2{0, 0, 0, 0, 0, 0, 0, 0};
    std::array<bool, CHANNELS> current_type{};
};

// The application turns a count into m/s² as count × VOLTS_PER_COUNT × the
// channel's DC gain × the side's coefficient from its config.toml; a board
// makes its counts the other way round, so the stored values come out at the
// levels set here.
struct SignalSettings {
    double rpm = 1000;
    std::uint64_t seed = 1;
    int crank_channel = -1;  // -1: no crankshaft markers
    int cam_channel = -1;    // -1: no camshaft markers
    int marker_width = 5;    // samples the marker stays set
    // RMS velocity of each channel in 10..1000 Hz, mm/s: a healthy engine,
    // zones A and B of the usual limits.
    std::array<double, CHANNELS> velocity{2.1, 3.0, 1.6, 4.4, 2.5, 3.8, 1.9, 2.8};
    double noise = 0.1;  // m/s², RMS of the broadband noise
    // m/s² per volt: the coefficient the application multiplies every channel
    // by (707 in a new config.toml).
    double coefficient = 707.0;
};

// An error frame with `code` instead of the reply to `command`, every time
// (times = 0) or for the first `times` commands of that kind.
struct ErrorFault {
    CommandKind command = CommandKind::TEST;
    int code = 101;
    int times = 0;
};

enum class CutAction { DISCONNECT, STALL };

// After `after_bytes` bytes of the reply to `reply` (or of the sample stream
// when `reply` is absent) the board closes the connection or stops sending.
struct CutFault {
    std::optional<CommandKind> reply;
    std::size_t after_bytes = 0;
    CutAction action = CutAction::DISCONNECT;
    int times = 0;  // 0: every time
};

// Every reply goes out in pieces of `size` bytes, `delay` apart.
struct PiecesFault {
    std::size_t size = 1;
    std::chrono::milliseconds delay{10};
};

struct FaultSettings {
    std::vector<ErrorFault> errors;
    bool wrong_config_crc = false;
    bool sync2_fails = false;
    std::optional<CutFault> cut;
    std::optional<PiecesFault> pieces;
};

struct BoardSettings {
    std::string name;
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port, read back after start()
    bool fast = false;
    bool verbose = false;
    // The board's clock before it is first set; absent: the host's clock.
    std::optional<QDateTime> initial_clock;
    std::chrono::milliseconds slave_wait{10000};
    std::array<int, CHANNELS> dc_gain{1, 1, 1, 1, 1, 1, 1, 1};
    SignalSettings signal;
    SelfTestValues self_test;
    CoefficientValues coefficients;
    FaultSettings faults;
};

// The defaults of the board at `index` in a process: named A, B, C, ...;
// the first carries crankshaft markers on channel 0 (side A of the default
// tachometer preset), the second camshaft markers on channel 2 (side B).
// The seed and the identity texts differ per index so the boards differ.
BoardSettings default_board_settings(int index);

// The initial board clock of a board that was never set: a fixed date, so that
// setting the clock visibly changes it.
QDateTime default_initial_clock();

}  // namespace vorna::sim
