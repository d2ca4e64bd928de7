#include "BossTimers.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <utility>

namespace bosstimer {

TDateTime SystemNow() {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return UnixEpochDays + static_cast<double>(us) / (SecondsPerDay * 1e6);
}

TBossTimers::TBossTimers(Clock now) : now_(std::move(now)) {}

std::int32_t TBossTimers::Append(std::string name, std::int32_t x, std::int32_t y,
                                 double deltaSeconds) {
    TBossResp r;
    r.Name = std::move(name);
    r.X = x;
    r.Y = y;
    r.DeltaTime = deltaSeconds / SecondsPerDay;
    return Append(std::move(r));
}

std::int32_t TBossTimers::Append(TBossResp record) {
    record.FirstTime = 0;
    record.SecondTime = 0;
    items_.push_back(std::move(record));
    return Count() - 1;
}

void TBossTimers::RestartTimer(std::int32_t index) {
    TBossResp& r = items_.at(index);
    r.FirstTime = now_() + r.DeltaTime;
    r.SecondTime = r.FirstTime + r.DeltaTime + AlarmLead;
}

NearestPair TBossTimers::AdvanceTimers() {
    NearestPair result;
    std::int32_t& nearest = result.nearest;
    std::int32_t& second = result.second;
    const auto count = Count();
    for (std::int32_t i = 0; i < count; ++i) {
        TBossResp& r = items_[i];
        if (r.FirstTime == 0) continue;  // never started: neither advanced nor a candidate
        if (now_() > r.FirstTime) {
            // One step per call; a timer still in the past steps again at the next tick.
            r.FirstTime = r.SecondTime;
            r.SecondTime = r.FirstTime + r.DeltaTime + AlarmLead;
        }
        if (now_() > r.FirstTime) continue;
        const TDateTime t = r.FirstTime;
        if (nearest == -1) {
            nearest = i;
        } else if (second == -1) {
            // An exact tie with the nearest is not taken as second.
            if (t < items_[nearest].FirstTime) {
                second = nearest;
                nearest = i;
            } else if (t > items_[nearest].FirstTime) {
                second = i;
            }
        } else if (t < items_[nearest].FirstTime) {
            if (items_[nearest].FirstTime < items_[second].FirstTime) second = nearest;
            nearest = i;
        } else if (t < items_[second].FirstTime) {
            second = i;
        }
    }
    return result;
}

bool TBossTimers::InAlarmWindow(std::int32_t index) const {
    // A timer never started has no appearance to wait for, and needs no look at the clock.
    const TDateTime first = items_.at(index).FirstTime;
    if (first == 0) return false;
    const TDateTime d = first - now_();
    return d > 0 && d < AlarmLead;
}

double TBossTimers::MillisecondsToNextAlarmWindow() const {
    const TDateTime now = now_();
    TDateTime opens = std::numeric_limits<double>::infinity();
    for (const TBossResp& r : items_) {
        if (r.FirstTime == 0) continue;
        const TDateTime o = r.FirstTime - AlarmLead;
        if (o > now && o < opens) opens = o;
    }
    return (opens - now) * SecondsPerDay * 1000.0;
}

std::optional<std::int64_t> TimeOfDayKey(TDateTime t) {
    if (t == 0) return std::numeric_limits<std::int64_t>::min();
    const double seconds =
        std::floor(std::round((t - UnixEpochDays) * SecondsPerDay * 1000.0) / 1000.0);
    if (!(std::fabs(seconds) < 1e15)) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

std::string FormatTimeOfDay(TDateTime t) {
    if (t == 0) return "00:00:00";
    // Round to the millisecond first so that a time computed as 14:10:00 minus a rounding
    // error still shows 14:10:00, then drop the fraction of the second.
    const double ms = std::round((t - UnixEpochDays) * SecondsPerDay * 1000.0);
    const auto secs = static_cast<std::time_t>(std::floor(ms / 1000.0));
    std::tm tm{};
    if (localtime_r(&secs, &tm) == nullptr) return "00:00:00";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace bosstimer
