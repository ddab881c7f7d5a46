#pragma once

#include "vorna/common/boardfacts.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorna::acquisition {

// Converts `count` packets (24 bytes: channels 0..7, each a big-endian
// two's-complement 24-bit count) into out[k][0..count) for every channel k:
// count × board::VOLTS_PER_COUNT × gain[k] × coefficient[k] in double, multiplied in
// that order, stored as float. The tachometer marker bit stays in the count.
// Uses AVX2 where the processor has it, with results identical to the
// portable code.
void convert_packets(const std::uint8_t* packets, std::size_t count,
                     const std::array<double, board::CHANNELS>& gain,
                     const std::array<double, board::CHANNELS>& coefficient,
                     const std::array<float*, board::CHANNELS>& out);

namespace detail {
// convert_packets without the AVX2 path.
void convert_packets_portable(const std::uint8_t* packets, std::size_t count,
                              const std::array<double, board::CHANNELS>& gain,
                              const std::array<double, board::CHANNELS>& coefficient,
                              const std::array<float*, board::CHANNELS>& out);
// Whether convert_packets takes the AVX2 path on this processor.
bool avx2_conversion();
}  // namespace detail

}  // namespace vorna::acquisition
