#pragma once

#include "structs.h"

#include <QDateTime>
#include <QTime>

namespace vorna::protocol {

// The board's packed date-time: twelve BCD digits with a 12-hour hour and a
// meridiem byte (0x00 before noon, 0x40 from noon on).
struct PackedDateTime {
    DtBitstruct dt_bitstruct;
    int meridiem = 0;
    friend bool operator==(const PackedDateTime&, const PackedDateTime&) = default;
};

inline constexpr int MERIDIEM_AM = 0x00;
inline constexpr int MERIDIEM_PM = 0x40;

// Encodes a local date-time (its fraction of a second is dropped).
PackedDateTime encode_packed_time(const QDateTime& local);

// Phase 1 of the clock setting: the packed form of a local date-time.
SyncTime1Command encode_sync_time1(const QDateTime& local);

// Phase 2 of the clock setting: the seconds as two BCD digits and the
// hundredths (not thousandths) of the second.
SyncTime2Command encode_sync_time2(const QTime& time);

// Decodes twelve digits; `after_noon` is true only for the meridiem byte 0x40.
// Returns a local date-time with no fraction of a second. Throws
// FrameFormatError when the digits are not a valid calendar date and time.
QDateTime decode_packed_time(const std::vector<int>& digits, bool after_noon);

// The same from a received record: after noon only when the meridiem byte is
// exactly 0x40; any other value counts as before noon.
QDateTime decode_packed_time(const PackedDateTime& packed);

}  // namespace vorna::protocol
