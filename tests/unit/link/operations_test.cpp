/*
 * Exercises TavroSocket's board operations against a ScriptedServer that reads requests and plays
 * back prepared replies, with a FakeClock standing in for time. Each test connects, calls an
 * operation, then checks the decoded result, the copy kept in link.state(), the exact bytes the
 * server received and the run-log entries. Replies are built with FrameWriter and config_packet,
 * so expected bytes never come from the codec under test. The parameterised suites repeat this
 * over time-sync cases, damaged configuration packets, and failures from stalls, missing
 * connections and undecodable replies, each checking the log context of the failing step.
 */
#include "linktestsupport.h"
#include "scriptedserver.h"

#include <vorna/link/linkerrors.h>
#include <vorna/link/tavrosocket.h>
#include <vorna/protocol/configrecord.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace vorna::test;
using vorna::link::ConfigCRCError;
using vorna::link::ErrorMessageReceived;
using vorna::link::ErrorsResponse;
using vorna::link::TavroSocket;
using vorna::link::TestResponse;
using vorna::link::TransportError;
using vorna::protocol::ConfigRecord;
using vorna::protocol::FrameFormatError;

// A configuration packet is three header bytes, the record and a two-byte checksum: 3 + 7274 + 2 =
// 7279. config_packet produces this, and the damage lambdas index into it.
constexpr std::size_t RECORD_SIZE = 7274;
constexpr std::size_t PACKET_SIZE = 7279;

// Faults: MRAM and VOLTAGE_5V (byte 51), TEMPERATURE and the clock (byte 52);
// sensors 1 = 1 and 4 = 2 (byte 53), 5 = 3 and 8 = 1 (byte 54).
FrameWriter test_reply() {
    // The header is 0xAB 0x04, then the hardware and software versions big-endian, which the log
    // shows as 258 and 772. Bytes 8 to 14 hold the date-time and meridiem. Seven voltages and the
    // temperature follow as little-endian floats from byte 17, four bytes each, ending at byte 48.
    FrameWriter reply;
    reply.raw(0, {0xAB, 0x04}).u16_be(2, 0x0102).u16_be(4, 0x0304);
    reply.raw(8, {0x24, 0x03, 0x15, 0x09, 0x07, 0x05}).u8(14, 0x40).u16_be(15, 0x1234);
    const float volts[] = {5.0f, 4.98f, 7.1f, 12.0f, 22.5f, 16.4f, 2.5f};
    for (std::size_t i = 0; i < 7; ++i) {
        reply.f32_le(17 + 4 * i, volts[i]);
    }
    reply.f32_le(45, 36.6f).raw(51, {0x05, 0x06, 0x81, 0x43}).text(55, "A1B2");
    reply.u8(6, 0xFF).u8(49, 0xFF).u8(249, 0xFF);  // unused bytes are skipped
    return reply;
}

Bytes command(std::initializer_list<std::uint8_t> header) {
    return FrameWriter().raw(0, header);
}

// A record with a few known fields and one non-zero reserved byte.
Bytes sample_record() {
    Bytes record(RECORD_SIZE, 0);
    record[12] = 0x4D;  // port 2125, little-endian
    record[13] = 0x08;
    record[25] = 0x5A;              // reserved in net_cfg
    record[32] = 0x90;              // flags: autostart and logic protection
    record[100 + 1] = 7;            // dc_gain of channel 1
    // Channels start at byte 100 and are 472 bytes apart, so channel 8 (index 7) begins at 3404
    // and its dc_gain is at 3405.
    record[100 + 7 * 472 + 1] = 3;  // dc_gain of channel 8
    return record;
}

Bytes config_packet(const Bytes& record) {
    // The checksum covers only the record, not the header, and is appended high byte first. The
    // LittleEndianChecksum case swaps exactly these two bytes.
    Bytes packet{0xAB, 0x08, 0x80};
    packet.insert(packet.end(), record.begin(), record.end());
    const std::uint16_t crc = reference_crc(record.data(), record.size());
    packet.push_back(static_cast<std::uint8_t>(crc >> 8));
    packet.push_back(static_cast<std::uint8_t>(crc));
    return packet;
}

// Names the suite. The parameterised fixtures below derive from it and so share LinkTest's log and
// time-out set-up.
class Operations : public LinkTest {};

