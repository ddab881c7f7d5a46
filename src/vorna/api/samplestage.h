#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vorna::api {

// One board's raw sample stream for the length of one run, in an anonymous
// file of the temporary folder: it has no name, so nothing is left behind
// whichever way the run ends, even when the process dies.
class RawStreamFile {
public:
    // Throws std::filesystem::filesystem_error or std::system_error.
    RawStreamFile();
    ~RawStreamFile();
    RawStreamFile(RawStreamFile&& other) noexcept;
    RawStreamFile& operator=(RawStreamFile&&) = delete;
    RawStreamFile(const RawStreamFile&) = delete;
    RawStreamFile& operator=(const RawStreamFile&) = delete;

    // Appends all of `bytes`; throws std::system_error.
    void append(std::span<const std::uint8_t> bytes);
    // Back to the first byte for reading.
    void rewind();
    // Fills all of `into` from the current position; throws std::system_error,
    // or std::runtime_error when the file ends first.
    void read_exact(std::span<std::uint8_t> into);

private:
    int fd_ = -1;
};

inline constexpr int channels_per_board = 8;
inline constexpr std::size_t bytes_per_packet = 24;
// Volts per count of the boards' 24-bit converter: 2.5 V over 2^23 - 1.
inline constexpr double volts_per_count = 2.5 / 8388607;

// Converts `count` packets (24 bytes: channels 0..7, each a big-endian
// two's-complement 24-bit count) into out[k][0..count) for every channel k:
// count × volts_per_count × gain[k] × coefficient[k] in double, multiplied in
// that order, stored as float. The tachometer marker bit stays in the count.
// Uses AVX2 where the processor has it, with results identical to the
// portable code.
void convert_packets(const std::uint8_t* packets, std::size_t count,
                     const std::array<double, channels_per_board>& gain,
                     const std::array<double, channels_per_board>& coefficient,
                     const std::array<float*, channels_per_board>& out);

namespace detail {
// convert_packets without the AVX2 path.
void convert_packets_portable(const std::uint8_t* packets, std::size_t count,
                              const std::array<double, channels_per_board>& gain,
                              const std::array<double, channels_per_board>& coefficient,
                              const std::array<float*, channels_per_board>& out);
// Whether convert_packets takes the AVX2 path on this processor.
bool avx2_conversion();
}  // namespace detail

}  // namespace vorna::api
