#include "responses.h"

#include <algorithm>

namespace vorna::link {

ErrorsResponse ErrorsResponse::from_bit_field(const protocol::TestReplyErrors& bits) {
    ErrorsResponse result;
    // error_list_1 runs from bit 7 of the first fault byte down to bit 0, while
    // the sources are numbered from bit 0 up.
    for (std::size_t source = 0; source < 8; ++source) {
        result.components[source] = bits.error_list_1.at(7 - source);
    }
    // error_list_2 is bits 2, 1, 0 of the second fault byte.
    result.components[VOLTAGE_22V] = bits.error_list_2.at(2);
    result.components[TEMPERATURE] = bits.error_list_2.at(1);
    result.time_sync = bits.error_list_2.at(0);
    // Each sensor byte holds four sensors, the lowest-numbered in its lowest
    // bits; sensor_errors lists the highest bits first.
    for (std::size_t sensor = 0; sensor < 4; ++sensor) {
        result.sensors[sensor] = bits.sensor_errors.at(3 - sensor);
        result.sensors[sensor + 4] = bits.sensor_errors.at(7 - sensor);
    }
    return result;
}

bool ErrorsResponse::error() const {
    return time_sync || std::ranges::any_of(components, [](bool fault) { return fault; }) ||
           std::ranges::any_of(sensors, [](int code) { return code > 0; });
}

int TestResponse::battery_percentage() const {
    // Cell voltages for 10 % to 100 %. Compared in single precision, the
    // precision of the reading itself, so that a reading of exactly 16.4 V
    // reaches the last point.
    static constexpr std::array<float, 10> cell_points{3.25f, 3.36f, 3.4f,  3.55f, 3.6f,
                                                       3.7f,  3.8f,  3.85f, 3.96f, 4.1f};
    const float pack = voltage_list[VOLTAGE_24v];
    int percentage = 0;
    for (const float point : cell_points) {
        if (!(pack >= 4.0f * point)) {
            break;
        }
        percentage += 10;
    }
    return percentage;
}

}  // namespace vorna::link
