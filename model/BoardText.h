#pragma once
// The texts the board gives away: a row's tooltip, the board copied for a chat, the alert for
// a boss whose alarm window has just opened, and the nearest two for a tray tooltip. Plain
// text in UTF-8; whoever shows a text as markup escapes it there.

#include <cstdint>
#include <string>
#include <vector>

#include "AlarmLogic.h"
#include "BossTimers.h"

namespace bosstimer {

// The words of these texts in the player's language. A translator gets the context
// BoardTextContext, a Russian source text and a count (-1 for a text without one) and returns
// the text in the player's language, "%n" replaced by the count; the places "%1", "%2" are
// filled in here afterwards. The program sets it once at start, before any text is made;
// without one (and after SetBoardTranslate(nullptr)) the texts are the Russian sources.
using TBoardTranslate = std::string (*)(const char* context, const char* source, int n);
inline constexpr const char* BoardTextContext = "bosstimer::BoardText";
void SetBoardTranslate(TBoardTranslate translate);

// A name made safe for one line: every tab, line break and other control character (and
// every run of them) becomes one space.
std::string OneLine(const std::string& text);

// The time from now to t as the board shows it: the whole seconds of the row's time minus the
// whole seconds of the clock, "через h:mm:ss" (hours without a limit); "" when t is not set
// or not ahead.
std::string TimeLeftText(TDateTime now, TDateTime t);

// The local date of t, "dd.mm.yyyy", when it is not the local date of now; "" when it is, or
// when t is not set.
std::string DateText(TDateTime now, TDateTime t);

// A row's tooltip, one item a line: name, page, x and y, and while the timer runs the time
// left to its next appearance, followed by that appearance's date when it is not today. For a
// boss with a respawn window that line reads "окно 14:10:00–18:10:00, через 0:10:00" before
// the window opens and "окно открыто до 18:10:00, ещё 3:59:00" while it is open.
std::string RowToolTipText(const TBossResp& boss, const std::string& page, TDateTime now);

// The texts of a row's two time cells. A boss without a respawn window (or a stopped timer)
// shows its two appearances, "hh:mm:ss", as ever. One with a window shows the window it waits
// for across the two cells, "14:10:00" and "–18:10:00", and while that is open "открыто" and
// "–18:10:00", so that a glance at the row tells the player to look out now and until when.
// The texts change with now only when the window opens (WindowOpen), so a display may keep
// them while FirstTime and that stay the same.
struct TRowCells {
    std::string First;
    std::string Second;
    bool operator==(const TRowCells&) const = default;
};
TRowCells RowCellTexts(const TBossResp& boss, TDateTime now);

// "hh:mm:ss–hh:mm:ss": a respawn window from its opening to its close.
std::string WindowText(TDateTime opening, TDateTime close);

// A warning time as a player reads it: "2 мин", "1 мин 30 с", "1 ч 5 мин", "45 с" (whole
// seconds; "0 с" for none).
std::string LeadText(TDateTime lead);

// The running timers, sorted by next appearance (ties in board order), one a line without a
// final line break: "hh:mm:ss  hh:mm:ss  Name (Page)", a boss with a respawn window with the
// window for its first time ("hh:mm:ss–hh:mm:ss"). "" when no timer runs.
std::string BoardText(const TBossRespArray& items);

// The alert for a timer that has just entered its alarm window: "Name через 2 мин", or
// through the given warning time; the body is "Page: hh:mm:ss", or with a respawn window
// "Page: hh:mm:ss–hh:mm:ss".
std::string AlertTitle(const TBossResp& boss);
std::string AlertTitle(const TBossResp& boss, TDateTime lead);
std::string AlertBody(const TBossResp& boss, const std::string& page);

// A row of the list of what comes next. When: the appearance ("14:10:00"), a respawn window
// ("14:10:00–18:10:00") or an open one ("открыто до 18:10:00"), with the date in front
// ("01.04.2025 14:10:00") when the time shown is not on today's date. Left: "через h:mm:ss"
// to the appearance or opening, "ещё h:mm:ss" to the close of an open window; "" when that is
// not ahead. Stopped timers give "".
std::string UpcomingWhenText(const TBossResp& boss, TDateTime now);
std::string UpcomingLeftText(const TBossResp& boss, TDateTime now);

// The nearest two, one a line: "Name  hh:mm:ss"; "" when no timer runs.
std::string NearestText(const TBossTimers& timers, TNearestPair nearest);

// After an alarm step: the timers that entered their alarm window at this step, ascending.
std::vector<std::int32_t> AlarmNewcomers(const TAlarmState& state);

}  // namespace bosstimer