TEST_F(Operations, TestInformationIsDecodedKeptAndLogged) {
    FakeClock clock;
    ScriptedServer server;
    // The script expects one 250-byte request before it sends the prepared reply.
    server.receive(250).send(test_reply()).start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();

    const TestResponse response = link.get_test_information();
    EXPECT_EQ(response.hardware_version, 0x0102);
    EXPECT_EQ(response.software_version, 0x0304);
    // Bytes 0x24 0x03 0x15 0x09 0x07 0x05 with meridiem byte 0x40 are expected as 2024-03-15
    // 21:07:05.
    EXPECT_EQ(response.mc_datetime, QDateTime(QDate(2024, 3, 15), QTime(21, 7, 5)));
    EXPECT_EQ(response.voltage_list,
              (std::array<float, 7>{5.0f, 4.98f, 7.1f, 12.0f, 22.5f, 16.4f, 2.5f}));
    EXPECT_EQ(response.temperature, 36.6f);
    EXPECT_EQ(response.microcontroller_id, QStringLiteral("A1B2"));
    EXPECT_EQ(response.battery_percentage(), 100);

    std::array<bool, 10> components{};
    components[ErrorsResponse::MRAM] = true;
    components[ErrorsResponse::VOLTAGE_5V] = true;
    components[ErrorsResponse::TEMPERATURE] = true;
    // Only the three component faults from bytes 51 and 52 are set here. The clock fault is
    // expected separately as time_sync.
    EXPECT_EQ(response.errors.components, components);
    EXPECT_TRUE(response.errors.time_sync);
    EXPECT_EQ(response.errors.sensors, (std::array<int, 8>{1, 0, 0, 2, 3, 0, 0, 1}));
    ASSERT_TRUE(link.state().test_information.has_value());
    EXPECT_EQ(*link.state().test_information, response);

    link.disconnect();
    // The request is the two header bytes padded with zeros to 250. In the log, each group of four
    // sensor codes appears reversed against the decoded array, so {1, 0, 0, 2} logs as 2, 0, 0, 1.
    // Voltages are widened to double, so 4.98f prints as 4.980000019073486.
    EXPECT_EQ(server.received()[0], command({0xAB, 0x04}));
    // Flags and sensor codes are logged in wire order, not in record order.
    EXPECT_TRUE(logged(
        "INFO",
        prefixed(server.port(),
                 QStringLiteral(
                     "Тестовая информация получена\n"
                     "Datetime: 2024-03-15 21:07:05, HVersion: 258, SVersion: 772, ID: A1B2,\n"
                     "Voltage: (5.0, 4.980000019073486, 7.099999904632568, 12.0, 22.5, "
                     "16.399999618530273, 2.5),\n"
                     "Errors: (False, False, False, False, False, True, False, True, True, True, "
                     "False),\n"
                     "Sensors Errors: (2, 0, 0, 1, 1, 0, 0, 3)"))))
        << log_text();
}

TEST_F(Operations, BusyBoardLeavesTheKeptTestInformation) {
    FakeClock clock;
    ScriptedServer server;
    // The second request is answered with error code 101, which the test expects to surface as
    // BUSY.
    server.receive(250).send(test_reply()).receive(250).send(error_frame(101)).hold().start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();
    const TestResponse first = link.get_test_information();

    try {
        link.get_test_information();
        FAIL() << "no ErrorMessageReceived";
    } catch (const ErrorMessageReceived& e) {
        EXPECT_EQ(e.error_code, ErrorMessageReceived::BUSY);
    }
    // A refused request must neither clear nor replace the information kept from the earlier
    // success.
    EXPECT_EQ(link.state().test_information, first);
    EXPECT_TRUE(logged("ERROR",
                       prefixed(server.port(), QStringLiteral("Получен ответ с ошибкой (Занят)"))));
}

// One time-sync scenario: the clock's start, the exact sleeps the link must request, the bytes
// expected from offset 3 of each phase's request, and the success byte the server answers phase 2
// with.
struct SyncCase {
    QDateTime start;
    std::vector<std::chrono::nanoseconds> sleeps;
    Bytes phase1;  // from byte 3: date-time and meridiem
    Bytes phase2;  // from byte 3: seconds and hundredths
    bool success;
};

// Gives gtest a readable label for the case in failure output: the start time with milliseconds.
void PrintTo(const SyncCase& c, std::ostream* out) {
    *out << c.start.toString(Qt::ISODateWithMs).toStdString();
}

