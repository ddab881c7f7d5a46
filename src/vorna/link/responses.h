#pragma once

#include "vorna/protocol/structs.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>

// The records a board link keeps from its exchanges, in the order the rest of
// the system indexes them (which is not always the order on the wire).
namespace vorna::link {

// The faults of one test reply.
struct ErrorsResponse {
    enum ErrorSource {
        MRAM = 0,
        EEPROM,
        VOLTAGE_5V,
        VOLTAGE_5VAV,
        VOLTAGE_7V,
        VOLTAGE_VREF,
        VOLTAGE_24V,
        VOLTAGE_12V,
        VOLTAGE_22V,
        TEMPERATURE,
    };
    enum SensorErrorType { NO_ERROR = 0, SHORT_ERROR, CONNECTION_ERROR };

    static constexpr std::size_t component_count = 10;
    static constexpr std::size_t sensor_count = 8;

    std::array<bool, component_count> components{};  // true = fault, by ErrorSource
    bool time_sync = false;                          // true = clock not synchronised
    std::array<int, sensor_count> sensors{};         // sensors 1..8, SensorErrorType or 3

    // Reorders the decoded bit field (packing order) into source and sensor order.
    static ErrorsResponse from_bit_field(const protocol::TestReplyErrors& bits);

    bool error() const;

    friend bool operator==(const ErrorsResponse&, const ErrorsResponse&) = default;
};

// The board's test information.
struct TestResponse {
    enum VoltageType {
        VOLTAGE_5V = 0,
        VOLTAGE_5VA,
        VOLTAGE_7v,
        VOLTAGE_12v,
        VOLTAGE_22v,
        VOLTAGE_24v,
        VOLTAGE_VREF,
    };
    static constexpr std::size_t voltage_count = 7;

    std::uint16_t hardware_version = 0;
    std::uint16_t software_version = 0;
    QDateTime mc_datetime;
    std::array<float, voltage_count> voltage_list{};  // volts, by VoltageType
    float temperature = 0;
    ErrorsResponse errors;
    QString microcontroller_id;

    // 0..100 in steps of 10, from the 24 V entry read as a pack of 4 cells.
    int battery_percentage() const;

    friend bool operator==(const TestResponse&, const TestResponse&) = default;
};

// The board's identity and coefficients.
struct CoefficientsResponse {
    QString board_serial;
    QString commissioner_id;
    std::array<float, 8> ac_coefficients{};
    std::array<float, 8> dc1_coefficients{};
    std::array<float, 8> dc2_coefficients{};
    std::array<bool, 8> current_type{};  // channel 1 first

    friend bool operator==(const CoefficientsResponse&, const CoefficientsResponse&) = default;
};

// The board's answer to a data-collection command.
struct DataCollectionResponse {
    QDateTime collection_datetime;
    int number_of_samples_power = 0;
    bool asynchronous = false;

    friend bool operator==(const DataCollectionResponse&, const DataCollectionResponse&) = default;
};

}  // namespace vorna::link
