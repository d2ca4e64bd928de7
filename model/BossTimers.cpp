#include "BossTimers.h"

#include <algorithm>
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

TBossTimers::TBossTimers(TClock now) : FNow(std::move(now)) {}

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
    record.KillTime = 0;
    record.Steps = 0;
    FItems.push_back(std::move(record));
    return Count() - 1;
}

namespace {

// A window as the arithmetic takes it: anything but a positive length is no window.
double WindowOf(double window) {
    return window > 0 ? window : 0.0;
}

}  // namespace

TDateTime Appearance(double deltaTime, TDateTime kill, std::int64_t k) {
    return Opening(deltaTime, 0.0, kill, k);
}

TDateTime Opening(double deltaTime, double window, TDateTime kill, std::int64_t k) {
    // Summed in extended precision and rounded once: the error of an appearance stays within
    // half a unit of the last place (under a microsecond) whatever k is. Adding a window of 0
    // is exact, so a boss without one gets the very same value as ever.
    using TWide = long double;
    const TWide step = static_cast<TWide>(deltaTime) + static_cast<TWide>(WindowOf(window)) +
                       static_cast<TWide>(AlarmLead);
    return static_cast<TDateTime>(static_cast<TWide>(kill) + static_cast<TWide>(deltaTime) +
                                  static_cast<TWide>(k) * step);
}

TDateTime Closing(double deltaTime, double window, TDateTime kill, std::int64_t k) {
    using TWide = long double;
    const TWide w = static_cast<TWide>(WindowOf(window));
    const TWide step = static_cast<TWide>(deltaTime) + w + static_cast<TWide>(AlarmLead);
    return static_cast<TDateTime>(static_cast<TWide>(kill) + static_cast<TWide>(deltaTime) + w +
                                  static_cast<TWide>(k) * step);
}

TAppearances AppearancesAt(double deltaTime, TDateTime kill, TDateTime now) {
    return AppearancesAt(deltaTime, 0.0, kill, now);
}

TAppearances AppearancesAt(double deltaTime, double window, TDateTime kill, TDateTime now) {
    std::int64_t k = 0;
    const TDateTime firstClose = Closing(deltaTime, window, kill, 0);
    if (now > firstClose) {
        // Close to the answer in one division, then exact by the same formula the steps use.
        const long double step = static_cast<long double>(deltaTime) + WindowOf(window) + AlarmLead;
        const long double guess = std::ceil((static_cast<long double>(now) - firstClose) / step);
        constexpr long double MaxSteps = 1e15;  // far beyond any real run; keeps k finite
        k = guess > 0 ? static_cast<std::int64_t>(std::min(guess, MaxSteps)) : 0;
        while (k > 0 && !(now > Closing(deltaTime, window, kill, k - 1))) --k;
        while (now > Closing(deltaTime, window, kill, k) && k < static_cast<std::int64_t>(MaxSteps))
            ++k;
    }
    return {k, Opening(deltaTime, window, kill, k), Opening(deltaTime, window, kill, k + 1)};
}

TDateTime WindowEnd(const TBossResp& boss) {
    if (boss.FirstTime == 0 || !(boss.Window > 0)) return boss.FirstTime;
    if (boss.KillTime == 0) return boss.FirstTime + boss.Window;
    return Closing(boss.DeltaTime, boss.Window, boss.KillTime, boss.Steps);
}

bool WindowOpen(const TBossResp& boss, TDateTime now) {
    return boss.FirstTime != 0 && boss.Window > 0 && !(now < boss.FirstTime) &&
           !(now > WindowEnd(boss));
}

TDateTime MinutesBefore(TDateTime t, int minutes) {
    return t - minutes * 60.0 / SecondsPerDay;
}

std::optional<TDateTime> LatestLocalTimeOfDay(int hour, int minute, int second, TDateTime now) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const double nowSeconds = std::floor((now - UnixEpochDays) * SecondsPerDay);
    if (!(std::fabs(nowSeconds) < 1e15)) return std::nullopt;
    const auto nowT = static_cast<std::time_t>(nowSeconds);
    std::tm today{};
    if (localtime_r(&nowT, &today) == nullptr) return std::nullopt;
    // Today, yesterday and the day before (a skipped wall time yesterday as well is rare but
    // possible in zones that change twice close together).
    std::optional<std::time_t> best;
    for (int daysBack = 0; daysBack < 3 && !best; ++daysBack) {
        for (int isDst : {0, 1}) {
            std::tm tm{};
            tm.tm_year = today.tm_year;
            tm.tm_mon = today.tm_mon;
            tm.tm_mday = today.tm_mday - daysBack;
            tm.tm_hour = hour;
            tm.tm_min = minute;
            tm.tm_sec = second;
            tm.tm_isdst = isDst;
            const std::time_t t = std::mktime(&tm);
            if (t == static_cast<std::time_t>(-1)) continue;
            // Only a moment whose wall time really reads as asked: mktime moves a skipped
            // time, or one given with the wrong daylight flag, to another wall time.
            std::tm back{};
            if (localtime_r(&t, &back) == nullptr) continue;
            if (back.tm_hour != hour || back.tm_min != minute || back.tm_sec != second) continue;
            if (back.tm_isdst != isDst && back.tm_isdst >= 0) continue;
            if (static_cast<double>(t) > nowSeconds) continue;
            if (!best || t > *best) best = t;
        }
    }
    if (!best) return std::nullopt;
    return UnixEpochDays + static_cast<double>(*best) / SecondsPerDay;
}

void TBossTimers::RestartTimer(std::int32_t index) {
    RestartTimerAt(index, FNow());
}

