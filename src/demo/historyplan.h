#pragma once

#include <vorna/common/boardfacts.h>

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// What the demo's history holds: a year of collections of a few locomotives,
// each with the speeds and vibration levels its files are written with.
namespace vorna::demo {

// RMS velocity in 10..1000 Hz (mm/s) of every channel of both boards.
using ChannelLevels = std::array<std::array<double, board::CHANNELS>, board::SIDE_COUNT>;

struct PlannedCollection {
    QString train_type;
    QString train_serial;
    std::uint64_t engine_seed = 0;  // the same for every collection of a locomotive
    QDateTime time;
    double mileage = 0;  // km
    QString working_mode;
    double load_level = 0;  // %
    QString technical_condition;
    double rpm = 0;  // crankshaft
    ChannelLevels velocity{};
};

// Collections per locomotive.
inline constexpr int COLLECTIONS_PER_LOCOMOTIVE = 40;

// The locomotive whose side A channels 3 and 4 (indices 2 and 3) develop a
// fault over its last FAULT_COLLECTIONS collections: from their healthy level
// past a quarter more (a warning against their baseline) and 7.1 mm/s into
// zone D (above 11 mm/s) in the last two or three.
inline constexpr const char* FAULT_TRAIN_TYPE = "2ТЭ116";
inline constexpr const char* FAULT_TRAIN_SERIAL = "0457";
inline constexpr std::array<int, 2> FAULT_CHANNELS{2, 3};
inline constexpr int FAULT_COLLECTIONS = 15;

// How much history to plan.
struct HistoryShape {
    // The demo's three locomotives first; beyond them a synthetic fleet of
    // several train types, of which about one in eight ends with a channel in
    // alarm and about one in five with one in warning.
    int locomotives = 3;
    int collections = COLLECTIONS_PER_LOCOMOTIVE;  // per locomotive, at least 2
};

// `shape.locomotives` locomotives, `shape.collections` collections each, the
// last on `last_day` and the others spread over the year before it; ordered
// by locomotive, then time. Each alternates between idling and the nominal
// setting; levels differ per locomotive, channel and setting, and scatter a
// little from one collection to the next. The same seed, shape and day give
// the same plan.
std::vector<PlannedCollection> plan_history(std::uint64_t seed, const QDate& last_day,
                                            const HistoryShape& shape = {});

}  // namespace vorna::demo