class SyncTime : public Operations, public testing::WithParamInterface<SyncCase> {};

TEST_P(SyncTime, SendsTheHostClockInTwoPhases) {
    const SyncCase& param = GetParam();
    FakeClock clock(param.start);
    ScriptedServer server;
    // Phase 1 is answered with 0xAB 0x01 0x10. Phase 2 is answered with 0xAB 0x02 0x20 plus the
    // case's success byte, which sync_time must return as its bool.
    server.receive(250)
        .send(command({0xAB, 0x01, 0x10}))
        .receive(250)
        .send(FrameWriter().raw(0, {0xAB, 0x02, 0x20, static_cast<std::uint8_t>(param.success)}))
        .start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();

    EXPECT_EQ(link.sync_time(), param.success);
    // Comparing the whole list checks both the number of waits and their lengths.
    EXPECT_EQ(clock.sleeps(), param.sleeps);
    link.disconnect();
    const auto& received = server.received();
    ASSERT_EQ(received.size(), 2u);
    // Each request is its three-byte header, the case's bytes from offset 3, and zeros up to 250.
    EXPECT_EQ(received[0], FrameWriter().raw(0, {0xAB, 0x01, 0x10}).raw(3, param.phase1).bytes());
    EXPECT_EQ(received[1], FrameWriter().raw(0, {0xAB, 0x02, 0x20}).raw(3, param.phase2).bytes());
    EXPECT_TRUE(logged(
        "INFO", prefixed(server.port(),
                         param.success ? QStringLiteral("Синхронизация времени была произведена "
                                                        "успешно")
                                       : QStringLiteral("Синхронизация времени была произведена "
                                                        "неуспешно"))))
        << log_text();
}

// The cases below trace as follows. From 12:00:57.999 there is no wait: phase 1 carries 0x12 0x00
// 0x57 with 0x40, and after 200 ms of pacing phase 2 carries 58.199 as 0x58 and 19. From
// 10:15:58.300, the 2100 ms sleep reaches 10:16:00.400, so phase 1 carries 10:16:00 and phase 2
// carries 0x00 and 40. From 23:59:59, 1100 ms rolls over to 2025-01-01 with hour 0x12 and meridiem
// 0x00.
QDateTime at(int year, int month, int day, int hour, int minute, int second, int msec) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

// Near the end of a minute the link waits into the next one; otherwise the
// only waits are the pacing before each phase.
INSTANTIATE_TEST_SUITE_P(Operations, SyncTime,
                         testing::Values(SyncCase{at(2024, 3, 15, 10, 15, 58, 300),
                                                  {2100ms, 200ms},
                                                  {0x24, 0x03, 0x15, 0x10, 0x16, 0x00, 0x00},
                                                  {0x00, 40},
                                                  true},
                                         SyncCase{at(2024, 12, 31, 23, 59, 59, 0),
                                                  {1100ms, 200ms},
                                                  {0x25, 0x01, 0x01, 0x12, 0x00, 0x00, 0x00},
                                                  {0x00, 10},
                                                  true},
                                         SyncCase{at(2024, 3, 15, 21, 7, 5, 123),
                                                  {200ms, 200ms},
                                                  {0x24, 0x03, 0x15, 0x09, 0x07, 0x05, 0x40},
                                                  {0x05, 32},
                                                  false},
                                         SyncCase{at(2024, 3, 15, 12, 0, 57, 999),
                                                  {200ms, 200ms},
                                                  {0x24, 0x03, 0x15, 0x12, 0x00, 0x57, 0x40},
                                                  {0x58, 19},
                                                  true}));

