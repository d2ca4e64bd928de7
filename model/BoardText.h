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
// left to its next appearance, followed by that appearance's date when it is not today.
std::string RowToolTipText(const TBossResp& boss, const std::string& page, TDateTime now);

// The running timers, sorted by next appearance (ties in board order), one a line without a
// final line break: "hh:mm:ss  hh:mm:ss  Name (Page)". "" when no timer runs.
std::string BoardText(const TBossRespArray& items);

// The alert for a timer that has just entered its alarm window.
std::string AlertTitle(const TBossResp& boss);
std::string AlertBody(const TBossResp& boss, const std::string& page);

// The nearest two, one a line: "Name  hh:mm:ss"; "" when no timer runs.
std::string NearestText(const TBossTimers& timers, TNearestPair nearest);

// After an alarm step: the timers that entered their alarm window at this step, ascending.
std::vector<std::int32_t> AlarmNewcomers(const TAlarmState& state);

}  // namespace bosstimer