void TBossTimers::RestartTimerAt(std::int32_t index, TDateTime killMoment) {
    TBossResp& r = FItems.at(index);
    const TAppearances a = AppearancesAt(r.DeltaTime, r.Window, killMoment, FNow());
    r.KillTime = killMoment;
    r.Steps = a.Steps;
    r.FirstTime = a.First;
    r.SecondTime = a.Second;
}

void TBossTimers::StopTimer(std::int32_t index) {
    TBossResp& r = FItems.at(index);
    r.KillTime = 0;
    r.Steps = 0;
    r.FirstTime = 0;
    r.SecondTime = 0;
}

void TBossTimers::SetKillTime(std::int32_t index, TDateTime killMoment) {
    if (killMoment == 0)
        StopTimer(index);
    else
        RestartTimerAt(index, killMoment);
}

TBossKey TBossTimers::KeyOf(std::int32_t index) const {
    const TBossResp& r = FItems.at(index);
    TBossKey key{r.Page, r.Name, 0};
    for (std::int32_t i = 0; i < index; ++i)
        if (FItems[i].Page == r.Page && FItems[i].Name == r.Name) ++key.Ordinal;
    return key;
}

std::int32_t TBossTimers::Find(const TBossKey& key) const {
    std::int32_t ordinal = 0;
    for (std::int32_t i = 0; i < Count(); ++i) {
        if (FItems[i].Page != key.Page || FItems[i].Name != key.Name) continue;
        if (ordinal == key.Ordinal) return i;
        ++ordinal;
    }
    return -1;
}

std::vector<TKeyedKill> TBossTimers::RunningByKey() const {
    std::vector<TKeyedKill> running;
    for (std::int32_t i = 0; i < Count(); ++i)
        if (FItems[i].KillTime != 0) running.push_back({KeyOf(i), FItems[i].KillTime});
    return running;
}

std::vector<TKeyedKill> TBossTimers::RestartByKey(const std::vector<TKeyedKill>& running,
                                                  const TKeyMapping& moved, TUnmapped unmapped) {
    std::vector<TKeyedKill> lost;
    std::vector<bool> taken(FItems.size(), false);
    for (const TKeyedKill& r : running) {
        const auto mapped = std::find_if(moved.begin(), moved.end(),
                                         [&r](const auto& m) { return m.first == r.Key; });
        std::int32_t index = -1;
        if (mapped != moved.end()) {
            index = Find(mapped->second);
        } else if (unmapped == TUnmapped::KeepKey &&
                   std::none_of(moved.begin(), moved.end(),
                                [&r](const auto& m) { return m.second == r.Key; })) {
            index = Find(r.Key);
        }
        if (index < 0 || taken[index]) {
            lost.push_back(r);
            continue;
        }
        taken[index] = true;
        RestartTimerAt(index, r.Kill);
    }
    return lost;
}

std::vector<TKeyedKill> CarryTimers(const TBossTimers& from, TBossTimers& to,
                                    const TKeyMapping& moved, TUnmapped unmapped) {
    return to.RestartByKey(from.RunningByKey(), moved, unmapped);
}

void TBossTimers::SetBoardLead(TDateTime lead) {
    FBoardLead = lead > 0 && std::isfinite(lead) ? lead : AlarmLead;
}

TDateTime TBossTimers::LeadOf(std::int32_t index) const {
    return LeadFor(FItems.at(index));
}

TNearestPair TBossTimers::AdvanceTimers() {
    TNearestPair result;
    std::int32_t& nearest = result.Nearest;
    std::int32_t& second = result.Second;
    const auto count = Count();
    for (std::int32_t i = 0; i < count; ++i) {
        TBossResp& r = FItems[i];
        if (r.FirstTime == 0) continue;  // never started: neither advanced nor a candidate
        // A boss without a respawn window passes at its appearance, one with a window at
        // the window's close.
        const bool windowed = r.Window > 0;
        if (FNow() > (windowed ? WindowEnd(r) : r.FirstTime)) {
            // One step per call; a timer still in the past steps again at the next tick.
            ++r.Steps;
            r.FirstTime = r.SecondTime;
            r.SecondTime = Opening(r.DeltaTime, r.Window, r.KillTime, r.Steps + 1);
        }
        if (FNow() > (windowed ? WindowEnd(r) : r.FirstTime)) continue;
        const TDateTime t = r.FirstTime;
        if (nearest == -1) {
            nearest = i;
        } else if (second == -1) {
            // An exact tie with the nearest is not taken as second.
            if (t < FItems[nearest].FirstTime) {
                second = nearest;
                nearest = i;
            } else if (t > FItems[nearest].FirstTime) {
                second = i;
            }
        } else if (t < FItems[nearest].FirstTime) {
            if (FItems[nearest].FirstTime < FItems[second].FirstTime) second = nearest;
            nearest = i;
        } else if (t < FItems[second].FirstTime) {
            second = i;
        }
    }
    return result;
}

bool TBossTimers::InAlarmWindow(std::int32_t index) const {
    // A timer never started has no appearance to wait for, and needs no look at the clock.
    const TBossResp& r = FItems.at(index);
    if (r.FirstTime == 0) return false;
    const TDateTime d = r.FirstTime - FNow();
    return d > 0 && d < LeadFor(r);
}

double TBossTimers::MillisecondsToNextAlarmWindow() const {
    const TDateTime now = FNow();
    TDateTime opens = std::numeric_limits<double>::infinity();
    for (const TBossResp& r : FItems) {
        if (r.FirstTime == 0) continue;
        const TDateTime o = r.FirstTime - LeadFor(r);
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