TEST_F(Operations, CoefficientsAreDecodedAndKeptWithoutALogLine) {
    FrameWriter reply;
    // The header is 0xAB 0x04 0x30, the serial text starts at byte 3 and the commissioner id at
    // byte 8. Three arrays of eight big-endian floats start at bytes 11, 43 and 75, and byte 107
    // holds the current-type bits. Unlike the test reply, these floats are big-endian.
    reply.raw(0, {0xAB, 0x04, 0x30}).text(3, "12345").text(8, "ABC").u8(107, 0x80).u8(200, 0xFF);
    for (int channel = 0; channel < 8; ++channel) {
        reply.f32_be(11 + 4 * channel, channel + 0.5f);
        reply.f32_be(43 + 4 * channel, -1.0f * channel);
        reply.f32_be(75 + 4 * channel, 100.0f * channel);
    }
    FakeClock clock;
    ScriptedServer server;
    server.receive(250).send(reply).start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();

    const auto response = link.get_coefficients();
    EXPECT_EQ(response.board_serial, QStringLiteral("12345"));
    EXPECT_EQ(response.commissioner_id, QStringLiteral("ABC"));
    EXPECT_EQ(response.ac_coefficients[3], 3.5f);
    EXPECT_EQ(response.dc1_coefficients[7], -7.0f);
    EXPECT_EQ(response.dc2_coefficients[1], 100.0f);
    EXPECT_EQ(response.current_type,
              (std::array<bool, 8>{true, false, false, false, false, false, false, false}));
    EXPECT_EQ(link.state().coefficients_information, response);
    link.disconnect();
    EXPECT_EQ(server.received()[0], command({0xAB, 0x04, 0x30}));
    // A successful coefficients request writes nothing to the log.
    EXPECT_EQ(log_text(), "");
}

TEST_F(Operations, DataCollectionCommandAndReply) {
    FakeClock clock;
    ScriptedServer server;
    // The reply carries the collection date-time at bytes 11 to 17, then the sample count 19 at
    // byte 20 and the asynchronous flag at byte 21.
    server.receive(250)
        .send(FrameWriter()
                  .raw(0, {0xAB, 0x05})
                  .raw(11, {0x24, 0x03, 0x15, 0x12, 0x30, 0x00, 0x00})
                  .raw(20, {19, 0x01}))
        .start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();

    link.send_data_collection_command(21, true, true, false);
    const auto response = link.receive_data_collection_reply();
    // Midnight-hour "12" before noon; the board's N is taken as it comes.
    EXPECT_EQ(response.collection_datetime, QDateTime(QDate(2024, 3, 15), QTime(0, 30)));
    EXPECT_EQ(response.number_of_samples_power, 19);
    EXPECT_TRUE(response.asynchronous);
    EXPECT_EQ(link.state().collection_info, response);
    link.disconnect();
    // The request puts the power 21 at byte 2 and the three flags at bytes 4 to 6 in argument
    // order, with byte 3 left zero.
    EXPECT_EQ(server.received()[0], command({0xAB, 0x05, 21, 0, 1, 1, 0}));
    EXPECT_EQ(log_text(), "");
}

TEST_F(Operations, ConfigurationWithAMatchingChecksumIsKept) {
    FakeClock clock;
    ScriptedServer server;
    server.receive(250).send(config_packet(sample_record()), {100, 3000}).start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();

    const ConfigRecord record = link.get_config();
    EXPECT_EQ(record.net_cfg.port, 2125);
    // Byte 32 = 0x90 in sample_record sets both flags checked here.
    EXPECT_EQ(record.all_channels_cfg.flags.autostart_measurements, 1);
    EXPECT_EQ(record.all_channels_cfg.flags.logic_protection, 1);
    EXPECT_EQ(record.channel_array.at(0).dc_gain, 7);
    EXPECT_EQ(record.channel_array.at(7).dc_gain, 3);
    EXPECT_EQ(link.state().configuration, record);
    link.disconnect();
    // The request header is 0xAB 0x80 0x08, while the reply packet's header is 0xAB 0x08 0x80.
    EXPECT_EQ(server.received()[0], command({0xAB, 0x80, 0x08}));
    EXPECT_TRUE(logged("INFO", prefixed(server.port(), QStringLiteral("Конфигурация получена"))));
}

// A damaged packet: a name for the test label, a change applied to a good packet, and whether a
// checksum mismatch or a format fault is expected.
struct BadPacketCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    bool crc_error;  // otherwise a format fault
};

void PrintTo(const BadPacketCase& c, std::ostream* out) {
    *out << c.name;
}

class BadConfiguration : public Operations, public testing::WithParamInterface<BadPacketCase> {};

