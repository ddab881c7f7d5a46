/*
 * Checks each board operation end to end, through the link, against a simulated board. It covers
 * the self-test reply, two-phase time synchronisation (including a minute boundary and a failing
 * second phase), the coefficient record, configuration reads and writes with their CRC, error
 * frames injected for a chosen command, and commands the board does not know. Settings are filled
 * in before the board starts, and the values the link decodes are compared with them. Error frames
 * surface as ErrorMessageReceived, which error_code_of turns into a comparable number.
 */
#include "simtestsupport.h"

#include <sim/boardprotocol.h>

#include <vorna/link/linkerrors.h>
#include <vorna/protocol/configrecord.h>
#include <vorna/protocol/crc16.h>

#include <functional>
#include <ostream>

namespace vorna::sim::test {
namespace {

using link::ErrorMessageReceived;
using link::TavroSocket;

// The code of the error frame `operation` raises, or -1 when it raises none.
int error_code_of(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const ErrorMessageReceived& e) {
        // Only ErrorMessageReceived is caught; any other exception leaves the lambda and fails the
        // test.
        return e.error_code;
    }
    return -1;
}

// Measures the absolute gap, so a board clock slightly behind or ahead passes either way.
bool near(const QDateTime& a, const QDateTime& b, qint64 ms) {
    return std::abs(a.msecsTo(b)) <= ms;
}

class BoardOperations : public SimTest {};

TEST_F(BoardOperations, TestInformationCarriesTheConfiguredValues) {
    BoardSettings settings = default_board_settings(0);
    // 16:05 is afternoon, so the packed clock's meridiem must come back right for the time to
    // match.
    settings.initial_clock = QDateTime(QDate(2022, 2, 3), QTime(16, 5, 6));
    SelfTestValues& values = settings.self_test;
    values.hardware_version = 0x0102;
    values.software_version = 65535;
    values.voltages = {5.1F, 5.2F, 7.3F, 12.4F, 22.5F, 15.3F, 2.49F};
    values.temperature = -12.25F;
    values.component_faults[1] = true;  // EEPROM
    values.component_faults[8] = true;  // VOLTAGE_22V
    values.component_faults[9] = true;  // TEMPERATURE
    values.sensor_states = {1, 0, 2, 3, 0, 0, 1, 0};
    values.mc_id = "MC-7";
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);

    const link::TestResponse info = link->get_test_information();
    EXPECT_EQ(info.hardware_version, 0x0102);
    EXPECT_EQ(info.software_version, 65535);
    EXPECT_EQ(info.voltage_list,
              (std::array<float, 7>{5.1F, 5.2F, 7.3F, 12.4F, 22.5F, 15.3F, 2.49F}));
    EXPECT_EQ(info.battery_percentage(), 70);
    EXPECT_FLOAT_EQ(info.temperature, -12.25F);
    std::array<bool, 10> components{};
    components[1] = components[8] = components[9] = true;
    // Only the three components set above report faults; the other seven stay false.
    EXPECT_EQ(info.errors.components, components);
    EXPECT_EQ(info.errors.sensors, (std::array<int, 8>{1, 0, 2, 3, 0, 0, 1, 0}));
    EXPECT_TRUE(info.errors.time_sync);  // never set
    EXPECT_EQ(info.microcontroller_id, QStringLiteral("MC-7"));
    // The board's own clock, running from where it started (in the afternoon).
    EXPECT_TRUE(near(info.mc_datetime, *settings.initial_clock, 5000))
        << info.mc_datetime.toString().toStdString();
}

TEST_F(BoardOperations, SyncTimeSetsTheBoardClockFromTheLinksClock) {
    const SimulatedBoard& board = start_board(default_board_settings(0));
    // A host clock five hours and a bit ahead, so the board cannot merely agree by chance.
    const std::chrono::seconds shift = 5h + 17min + 3s;
    // The pacing clock shifts only the host time, and the test builds the same shifted time below
    // to compare.
    auto link = connect(board, instant_pacing_clock(shift));

    EXPECT_TRUE(link->sync_time());
    const link::TestResponse info = link->get_test_information();
    const QDateTime host = QDateTime::currentDateTime().addSecs(shift.count());
    // Decoded to the second: within a second of the clock it was set from.
    EXPECT_TRUE(near(info.mc_datetime, host, 1500))
        << info.mc_datetime.toString(Qt::ISODate).toStdString() << " vs "
        << host.toString(Qt::ISODate).toStdString();
    // A completed sync clears the time-sync error that was set while the clock had never been set.
    EXPECT_FALSE(info.errors.time_sync);
    EXPECT_NE(log_text().find("Синхронизация времени была произведена успешно"), std::string::npos);
}

