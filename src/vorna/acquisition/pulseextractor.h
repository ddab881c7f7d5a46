#pragma once

#include "vorna/hdf/hdffile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorna::acquisition {

// Finds the pulses of one tachometer in the marker bit of its channel, sample
// by sample in order, across chunk boundaries. A pulse starts at the first
// sample whose marker is set; one that ends inside the record is stored as
// (start, last set sample - start), so a one-sample pulse has size 0. One
// still set after the last sample is closed by finish() with its number of
// set samples.
class PulseExtractor {
public:
    void feed(bool marker, std::uint32_t sample_index) {
        if (marker && !previous_) {
            start_ = sample_index;
        } else if (!marker && previous_) {
            rows_.emplace_back(start_, sample_index - start_ - 1);
        }
        previous_ = marker;
    }

    // The markers of `channel` in `count` packets of 24 bytes (the least
    // significant bit of the channel's third byte); the first packet is sample
    // `first_index` of the record.
    void feed_packets(const std::uint8_t* packets, std::size_t count, int channel,
                      std::uint32_t first_index);

    // Closes a pulse still set after the last of `number_of_samples` samples.
    void finish(std::uint32_t number_of_samples);

    const std::vector<hdf::TachometerRow>& rows() const { return rows_; }

private:
    bool previous_ = false;
    std::uint32_t start_ = 0;
    std::vector<hdf::TachometerRow> rows_;
};

}  // namespace vorna::acquisition