TEST_P(BadConfiguration, IsRefusedAndTheKeptRecordStays) {
    const auto& param = GetParam();
    Bytes damaged = config_packet(sample_record());
    param.damage(damaged);
    FakeClock clock;
    ScriptedServer server;
    // An intact packet is sent first so that a record is kept to compare against, then the damaged
    // one.
    server.receive(250).send(config_packet(sample_record())).receive(250).send(damaged).start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();
    const ConfigRecord kept = link.get_config();

    if (param.crc_error) {
        EXPECT_THROW(link.get_config(), ConfigCRCError);
        EXPECT_TRUE(logged(
            "ERROR",
            prefixed(server.port(), QStringLiteral("CRC не совпадает с полученной конфигурацией"))))
            << log_text();
    } else {
        EXPECT_THROW(link.get_config(), FrameFormatError);
        EXPECT_NE(log_text().find("Ошибка парсинга пакета конфигурации. "), std::string::npos)
            << log_text();
    }
    // Neither kind of refusal may overwrite the record kept from the first get_config.
    EXPECT_EQ(link.state().configuration, kept);
}

// Flipping bit 4 of record byte 4000 (packet offset 4003) leaves the header intact, so only the
// checksum catches it. Swapping the two checksum bytes checks that it is read high byte first.
// Changing header byte 1 from 0x08 to 0x09 is expected as a format fault.
INSTANTIATE_TEST_SUITE_P(
    Operations, BadConfiguration,
    testing::Values(BadPacketCase{"FlippedRecordBit", [](Bytes& p) { p[3 + 4000] ^= 0x10; }, true},
                    BadPacketCase{
                        "LittleEndianChecksum",
                        [](Bytes& p) { std::swap(p[PACKET_SIZE - 2], p[PACKET_SIZE - 1]); }, true},
                    BadPacketCase{"FlippedHeaderBit", [](Bytes& p) { p[1] ^= 0x01; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Operations, ConfigurationRefusedWithAnErrorFrameEndsPromptly) {
    FakeClock clock;
    ScriptedServer server;
    server.receive(250).send(error_frame(101)).hold().start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();

    // The bound is checked on the real steady clock. If get_config went on waiting for a 7279-byte
    // packet after the 250-byte error frame, it would end only at the 300 ms socket time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(link.get_config(), ErrorMessageReceived);
    EXPECT_LT(std::chrono::steady_clock::now() - start, TIMEOUT);
    EXPECT_FALSE(link.state().configuration.has_value());
}

TEST_F(Operations, SentConfigurationIsTheRecordWithZeroedReservedBytesAndItsChecksum) {
    FakeClock clock;
    ScriptedServer server;
    // The script answers the config request, then reads two full 7279-byte packets, answering the
    // first with 'O','K' and the second with error code 102.
    server.receive(250)
        .send(config_packet(sample_record()))
        .receive(PACKET_SIZE)
        .send(command({'O', 'K'}))
        .receive(PACKET_SIZE)
        .send(error_frame(102))
        .hold()
        .start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();
    const ConfigRecord record = link.get_config();

    link.send_config(record);
    EXPECT_TRUE(logged("INFO", prefixed(server.port(), QStringLiteral("Конфигурация отправлена"))));
    try {
        link.send_config(record);
        FAIL() << "no ErrorMessageReceived";
    } catch (const ErrorMessageReceived& e) {
        EXPECT_EQ(e.error_code, ErrorMessageReceived::CRC_CONFIG);
    }
    EXPECT_TRUE(logged("ERROR", prefixed(server.port(), QStringLiteral("Получен ответ с ошибкой "
                                                                       "(CRC конфигурации "
                                                                       "отличается)"))));
    link.disconnect();

    // The checksum is recomputed over the record with reserved byte 25 zeroed, so the link must
    // zero reserved bytes before computing its checksum.
    Bytes expected_record = sample_record();
    expected_record[25] = 0;
    const auto& received = server.received();
    // Three frames are expected: the 250-byte config request and two byte-identical 7279-byte
    // sends.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1], config_packet(expected_record));
    EXPECT_EQ(received[2], received[1]);
    EXPECT_EQ(clock.sleeps().size(), 3u);  // every send is paced, the long one too
}

// Each step's failure is logged with that step's own context.
struct StepCase {
    const char* name;
    std::function<void(TavroSocket&)> operation;
    std::vector<Bytes> replies;  // before the failing step
    // The text that must open the logged error, followed by ". timed out".
    const char* context;
};

void PrintTo(const StepCase& c, std::ostream* out) {
    *out << c.name;
}

// The phase-1 sync answer, used to get sync_time past its first step.
Bytes sync1_reply() {
    return command({0xAB, 0x01, 0x10});
}

// A function-local static, built on first call and returned by reference for testing::ValuesIn.
const std::vector<StepCase>& step_cases() {
    static const std::vector<StepCase> cases{
        {"TestInformation",
         [](TavroSocket& l) { l.get_test_information(); },
         {},
         "Ошибка получения тестовой информации"},
        {"SyncPhase1",
         [](TavroSocket& l) { l.sync_time(); },
         {},
         "Ошибка получения ответа синхронизации времени 1"},
        {"SyncPhase2",
         [](TavroSocket& l) { l.sync_time(); },
         {sync1_reply()},
         "Ошибка получения ответа синхронизации времени 2"},
        {"Coefficients",
         [](TavroSocket& l) { l.get_coefficients(); },
         {},
         "Ошибка получения ответа запроса коэффициентов"},
        {"CollectionReply",
         [](TavroSocket& l) { l.receive_data_collection_reply(); },
         {},
         "Ошибка получения ответа запроса данных"},
        {"Config",
         [](TavroSocket& l) { l.get_config(); },
         {},
         "Ошибка получения ответа запроса конфигурации"},
        {"SendConfig",
         [](TavroSocket& l) { l.send_config(vorna::protocol::zero_config_record()); },
         {},
         "Ошибка получения ответа отправки конфигурации"},
    };
    return cases;
}

class StalledReply : public Operations, public testing::WithParamInterface<StepCase> {};

TEST_P(StalledReply, TimesOutWithTheStepsContext) {
    const auto& param = GetParam();
    FakeClock clock;
    ScriptedServer server;
    // Only the replies before the failing step are scripted, so that step gets no answer. In
    // SyncPhase2, the preloaded phase-1 answer lets sync_time reach phase 2, whose reply never
    // comes.
    for (const Bytes& reply : param.replies) {
        server.send(reply);
    }
    server.hold().start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();

    EXPECT_THROW(param.operation(link), TransportError);
    // The entry must be exactly the step's context plus ". timed out", matched as a whole entry.
    EXPECT_TRUE(logged("ERROR", prefixed(server.port(), QString::fromUtf8(param.context) +
                                                            QStringLiteral(". timed out"))))
        << log_text();
}

INSTANTIATE_TEST_SUITE_P(Operations, StalledReply, testing::ValuesIn(step_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a connection the failing step is the send (or an encoding before it).
struct UnconnectedCase {
    const char* name;
    std::function<void(TavroSocket&)> operation;
    // True when the operation must fail while building its frame, before any send.
    bool format_fault;
    const char* context;
};

void PrintTo(const UnconnectedCase& c, std::ostream* out) {
    *out << c.name;
}

class Unconnected : public Operations, public testing::WithParamInterface<UnconnectedCase> {};

TEST_P(Unconnected, FailingStepIsLoggedWithItsContext) {
    const auto& param = GetParam();
    FakeClock clock;
    // connect() is never called, so each operation fails at its first send unless building the
    // frame fails earlier.
    TavroSocket link(QStringLiteral("127.0.0.1"), 2125, clock.link_clock());
    if (param.format_fault) {
        EXPECT_THROW(param.operation(link), FrameFormatError);
    } else {
        EXPECT_THROW(param.operation(link), TransportError);
    }
    // Only the start of the entry up to ". " is matched, not the whole entry.
    EXPECT_NE(log_text().find("(ERROR) [127.0.0.1:2125] " + std::string(param.context) + ". "),
              std::string::npos)
        << log_text();
}

// A zero record with its last channel removed, which send_config must refuse while building the
// packet.
ConfigRecord short_record() {
    ConfigRecord record = vorna::protocol::zero_config_record();
    record.channel_array.pop_back();
    return record;
}

// A power of 256 and a record missing one channel fail in encoding, so they raise FrameFormatError
// with a building context even without a connection. The other cases fail on the send and raise
// TransportError.
INSTANTIATE_TEST_SUITE_P(
    Operations, Unconnected,
    testing::Values(UnconnectedCase{"TestInformation",
                                    [](TavroSocket& l) { l.get_test_information(); }, false,
                                    "Ошибка отправки запроса тестовой информации"},
                    UnconnectedCase{"Sync", [](TavroSocket& l) { l.sync_time(); }, false,
                                    "Ошибка отправки команды синхронизации времени 1"},
                    UnconnectedCase{"Coefficients", [](TavroSocket& l) { l.get_coefficients(); },
                                    false, "Ошибка отправки команды запроса коэффициентов"},
                    UnconnectedCase{"Collection",
                                    [](TavroSocket& l) {
                                        l.send_data_collection_command(15, false, false, false);
                                    },
                                    false, "Ошибка отправки запроса данных"},
                    UnconnectedCase{"Config", [](TavroSocket& l) { l.get_config(); }, false,
                                    "Ошибка отправки запроса конфигурации"},
                    UnconnectedCase{"SendConfig",
                                    [](TavroSocket& l) {
                                        l.send_config(vorna::protocol::zero_config_record());
                                    },
                                    false, "Ошибка отправки конфигурации"},
                    UnconnectedCase{"CollectionPowerTooLarge",
                                    [](TavroSocket& l) {
                                        l.send_data_collection_command(256, false, false, false);
                                    },
                                    true, "Ошибка построения пакета запроса данных"},
                    UnconnectedCase{"ConfigWithMissingChannel",
                                    [](TavroSocket& l) { l.send_config(short_record()); }, true,
                                    "Ошибка построения конфигурации"}),
    [](const auto& info) { return std::string(info.param.name); });

// Replies that do not decode are logged with the decoding step's context.
struct UndecodableCase {
    const char* name;
    std::function<void(TavroSocket&)> operation;
    std::vector<Bytes> replies;
    const char* context;
};

void PrintTo(const UndecodableCase& c, std::ostream* out) {
    *out << c.name;
}

class Undecodable : public Operations, public testing::WithParamInterface<UndecodableCase> {};

TEST_P(Undecodable, IsAFormatFaultWithTheParsingContext) {
    const auto& param = GetParam();
    FakeClock clock;
    ScriptedServer server;
    for (const Bytes& reply : param.replies) {
        server.send(reply);
    }
    server.hold().start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();

    EXPECT_THROW(param.operation(link), FrameFormatError);
    EXPECT_NE(log_text().find(
                  prefixed(server.port(), QString::fromUtf8(param.context)).toStdString() + ". "),
              std::string::npos)
        << log_text();
    // No operation succeeded earlier in this test, so after a decoding failure none of the three
    // kept results may be set.
    EXPECT_FALSE(link.state().test_information.has_value());
    EXPECT_FALSE(link.state().coefficients_information.has_value());
    EXPECT_FALSE(link.state().collection_info.has_value());
}

// The sync answer has header 0xAB 0x01 where 0xAB 0x04 is expected. Zeroing bytes 8 to 10 of a
// copy of the test reply clears year, month and day. The test reply's byte 2 is 0x01 where
// coefficients expect 0x30, and its byte 1 is 0x04 where the collection reply expects 0x05. Two
// phase-1 answers make phase 2 see 0x01 0x10 instead of 0x02 0x20.
INSTANTIATE_TEST_SUITE_P(
    Operations, Undecodable,
    testing::Values(UndecodableCase{"TestAnsweredWithSyncReply",
                                    [](TavroSocket& l) { l.get_test_information(); },
                                    {sync1_reply()},
                                    "Ошибка парсинга пакета тестовой информации"},
                    UndecodableCase{"TestWithUnsetBoardClock",
                                    [](TavroSocket& l) { l.get_test_information(); },
                                    {FrameWriter(test_reply()).raw(8, {0x00, 0x00, 0x00})},
                                    "Ошибка парсинга пакета тестовой информации"},
                    UndecodableCase{"CoefficientsAnsweredWithTestReply",
                                    [](TavroSocket& l) { l.get_coefficients(); },
                                    {test_reply()},
                                    "Ошибка парсинга ответа запроса коэффициентов"},
                    UndecodableCase{"CollectionReplyWithWrongHeader",
                                    [](TavroSocket& l) { l.receive_data_collection_reply(); },
                                    {test_reply()},
                                    "Ошибка парсинга пакета ответа запроса данных"},
                    UndecodableCase{"SyncPhase1",
                                    [](TavroSocket& l) { l.sync_time(); },
                                    {test_reply()},
                                    "Ошибка парсинга пакета синхронизации времени"},
                    UndecodableCase{"SyncPhase2",
                                    [](TavroSocket& l) { l.sync_time(); },
                                    {sync1_reply(), sync1_reply()},
                                    "Ошибка парсинга пакета синхронизации времени 2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
