#pragma once
// The boss timers: one countdown per boss, kept in one ordered list for the whole run.
//
// A time is a day count: days since 1899-12-30 00:00 UTC, the fraction being the part of
// the day. The count runs on the absolute clock, not local wall time, so a period keeps its
// real length across daylight-saving changes; local time is only used to show a time
// (FormatTimeOfDay). A time of 0 means "not set": the timer was never started.
//
// A timer's index in the list is its identity while one board is shown: rows, buttons and
// grids refer to timers by index. Timers are only ever appended. Across loads and runs a boss
// is known by its key (TBossKey): the page caption, the name and its ordinal among bosses
// with that same caption and name.
//
// A running timer keeps the moment it was restarted (the kill) and how many appearances have
// passed since; every appearance is computed from those two in one go, as
// kill + period + k (period + AlarmLead), so that no rounding adds up however long it runs.
//
// A boss with a respawn window (TBossResp::Window) appears at some moment between
// kill + period (the opening) and kill + period + window (the close). FirstTime and
// SecondTime are then the openings, so that everything that orders timers (the nearest two,
// the list of what comes next) orders them by when they may first appear. The window stays
// the timer's current one, open, until its close has passed; only then does it roll forward,
// and the next opening is a full step after this one: period + window + AlarmLead. The boss
// may have appeared at the very end of the window, and then it cannot come back before
// close + period. Opening k is kill + period + k (period + window + AlarmLead), summed from the
// kill as for a single appearance; with no window every time is what it always was.
//
// The warning time (the alarm window) is the boss's own Lead when it has one, else the
// board's (SetBoardLead; AlarmLead unless set). It always ends at the opening: an open respawn
// window is shown on the row, not sounded. The extra AlarmLead in a step is part of the
// timers' arithmetic and does not change with the warning time.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bosstimer {

using TDateTime = double;

inline constexpr double SecondsPerDay = 86400.0;
// Two minutes: the extra gap between an appearance and the one after it, and the length of
// the alarm window before an appearance.
inline constexpr TDateTime AlarmLead = 1.0 / 720.0;
// The day count of 1970-01-01 00:00 UTC.
inline constexpr TDateTime UnixEpochDays = 25569.0;

struct TBossResp {
    std::string Name;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    double DeltaTime = 0;      // the period, in days
    TDateTime FirstTime = 0;   // next appearance; 0 while never started
    TDateTime SecondTime = 0;  // the appearance after FirstTime; 0 while never started
    std::string Page;          // the caption of the boss's page
    TDateTime KillTime = 0;    // the restart moment; 0 while stopped
    std::int64_t Steps = 0;    // appearances passed since KillTime: FirstTime is appearance Steps
    double Window = 0;         // respawn window after the period, in days; 0: one moment
    double Lead = 0;           // this boss's warning time, in days; 0: the board's
};

// A boss's identity across loads and runs.
struct TBossKey {
    std::string Page;
    std::string Name;
    std::int32_t Ordinal = 0;  // among bosses with the same Page and Name, 0-based
    bool operator==(const TBossKey&) const = default;
    auto operator<=>(const TBossKey&) const = default;
};

// A running timer as it outlives its place in the list: the boss's key and its kill moment.
struct TKeyedKill {
    TBossKey Key;
    TDateTime Kill = 0;
    bool operator==(const TKeyedKill&) const = default;
};

// Appearance k (0-based) of a timer with the given period restarted at kill:
// kill + period + k (period + AlarmLead), rounded once.
TDateTime Appearance(double deltaTime, TDateTime kill, std::int64_t k);
// Opening k of a boss with a respawn window: kill + period + k (period + window + AlarmLead),
// and its close, that opening + window; each rounded once. Equal to Appearance for window 0.
TDateTime Opening(double deltaTime, double window, TDateTime kill, std::int64_t k);
TDateTime Closing(double deltaTime, double window, TDateTime kill, std::int64_t k);

// Where a timer restarted at kill stands at the moment now once every appearance before now
// has been rolled past (an appearance exactly at now is still to come; a respawn window is
// passed once its close is before now). First and Second are openings.
struct TAppearances {
    std::int64_t Steps = 0;
    TDateTime First = 0;
    TDateTime Second = 0;
};
TAppearances AppearancesAt(double deltaTime, TDateTime kill, TDateTime now);
TAppearances AppearancesAt(double deltaTime, double window, TDateTime kill, TDateTime now);

// The moment the given number of minutes before t.
TDateTime MinutesBefore(TDateTime t, int minutes);

// The latest moment not later than now whose local wall time reads hour:minute:second: today
// when that time has come already, else yesterday. A wall time that does not exist on a day
// (skipped by a daylight-saving change) is looked for on the day before; one that occurs twice
// gives the later of the two that is not later than now. nullopt for a time out of range.
std::optional<TDateTime> LatestLocalTimeOfDay(int hour, int minute, int second, TDateTime now);

using TBossRespArray = std::vector<TBossResp>;

// The close of the timer's current respawn window (FirstTime for a boss without one; 0 while
// never started).
TDateTime WindowEnd(const TBossResp& boss);
// True while the boss's respawn window is open at now: its opening has come and its close has
// not passed (opening <= now <= close). Never for a boss without a window.
bool WindowOpen(const TBossResp& boss, TDateTime now);

