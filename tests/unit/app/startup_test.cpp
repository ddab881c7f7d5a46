/*
 * Checks start_line, which gives the application name, its version and the local date-time to the
 * microsecond. LocalTimeZone sets TZ and calls tzset for the life of each case. On destruction it
 * restores the old value, or removes TZ if there was none.
 */
#include <vorna/app/startup.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;

// Pins the local time zone for the test's duration.
class LocalTimeZone {
public:
    explicit LocalTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalTimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(StartLine, NamesTheApplicationAndTheLocalTimeToTheMicrosecond) {
    struct Case {
        const char* zone;
        microseconds since_midnight;
        const char* text;
    };
    const sys_days day = 2024y / March / 15;
    // The 5us case shows zero padding to six digits. In POSIX "UTC-3" the zone is three hours
    // ahead of UTC, so 21:07:05 on the 15th becomes 00:07:05 on the 16th.
    const Case cases[] = {
        {"UTC", 21h + 7min + 5s + 123456us, "Ворна 1.3 2024-03-15 21:07:05.123456"},
        {"UTC", 21h + 7min + 5s + 5us, "Ворна 1.3 2024-03-15 21:07:05.000005"},
        {"UTC", 0us, "Ворна 1.3 2024-03-15 00:00:00.000000"},
        {"UTC-3", 21h + 7min + 5s + 999999us, "Ворна 1.3 2024-03-16 00:07:05.999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LocalTimeZone zone(c.zone);
        // The cast gives the time point the system clock's own duration, the type start_line
        // takes.
        const auto now = time_point_cast<system_clock::duration>(day + c.since_midnight);
        EXPECT_EQ(vorna::app::start_line(now).toStdString(), c.text);
    }
}

}  // namespace
