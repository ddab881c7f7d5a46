#pragma once

#include "levels.h"
#include "orders.h"
#include "settings.h"
#include "shaftspeed.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The analysis of one stored measurement file: every channel's levels, every
// tachometer's shaft speed, and on request one channel's spectrum or order
// spectrum. The file is read one channel at a time.
namespace vorna::analysis {

// A file that cannot be read, a channel or tachometer it does not have, or a
// computation given up on request. what() is an English message.
class AnalysisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The computation was given up because the caller asked.
class AnalysisCancelled : public AnalysisError {
public:
    using AnalysisError::AnalysisError;
};

struct ChannelResult {
    int side = 0;      // 0 -> "A", 1 -> "B"
    int channel = 0;   // 0..7 within its board
    std::string name;  // "A 1" .. "A 8", "B 9" .. "B 16", as the plot legend names them
    ChannelLevels levels;
    std::optional<Zone> zone;  // absent without limits for the channel
    friend bool operator==(const ChannelResult&, const ChannelResult&) = default;
};

struct TachometerResult {
    int index = 0;                    // 0..3
    std::string name;                 // as stored
    int side = -1;                    // the board and channel it is wired to; -1 when unknown
    int channel = -1;                 // 0..7
    std::optional<ShaftSpeed> speed;  // absent with fewer than two pulses
    friend bool operator==(const TachometerResult&, const TachometerResult&) = default;
};

struct FileLevels {
    double sample_rate = 0.0;
    std::int64_t number_of_samples = 0;
    std::vector<ChannelResult> channels;        // side A first, then B
    std::vector<TachometerResult> tachometers;  // by index
    friend bool operator==(const FileLevels&, const FileLevels&) = default;
};

// Called after each channel: (channels done, channels in all).
using Progress = std::function<void(int done, int total)>;

// Throws AnalysisError. `cancel`, when given and set, stops between channels.
FileLevels analyze_file(const std::filesystem::path& path, const Settings& settings,
                        const Progress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// One channel's spectrum; throws AnalysisError for a channel the file lacks.
Spectrum file_spectrum(const std::filesystem::path& path, int side, int channel,
                       const Settings& settings);

struct FileOrders {
    int tachometer = -1;  // the tachometer used; -1 when none could be
    OrderResult result;
};

// One channel's order spectrum against `tachometer` (0..3), or against the
// first tachometer with enough revolutions when -1.
FileOrders file_orders(const std::filesystem::path& path, int side, int channel,
                       const Settings& settings, int tachometer = -1);

struct ChannelSpectra {
    Spectrum spectrum;
    FileOrders orders;
};

// Both of the above for one channel from one reading of its samples, orders
// against the tachometer file_orders would choose. `cancel`, when set after
// the spectrum, stops before the orders (AnalysisCancelled).
ChannelSpectra file_channel_spectra(const std::filesystem::path& path, int side, int channel,
                                    const Settings& settings,
                                    const std::atomic<bool>* cancel = nullptr);

}  // namespace vorna::analysis
