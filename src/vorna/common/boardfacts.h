#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <string_view>

// What every part of the system knows about the boards and the engine they
// watch: the two sides, a board's eight channels and its converter, the
// sample rate, the four tachometers. Defined here once; the class constants
// that carry these values under their own names take them from here.
namespace vorna::board {

// Side index 0 is side A, 1 is side B: unit names in the file, log prefixes.
inline constexpr int SIDE_COUNT = 2;
inline constexpr std::array<std::string_view, SIDE_COUNT> SIDE_NAMES = {"A", "B"};

inline constexpr int CHANNELS = 8;  // channels of one board
// The raw sample stream: each channel's value is a big-endian two's-complement
// 24-bit count, the eight of one sample instant back to back.
inline constexpr std::size_t BYTES_PER_SAMPLE = 3;
inline constexpr std::size_t BYTES_PER_INSTANT = BYTES_PER_SAMPLE * CHANNELS;

// The boards' 24-bit converter: reference volts, full scale in counts
// (2^23 - 1), and volts per count computed once in double precision.
inline constexpr double CONVERTER_VREF = 2.5;
inline constexpr double CONVERTER_FULL_SCALE = 8388607;
inline constexpr double VOLTS_PER_COUNT = CONVERTER_VREF / CONVERTER_FULL_SCALE;

inline constexpr int SAMPLE_RATE = 26367;  // samples per second of every channel

// Tachometer index 0..3 in the order of their default names.
inline constexpr int TACHOMETER_COUNT = 4;
inline constexpr std::array<std::string_view, TACHOMETER_COUNT> TACHOMETER_NAMES = {
    "Коленвал 1", "Коленвал 2", "Распредвал 1", "Распредвал 2"};

// The same names as Qt texts, for the classes that carry them as lists.
inline QStringList side_names() {
    QStringList names;
    for (const std::string_view name : SIDE_NAMES) {
        names << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    return names;
}

inline QStringList tachometer_names() {
    QStringList names;
    for (const std::string_view name : TACHOMETER_NAMES) {
        names << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    return names;
}

}  // namespace vorna::board