// Two seconds before a minute turns the link first waits for the next minute;
// the host clock here moves only when the link sleeps, so nothing is waited out.
TEST_F(BoardOperations, SyncTimeNearAMinuteBoundarySetsTheNextMinute) {
    const SimulatedBoard& board = start_board(default_board_settings(0));
    const QDateTime start(QDate(2024, 3, 15), QTime(23, 59, 58, 300));
    // Shared by the three clock functions; only the sleep function moves it.
    auto slept = std::make_shared<std::chrono::nanoseconds>(0);
    const link::LinkClock clock{
        [start, slept] {
            return start.addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(*slept).count());
        },
        [slept] { return std::chrono::steady_clock::time_point(1h) + *slept; },
        [slept](std::chrono::nanoseconds duration) { *slept += duration; },
    };
    auto link = connect(board, clock);

    EXPECT_TRUE(link->sync_time());
    // 2.1 s for the minute, then the pacing of the second phase.
    EXPECT_GE(*slept, 2100ms);
    const QDateTime board_time = link->get_test_information().mc_datetime;
    // The board must land on the next day's midnight, which crosses the date and the
    // afternoon-to-morning switch. The 3 s tolerance applies only above it.
    const QDateTime expected(QDate(2024, 3, 16), QTime(0, 0, 0));
    EXPECT_TRUE(board_time >= expected && near(board_time, expected, 3000))
        << board_time.toString(Qt::ISODate).toStdString();
}

TEST_F(BoardOperations, PhaseTwoFailureReturnsFalseWithoutRaising) {
    BoardSettings settings = default_board_settings(0);
    settings.faults.sync2_fails = true;
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);

    EXPECT_FALSE(link->sync_time());
    EXPECT_NE(log_text().find("Синхронизация времени была произведена неуспешно"),
              std::string::npos);
    // The board's time-sync error stays set, so a failed second phase leaves the clock counted as
    // unsynchronised.
    EXPECT_TRUE(link->get_test_information().errors.time_sync);
}

TEST_F(BoardOperations, CoefficientsAreTheConfiguredOnes) {
    BoardSettings settings = default_board_settings(1);
    CoefficientValues& values = settings.coefficients;
    values.board_serial = "12345";
    values.commissioner_id = "K7";
    // Mixed signs, fractions, 8e-3 and 1e6 check that the floats come through bit-equal, since
    // they are compared exactly.
    values.ac = {1.5F, -2.25F, 3, 4, 5, 6, 7, 8e-3F};
    values.dc1 = {0.5F, 0, 0, 0, 0, 0, 0, 1e6F};
    values.dc2 = {-1, -2, -3, -4, -5, -6, -7, -8};
    values.current_type = {true, false, false, true, false, false, false, true};
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);

    const link::CoefficientsResponse coefficients = link->get_coefficients();
    EXPECT_EQ(coefficients.board_serial, QStringLiteral("12345"));
    EXPECT_EQ(coefficients.commissioner_id, QStringLiteral("K7"));
    EXPECT_EQ(coefficients.ac_coefficients, values.ac);
    EXPECT_EQ(coefficients.dc1_coefficients, values.dc1);
    EXPECT_EQ(coefficients.dc2_coefficients, values.dc2);
    EXPECT_EQ(coefficients.current_type, values.current_type);
}

TEST_F(BoardOperations, ConfigurationReadsWithValidCrcAndKeepsWhatIsWritten) {
    BoardSettings settings = default_board_settings(0);
    // A different gain per channel catches channels read in the wrong order.
    settings.dc_gain = {1, 2, 3, 4, 5, 6, 7, 255};
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);

    protocol::ConfigRecord config = link->get_config();  // raises on a CRC mismatch
    for (std::size_t c = 0; c < 8; ++c) {
        EXPECT_EQ(config.channel_array[c].dc_gain, settings.dc_gain[c]) << "channel " << c;
    }
    // The record carries the board's own listening port and the loopback address.
    EXPECT_EQ(config.net_cfg.port, board.port());
    EXPECT_EQ(config.net_cfg.ip, (std::vector<int>{127, 0, 0, 1}));

    // What is read back and written unchanged is accepted...
    link->send_config(config);
    // ...and a changed record is kept as written, also for the next connection.
    config.channel_array[3].dc_gain = 40;
    config.all_channels_cfg.flags.logic_protection = 1;
    // Changes in three separate parts of the record (a channel, the shared flags and Modbus
    // register 124) show the whole record is kept.
    config.modbus_regs_array[124].parameter_id = 0xBEEF;
    link->send_config(config);
    EXPECT_EQ(link->get_config(), config);
    link->disconnect();
    link->connect();
    // Reading again after a reconnect shows the board holds the record beyond the connection.
    EXPECT_EQ(link->get_config(), config);
}

TEST_F(BoardOperations, WrongConfigurationCrcRaisesConfigCrcError) {
    BoardSettings settings = default_board_settings(0);
    settings.faults.wrong_config_crc = true;
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);

    EXPECT_THROW(link->get_config(), link::ConfigCRCError);
    EXPECT_NE(log_text().find("CRC не совпадает с полученной конфигурацией"), std::string::npos);
}

