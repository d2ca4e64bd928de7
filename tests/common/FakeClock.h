#pragma once
// A clock the test sets by hand; the timers read it every time they need "now".
#include <ctime>

#include "BossTimers.h"

namespace bosstimer::test {

struct TFakeClock {
    TDateTime Now = 46000.5;  // a day in 2025, noon UTC
    TClock Clock() {
        return [this] { return Now; };
    }
    void AdvanceSeconds(double s) { Now += s / SecondsPerDay; }
};

inline constexpr double Second = 1.0 / SecondsPerDay;

// The day count of a UTC moment.
inline TDateTime Utc(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return UnixEpochDays + static_cast<double>(timegm(&tm)) / SecondsPerDay;
}

}  // namespace bosstimer::test
