#pragma once

// The catalogued history both trends benchmarks read: records put straight
// through Catalog::put(), as cataloguing writes them, without measurement
// files.

#include <vorna/catalog/catalog.h>

#include <QDate>
#include <QDateTime>
#include <QLatin1Char>
#include <QString>
#include <QTime>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vorna::bench {

inline constexpr int TREND_CHANNELS = 16;

inline catalog::Locomotive trend_locomotive(int index) {
    return {QStringLiteral("2ТЭ116"), QStringLiteral("%1").arg(index, 4, 10, QLatin1Char('0'))};
}

// RMS velocity (mm/s) of channel 1..16 in collection k of n of locomotive
// `loco`, under working mode `mode` (0 idling, 1 nominal). Locomotives 3, 13,
// 23 … grow A 3 and A 4 over their last 20 collections into zone D (11 mm/s
// by default); locomotives 7, 17, 27 … raise A 5 by 2 mm/s over their last
// 10, past its warning level but not its alarm level.
inline double trend_level(int loco, int channel, int k, int n, int mode) {
    double value =
        1.5 + 0.15 * channel + 0.8 * mode + 0.1 * std::sin(0.7 * k + 0.9 * channel + 0.3 * loco);
    const int from_end = n - 1 - k;
    if (loco % 10 == 3 && (channel == 3 || channel == 4) && from_end < 20) {
        value += 12.0 * (20 - from_end) / 20.0;
    }
    if (loco % 10 == 7 && channel == 5 && from_end < 10) {
        value += 2.0 * (10 - from_end) / 10.0;
    }
    return value;
}

// `n` collections of locomotive `loco`, a year apart first to last,
// alternately idling and at the nominal setting, one transaction each.
inline void put_trend_locomotive(catalog::Catalog& catalog, int loco, int n) {
    const QDateTime first(QDate(2026, 1, 1), QTime(8, 0));
    const qint64 step = 365LL * 86400 / n;
    catalog::FileRecord record;
    record.readable = true;
    record.number_of_samples = 1 << 16;
    record.train_type = trend_locomotive(loco).train_type;
    record.train_serial = trend_locomotive(loco).train_serial;
    record.technical_condition = QStringLiteral("Норма");
    record.sides = QStringLiteral("AB");
    record.levels = catalog::LevelsSettings{QStringLiteral("m/s²"), 10.0, 1000.0, 16384,
                                            QStringLiteral("bench")};
    record.sample_rate = 26367.0;
    record.channels.resize(TREND_CHANNELS);
    for (int k = 0; k < n; ++k) {
        const int mode = k % 2;
        record.path = QStringLiteral("/bench/%1/%2.h5").arg(loco).arg(k);
        record.state = {1 << 20, 1'700'000'000'000'000'000LL + k, static_cast<std::uint64_t>(k)};
        record.date_time = first.addSecs(step * k);
        record.unit_a_date_time = record.date_time;
        record.mileage = 100000.0 + 40.0 * k;
        record.working_mode =
            mode == 0 ? QStringLiteral("Холостой") : QStringLiteral("Номинальный");
        record.load_level = mode == 0 ? 0.0 : 100.0;
        for (int c = 0; c < TREND_CHANNELS; ++c) {
            catalog::ChannelRecord& channel = record.channels[static_cast<std::size_t>(c)];
            channel.side = c / 8;
            channel.channel = c % 8;
            channel.name = QStringLiteral("%1 %2").arg(c < 8 ? "A" : "B").arg(c + 1);
            channel.v_rms = trend_level(loco, c + 1, k, n, mode);
            channel.a_rms = channel.v_rms * 0.3;
            channel.a_peak = channel.a_rms * 2.5;
            channel.crest = 2.5;
            channel.kurtosis = 1.8;
        }
        catalog.put(record);
    }
}

}  // namespace vorna::bench
