/*
 * Checks the reply records the link layer builds from board data. Battery percentage follows
 * voltage thresholds. error() is set by any fault, and fault bytes 51 to 54 map onto components,
 * the clock flag and per-sensor codes when a frame goes through the protocol decoder. The socket
 * logging adapter adds the link's address as a prefix. The LinkTest fixture captures log output,
 * and its logged() helper looks for a line at a given level.
 */
#include "linktestsupport.h"

#include <vorna/link/responses.h>
#include <vorna/link/socketloggingadapter.h>
#include <vorna/link/tavrosocket.h>
#include <vorna/protocol/structs.h>

#include <gtest/gtest.h>

namespace {

using namespace vorna::test;
using vorna::link::ErrorsResponse;
using vorna::link::TestResponse;

// Each threshold appears just below and exactly at its boundary, so an off-by-one comparison
// shows. For example 13.43 V gives 10 and 13.44 V gives 20. Anything under 13.0 V gives 0, and
// 16.4 V or more gives 100.
TEST(BatteryPercentage, FollowsTheCellTableForAPackOfFour) {
    const struct {
        float volts;
        int percentage;
    } cases[] = {
        {0.0f, 0},    {12.99f, 0},  {13.0f, 10},  {13.43f, 10}, {13.44f, 20}, {13.6f, 30},
        {14.19f, 30}, {14.2f, 40},  {14.4f, 50},  {14.8f, 60},  {15.2f, 70},  {15.4f, 80},
        {15.83f, 80}, {15.84f, 90}, {16.39f, 90}, {16.4f, 100}, {20.0f, 100},
    };
    for (const auto& [volts, percentage] : cases) {
        TestResponse response;
        // Every other entry holds 99 V, which is above the top threshold. Reading any entry but
        // the 24 V one would therefore turn most rows into 100.
        response.voltage_list.fill(99.0f);  // only the 24 V entry counts
        response.voltage_list[TestResponse::VOLTAGE_24v] = volts;
        EXPECT_EQ(response.battery_percentage(), percentage) << volts << " V";
    }
}

TEST(ErrorsResponseError, IsSetByAnyFaultSensorCodeOrClockFault) {
    // A default-built record has no fault set.
    EXPECT_FALSE(ErrorsResponse{}.error());

    ErrorsResponse sensor;
    // Index 7 is the last of the eight sensor slots. Any non-zero code makes error() true,
    // including one that has no named meaning.
    sensor.sensors[7] = 3;  // a code without a name still counts
    EXPECT_TRUE(sensor.error());

    ErrorsResponse clock;
    clock.time_sync = true;
    EXPECT_TRUE(clock.error());

    ErrorsResponse component;
    component.components[ErrorsResponse::TEMPERATURE] = true;
    EXPECT_TRUE(component.error());
}

// One fault bit or sensor code at a time, through the frame decoder, to pin
// the record's order against the wire's.
ErrorsResponse errors_from_fault_bytes(std::uint8_t b51, std::uint8_t b52, std::uint8_t b53,
                                       std::uint8_t b54) {
    // The frame is built from a few bytes placed at fixed offsets, and only the four fault bytes
    // at offset 51 change between calls. The other bytes are held fixed so that the decoder
    // accepts the frame.
    const Bytes frame = FrameWriter()
                            .raw(0, {0xAB, 0x04})
                            .raw(8, {0x24, 0x03, 0x15, 0x09, 0x07, 0x05})
                            .raw(51, {b51, b52, b53, b54});
    // The decoder's errors field is handed to from_bit_field, so the test covers the whole path
    // from wire bytes to record.
    return ErrorsResponse::from_bit_field(
        vorna::protocol::decode(vorna::protocol::test_reply_struct, frame).errors);
}

TEST(ErrorsResponseMapping, FaultBitsGoToTheirSources) {
    // Each of the eight bits of byte 51 is set alone. Bit k must set component k and nothing else,
    // out of the ten components.
    for (int bit = 0; bit < 8; ++bit) {
        const auto errors = errors_from_fault_bytes(static_cast<std::uint8_t>(1 << bit), 0, 0, 0);
        std::array<bool, 10> expected{};
        expected[bit] = true;  // ErrorSource numbers the first byte's bits from 0
        EXPECT_EQ(errors.components, expected) << "bit " << bit;
        EXPECT_FALSE(errors.time_sync);
    }

    // In byte 52, bit 0 maps to VOLTAGE_22V and bit 1 to TEMPERATURE. Bit 2 maps to the clock flag
    // rather than to a component.
    const auto voltage_22 = errors_from_fault_bytes(0, 0x01, 0, 0);
    EXPECT_TRUE(voltage_22.components[ErrorsResponse::VOLTAGE_22V]);
    EXPECT_FALSE(voltage_22.time_sync);

    const auto temperature = errors_from_fault_bytes(0, 0x02, 0, 0);
    std::array<bool, 10> only_temperature{};
    only_temperature[ErrorsResponse::TEMPERATURE] = true;
    EXPECT_EQ(temperature.components, only_temperature);
    EXPECT_FALSE(temperature.time_sync);

    const auto clock = errors_from_fault_bytes(0, 0x04, 0, 0);
    EXPECT_EQ(clock.components, (std::array<bool, 10>{}));
    EXPECT_TRUE(clock.time_sync);
    EXPECT_TRUE(clock.error());
    // 0xF8 sets bits 3 to 7 of byte 52, which map to nothing, so error() stays false.
    EXPECT_FALSE(errors_from_fault_bytes(0, 0xF8, 0, 0).error());  // unused bits
}

TEST(ErrorsResponseMapping, SensorCodesGoToTheirSensors) {
    for (int sensor = 0; sensor < 8; ++sensor) {
        for (const int code : {1, 2, 3}) {
            // Each sensor takes two bits. Sensors 0 to 3 sit in byte 53 and sensors 4 to 7 in byte
            // 54. For example, sensor 5 with code 2 gives 2 << (2 × 1) = 0x08 in byte 54.
            const auto value = static_cast<std::uint8_t>(code << (2 * (sensor % 4)));
            const auto errors = sensor < 4 ? errors_from_fault_bytes(0, 0, value, 0)
                                           : errors_from_fault_bytes(0, 0, 0, value);
            std::array<int, 8> expected{};
            expected[sensor] = code;
            // The message numbers sensors from 1.
            EXPECT_EQ(errors.sensors, expected) << "sensor " << sensor + 1 << " code " << code;
        }
    }
}

class SocketLogging : public LinkTest {};

// The link is never connected. The adapter only takes its host and port for the "[host:port] "
// prefix. The default-built adapter has no link, so its messages carry no prefix.
TEST_F(SocketLogging, PrefixesTheLinksAddressOrNothingWithoutALink) {
    const vorna::link::TavroSocket link(QStringLiteral("192.168.101.1"), 2125);
    const vorna::link::SocketLoggingAdapter adapter(&link);
    const vorna::link::SocketLoggingAdapter bare;
    adapter.error(QStringLiteral("Сокет отключен"));
    adapter.info(QStringLiteral("Конфигурация получена"));
    bare.info(QStringLiteral("без префикса"));

    EXPECT_TRUE(logged("ERROR", QStringLiteral("[192.168.101.1:2125] Сокет отключен")));
    EXPECT_TRUE(logged("INFO", QStringLiteral("[192.168.101.1:2125] Конфигурация получена")));
    EXPECT_TRUE(logged("INFO", QStringLiteral("без префикса")));
}

}  // namespace
