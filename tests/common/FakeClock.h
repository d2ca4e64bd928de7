#pragma once
// A clock the test sets by hand; the timers read it every time they need "now".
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

}  // namespace bosstimer::test
