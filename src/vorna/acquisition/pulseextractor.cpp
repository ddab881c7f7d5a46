/*
 * Feeds one channel's marker bits from raw packets into the extractor's edge tracking, and closes
 * a pulse still open at the record's end.
 */
#include "pulseextractor.h"

namespace vorna::acquisition {

void PulseExtractor::feed_packets(const std::uint8_t* packets, std::size_t count, int channel,
                                  std::uint32_t first_index) {
    // Channel 1's marker is byte 5 of the first packet, then byte 29, then 53.
    const std::uint8_t* marker_byte = packets + 3 * static_cast<std::size_t>(channel) + 2;
    for (std::size_t s = 0; s < count; ++s, marker_byte += 24) {
        feed((*marker_byte & 1U) != 0, first_index + static_cast<std::uint32_t>(s));
    }
}

void PulseExtractor::finish(std::uint32_t number_of_samples) {
    if (previous_) {
        // Samples 98 and 99 set at the end of a 100-sample record give size 2, their count of set
        // samples.
        rows_.emplace_back(start_, number_of_samples - start_);
        previous_ = false;
    }
}

}  // namespace vorna::acquisition