// Renamed or moved bosses, each as (key in the old list, key in the new one). A key mapped to
// NoBoss names a boss that is gone: its timer ends even if some new boss takes its old key.
using TKeyMapping = std::vector<std::pair<TBossKey, TBossKey>>;
inline const TBossKey NoBoss{{}, {}, -1};
// What becomes of a timer whose key a mapping does not name. KeepKey: it goes to the boss
// with the same key (a mapping that names only what changed). End: it ends (a mapping that
// names every boss kept, unchanged ones as (key, key), like the boss-list editor's key
// changes, where a boss without a pair was removed).
enum class TUnmapped { KeepKey, End };

// The source of "now". Every operation calls it afresh each time it needs the time.
using TClock = std::function<TDateTime()>;

// The real clock: the current moment as a day count.
TDateTime SystemNow();

struct TNearestPair {
    std::int32_t Nearest = -1;
    std::int32_t Second = -1;
    bool operator==(const TNearestPair&) const = default;
};

class TBossTimers {
public:
    explicit TBossTimers(TClock now = SystemNow);

    // Appends a stopped timer with the given period in seconds; returns its index.
    std::int32_t Append(std::string name, std::int32_t x, std::int32_t y, double deltaSeconds);
    // Appends a record as it stands (used for a record whose reading stopped half way).
    std::int32_t Append(TBossResp record);

    // The boss was just dealt with: its next appearance is one period from now.
    void RestartTimer(std::int32_t index);
    // The boss was dealt with at killMoment (in the past, usually): appearances that have
    // passed by now are rolled past at once, so the timer shows what is still to come.
    void RestartTimerAt(std::int32_t index, TDateTime killMoment);
    // Back to never started.
    void StopTimer(std::int32_t index);
    // RestartTimerAt, or StopTimer for a killMoment of 0.
    void SetKillTime(std::int32_t index, TDateTime killMoment);

    TBossKey KeyOf(std::int32_t index) const;
    // The index of the boss with this key; -1 when there is none.
    std::int32_t Find(const TBossKey& key) const;
    // Every running timer by its boss's key, in list order.
    std::vector<TKeyedKill> RunningByKey() const;
    // Starts the timers of these bosses again at their kill moments, found by key (a list
    // rebuilt, or remembered from an earlier run); a key this list has not got is passed by.
    // Every carry-over of running timers from one list to another comes here.
    //
    // With a mapping, a key it names goes to its new key; any other key stays as it is
    // (TUnmapped::KeepKey), unless a mapped boss has taken that key (a boss renamed to the name
    // of one that was removed, or an ordinal shifted by a removal: the mapped boss wins), or
    // ends (TUnmapped::End). Each boss of this list takes at most one timer, the first that
    // names it. Returns the timers that found no boss here, in the order given.
    std::vector<TKeyedKill> RestartByKey(const std::vector<TKeyedKill>& running,
                                         const TKeyMapping& moved = {},
                                         TUnmapped unmapped = TUnmapped::KeepKey);

    // The warning time of bosses without their own (days; AlarmLead unless set). A lead of 0
    // or less, or not finite, sets AlarmLead.
    void SetBoardLead(TDateTime lead);
    TDateTime BoardLead() const { return FBoardLead; }
    // The warning time of this timer: its boss's Lead, else the board's.
    TDateTime LeadOf(std::int32_t index) const;

    // Rolls every passed appearance one step forward and names the nearest and the
    // second-nearest upcoming appearances (-1 where there is none).
    TNearestPair AdvanceTimers();

    // True while the timer's next appearance (its opening) is strictly less than its warning
    // time (LeadOf) ahead.
    bool InAlarmWindow(std::int32_t index) const;

    // Milliseconds until the next alarm window of a running timer opens (infinity when none
    // opens later than now), so that a tick can be timed to see it open.
    double MillisecondsToNextAlarmWindow() const;

    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    const TBossResp& operator[](std::int32_t index) const { return FItems.at(index); }
    const TBossRespArray& Items() const { return FItems; }
    TDateTime Now() const { return FNow(); }

private:
    TDateTime LeadFor(const TBossResp& r) const { return r.Lead > 0 ? r.Lead : FBoardLead; }

    TClock FNow;
    TBossRespArray FItems;
    TDateTime FBoardLead = AlarmLead;
};

// Carries the running timers of one list over to another by boss key (a board rebuilt from
// its file): from.RunningByKey() restarted in to, through the mapping. Returns the timers that
// found no boss in to.
std::vector<TKeyedKill> CarryTimers(const TBossTimers& from, TBossTimers& to,
                                    const TKeyMapping& moved = {},
                                    TUnmapped unmapped = TUnmapped::KeepKey);

// "hh:nn:ss" of the local wall time at the given moment; 0 (never set) shows 00:00:00.
std::string FormatTimeOfDay(TDateTime t);

// The whole second FormatTimeOfDay shows for a moment, found the way it finds it: two moments
// with the same key show the same text, so a display can skip formatting. The unset time 0 has
// a key of its own; a moment out of range has none.
std::optional<std::int64_t> TimeOfDayKey(TDateTime t);

}  // namespace bosstimer