TEST_F(BoardOperations, ConfigurationWriteWithAWrongCrcIsRefusedWith102) {
    const SimulatedBoard& board = start_board(default_board_settings(0));
    auto link = connect(board);
    protocol::ConfigRecord config = link->get_config();
    const protocol::Bytes record = protocol::encode(protocol::config_struct, config);
    // One bit of the unchanged record's CRC is flipped, and then the gain is changed as well, so
    // the sent CRC matches neither version of the record.
    const int wrong_crc = protocol::crc16_xmodem(record) ^ 0x0100;
    config.channel_array[0].dc_gain = 99;
    link->send_command(protocol::encode(protocol::config_packet_struct,
                                        protocol::ConfigPacket{config, wrong_crc}));

    // The refusal arrives as an error frame with code CRC_CONFIG.
    EXPECT_EQ(error_code_of([&] { link->receive_reply(); }), ErrorMessageReceived::CRC_CONFIG);
    EXPECT_EQ(link->get_config().channel_array[0].dc_gain, 1);  // not taken
}

// A parameter row naming the command to fault and an operation that sends that command through the
// link.
struct FaultedOperation {
    CommandKind command;
    std::function<void(TavroSocket&)> run;
    friend void PrintTo(const FaultedOperation& c, std::ostream* out) {
        *out << command_kind_name(c.command);
    }
};

class BoardErrorFrames : public SimTest, public testing::WithParamInterface<FaultedOperation> {};

TEST_P(BoardErrorFrames, AnswerTheChosenCommandForTheFirstTimesOnly) {
    BoardSettings settings = fast_board(0);
    // The chosen command is answered with error code 101, reported as BUSY, for its first two
    // times.
    settings.faults.errors = {{GetParam().command, 101, 2}};
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);

    EXPECT_EQ(error_code_of([&] { GetParam().run(*link); }), ErrorMessageReceived::BUSY);
    EXPECT_EQ(error_code_of([&] { GetParam().run(*link); }), ErrorMessageReceived::BUSY);
    // The third attempt goes through, so the fault is used up after its count.
    EXPECT_EQ(error_code_of([&] { GetParam().run(*link); }), -1);
    EXPECT_NE(log_text().find("Получен ответ с ошибкой (Занят)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BoardErrorFrames,
    testing::Values(
        FaultedOperation{CommandKind::TEST, [](TavroSocket& l) { l.get_test_information(); }},
        FaultedOperation{CommandKind::COEFFICIENTS, [](TavroSocket& l) { l.get_coefficients(); }},
        FaultedOperation{CommandKind::CONFIG_READ, [](TavroSocket& l) { l.get_config(); }},
        FaultedOperation{
            CommandKind::CONFIG_WRITE,
            [](TavroSocket& l) { l.send_config(initial_config(default_board_settings(0), 2125)); }},
        FaultedOperation{CommandKind::SYNC1, [](TavroSocket& l) { l.sync_time(); }},
        FaultedOperation{CommandKind::SYNC2, [](TavroSocket& l) { l.sync_time(); }},
        FaultedOperation{CommandKind::SAMPLES,
                         [](TavroSocket& l) {
                             l.send_data_collection_command(10, false, false, false);
                             l.receive_data_collection_reply();
                             // The whole stream is read, so the link is back at a frame boundary.
                             receive_stream(l, 24 << 10);
                         }}),
    [](const testing::TestParamInfo<FaultedOperation>& info) {
        return std::string(command_kind_name(info.param.command));
    });

TEST_F(BoardOperations, UnknownCommandsAreAnsweredWith104) {
    const SimulatedBoard& board = start_board(default_board_settings(0));
    auto link = connect(board);
    // Builds a 250-byte command frame from its leading bytes, zero-filled to the end.
    const auto frame = [](std::initializer_list<std::uint8_t> head) {
        protocol::Bytes bytes(250, 0);
        std::copy(head.begin(), head.end(), bytes.begin());
        return bytes;
    };
    for (const protocol::Bytes& command :
         {frame({0xAB, 0x99}), frame({0xAB, 0x01, 0x11}), frame({0xAB, 0x80, 0x09}), frame({0x00}),
          frame({0xAB, 0x05, 25})}) {  // 2^25 samples: too many
        link->send_command(command);
        // Each refusal is one whole reply frame, and reading it keeps the link aligned for the
        // next command. The command byte is printed on failure.
        EXPECT_EQ(error_code_of([&] { link->receive_reply(); }),
                  ErrorMessageReceived::UNKNOWN_COMMAND)
            << int(command[1]);
    }
    // The board is still in step with the link.
    EXPECT_NO_THROW(link->get_test_information());
}

}  // namespace
}  // namespace vorna::sim::test
