/*
 * Converts between local date-times and the board's packed form: twelve decimal digits with a
 * 12-hour hour, plus a separate meridiem byte. It also builds the two clock-setting commands from
 * that form. Encoding and decoding both throw FrameFormatError through the one local helper, so
 * every message starts with the same prefix.
 */
#include "packedtime.h"

#include <string>

namespace vorna::protocol {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw FrameFormatError("packed date-time: " + what);
}

// Reads the digits at first and first+1 as one number, tens first, so {0, 7} gives 7. The caller
// checks that there are 12 digits first, so every index used stays in range.
int pair(const std::vector<int>& digits, std::size_t first) {
    return digits[first] * 10 + digits[first + 1];
}

}  // namespace

PackedDateTime encode_packed_time(const QDateTime& local) {
    const QDateTime t = local.toLocalTime();
    if (!t.isValid()) {
        fail("invalid date-time");
    }
    const QDate date = t.date();
    const QTime time = t.time();
    // Two year digits: only this century survives the round trip.
    if (date.year() < 2000 || date.year() > 2099) {
        fail("year " + std::to_string(date.year()) + " is outside 2000..2099");
    }
    // Maps 0..23 onto 1..12 and leaves the half of the day to the meridiem. Hour 0 gives 12 AM,
    // hour 12 gives 12 PM, and 14:07:09 gives digits 0,2,0,7,0,9 with MERIDIEM_PM.
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const int values[] = {date.year() % 100, date.month(), date.day(), hour12,
                          time.minute(),     time.second()};
    PackedDateTime packed;
    for (const int v : values) {
        packed.dt_bitstruct.dt_list.push_back(v / 10);
        packed.dt_bitstruct.dt_list.push_back(v % 10);
    }
    packed.meridiem = time.hour() >= 12 ? MERIDIEM_PM : MERIDIEM_AM;
    return packed;
}

SyncTime1Command encode_sync_time1(const QDateTime& local) {
    PackedDateTime packed = encode_packed_time(local);
    return {std::move(packed.dt_bitstruct), packed.meridiem};
}

SyncTime2Command encode_sync_time2(const QTime& time) {
    if (!time.isValid()) {
        fail("invalid time");
    }
    // Second 47 and millisecond 638 give digits {4, 7} and 63 hundredths; integer division
    // truncates the fraction rather than rounding it.
    return {{{time.second() / 10, time.second() % 10}}, time.msec() / 10};
}

QDateTime decode_packed_time(const std::vector<int>& digits, bool after_noon) {
    if (digits.size() != 12) {
        fail("expected 12 digits, got " + std::to_string(digits.size()));
    }
    for (const int d : digits) {
        if (d < 0 || d > 9) {
            fail("digit " + std::to_string(d) + " is not decimal");
        }
    }
    // Only two year digits arrive, so the century is fixed at 2000, matching the encoder's range
    // check.
    const int year = 2000 + pair(digits, 0);
    const int month = pair(digits, 2);
    const int day = pair(digits, 4);
    int hour = pair(digits, 6);
    const int minute = pair(digits, 8);
    const int second = pair(digits, 10);
    const QDate date(year, month, day);
    if (!date.isValid()) {
        fail("no date " + std::to_string(year) + "-" + std::to_string(month) + "-" +
             std::to_string(day));
    }
    if (hour < 1 || hour > 12 || minute > 59 || second > 59) {
        fail("no time " + std::to_string(hour) + ":" + std::to_string(minute) + ":" +
             std::to_string(second) + " on the 12-hour clock");
    }
    // Converts back to 24 hours: 12 PM stays 12, 12 AM becomes 0, and 2 PM becomes 14.
    if (after_noon) {
        hour = hour == 12 ? 12 : hour + 12;
    } else if (hour == 12) {
        hour = 0;
    }
    const QDateTime result(date, QTime(hour, minute, second));
    if (!result.isValid()) {
        fail("no such local time (clock change)");
    }
    return result;
}

QDateTime decode_packed_time(const PackedDateTime& packed) {
    return decode_packed_time(packed.dt_bitstruct.dt_list, packed.meridiem == MERIDIEM_PM);
}

}  // namespace vorna::protocol
