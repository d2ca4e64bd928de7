#pragma once
// A clock the test sets by hand; the timers read it every time they need "now".
#include "BossTimers.h"

namespace bosstimer::test {

struct FakeClock {
    TDateTime now = 46000.5;  // a day in 2025, noon UTC
    TClock clock() {
        return [this] { return now; };
    }
    void advanceSeconds(double s) { now += s / SecondsPerDay; }
};

inline constexpr double Second = 1.0 / SecondsPerDay;

}  // namespace bosstimer::test
