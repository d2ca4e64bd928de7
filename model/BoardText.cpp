/*
 * Builds the board's display texts from timer values and the current time. Fixed wording passes
 * through Words, which fetches the translation through one shared function pointer and then fills
 * the places; times, spans and dates are formatted separately and handed in or joined on. Spans
 * and date checks share one whole-second rounding, so the texts of a row agree with each other. An
 * empty string means there is nothing to show, and callers test for it to leave out separators and
 * lines.
 */
#include "BoardText.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>

namespace bosstimer {

namespace {

// Whole seconds since 1970 of the second a moment shows (rounded to the millisecond first, as
// FormatTimeOfDay does).
std::int64_t ShownSecond(TDateTime t) {
    // Floor, unlike a plain cast, also rounds down before 1970: -0.5 s gives -1, not 0.
    return static_cast<std::int64_t>(
        std::floor(std::round((t - UnixEpochDays) * SecondsPerDay * 1000.0) / 1000.0));
}

// Must hold before ShownSecond is called: converting a NaN, an infinity or a too large double to
// an integer is undefined. Below 1e15 seconds the milliseconds stay under 1e18, and the difference
// of two such times still fits 64 bits.
bool InRange(TDateTime t) {
    return std::isfinite(t) && std::fabs((t - UnixEpochDays) * SecondsPerDay) < 1e15;
}

bool LocalDate(TDateTime t, std::tm& tm) {
    const auto secs = static_cast<std::time_t>(ShownSecond(t));
    return localtime_r(&secs, &tm) != nullptr;
}

std::atomic<TBoardTranslate> Translator{nullptr};

// The source text as it stands, "%n" replaced by the count.
std::string Untranslated(const char* source, int n) {
    std::string text = source;
    if (n < 0) return text;
    const std::string count = std::to_string(n);
    for (std::size_t at = text.find("%n"); at != std::string::npos;
         at = text.find("%n", at + count.size()))
        text.replace(at, 2, count);
    return text;
}

// A source text in the player's language, "%1", "%2", ... replaced by args in one pass (so an
// argument that holds "%2" stays as it is).
std::string Words(const char* source, std::initializer_list<std::string> args = {}, int n = -1) {
    const TBoardTranslate translate = Translator.load(std::memory_order_acquire);
    const std::string text =
        translate ? translate(BoardTextContext, source, n) : Untranslated(source, n);
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const auto place = static_cast<std::size_t>(text[i + 1] - '1');
            // A place without an argument falls through and is copied as it stands, so "%3" with
            // two arguments stays "%3".
            if (place < args.size()) {
                out += *(args.begin() + place);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

void SetBoardTranslate(TBoardTranslate translate) {
    // Release here pairs with the acquire in Words: a thread that sees the new translator also
    // sees everything written before it was set.
    Translator.store(translate, std::memory_order_release);
}

std::string OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;  // bytes of a control character starting here
        if (c < 0x20 || c == 0x7F) {
            length = 1;
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            length = 2;  // C1 controls, NEL among them
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            length = 3;  // line and paragraph separators
        }
        if (length == 0) {
            out += text[i];
            inRun = false;
            continue;
        }
        // Only the first control character of a run writes a space, so "A\r\n\tB" becomes "A B".
        // An ordinary space ends the run and is kept, so "A\n \nB" gets three spaces.
        if (!inRun) out += ' ';
        inRun = true;
        i += length - 1;
    }
    return out;
}

namespace {

// The words, "%1" for "h:mm:ss", of the whole seconds from now to t; "" when t is not set or
// not ahead.
std::string SpanText(const char* words, TDateTime now, TDateTime t) {
    if (t == 0 || !InRange(t) || !InRange(now)) return {};
    // Each time is cut to its shown second before subtracting, so the span matches the two clock
    // readings: from 10:00:00.9 to 10:00:02.1 gives 2 seconds, although only 1.2 lie between them.
    const std::int64_t left = ShownSecond(t) - ShownSecond(now);
    if (left <= 0) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(left / 3600),
                  static_cast<long long>(left / 60 % 60), static_cast<long long>(left % 60));
    return Words(words, {buf});
}

// A stopped timer counts as having no window even when one is configured, because without a first
// time there is no opening to show.
bool HasWindow(const TBossResp& boss) {
    return boss.FirstTime != 0 && boss.Window > 0;
}

}  // namespace

std::string TimeLeftText(TDateTime now, TDateTime t) {
    return SpanText("через %1", now, t);
}

std::string WindowText(TDateTime opening, TDateTime close) {
    return FormatTimeOfDay(opening) + "–" + FormatTimeOfDay(close);
}

std::string LeadText(TDateTime lead) {
    const double rounded = std::round(lead * SecondsPerDay);
    // The range test comes before the cast, so a NaN, a negative or a huge lead becomes 0 instead
    // of an undefined conversion. A lead of 90.4 s rounds to 90 and reads as 1 minute 30 seconds.
    const auto total = rounded > 0 && rounded < 1e12 ? static_cast<std::int64_t>(rounded) : 0;
    const std::int64_t h = total / 3600;
    const std::int64_t m = total / 60 % 60;
    const std::int64_t s = total % 60;
    std::string text;
    const auto add = [&text](std::int64_t n, const char* words) {
        if (!text.empty()) text += ' ';
        text += Words(words, {}, static_cast<int>(n));  // hours below 2^31: total < 1e12
    };
    if (h > 0) add(h, "%n ч");
    if (m > 0) add(m, "%n мин");
    // Units that are zero are left out, so 3600 s gives hours alone; the seconds are forced in
    // only when the whole lead is zero, which keeps the text from being empty.
    if (s > 0 || total == 0) add(s, "%n с");
    return text;
}

std::string DateText(TDateTime now, TDateTime t) {
    if (t == 0 || !InRange(t) || !InRange(now)) return {};
    std::tm day{};
    std::tm today{};
    if (!LocalDate(t, day) || !LocalDate(now, today)) return {};
    // Year and day of the year together identify the date. Both come from local time, so the date
    // appears or vanishes at local midnight.
    if (day.tm_year == today.tm_year && day.tm_yday == today.tm_yday) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day.tm_mday, day.tm_mon + 1,
                  day.tm_year + 1900);
    return buf;
}

std::string RowToolTipText(const TBossResp& boss, const std::string& page, TDateTime now) {
    std::string text = boss.Name + "\n" + Words("Страница: %1", {page}) + "\n" +
                       Words("x %1, y %2", {std::to_string(boss.X), std::to_string(boss.Y)});
    if (HasWindow(boss)) {
        const TDateTime close = WindowEnd(boss);
        std::string line;
        if (WindowOpen(boss, now)) {
            line = Words("окно открыто до %1", {FormatTimeOfDay(close)});
            const std::string left = SpanText("ещё %1", now, close);
            if (!left.empty()) line += ", " + left;
            const std::string date = DateText(now, close);
            if (!date.empty()) line += ", " + date;
        } else if (!(now > close)) {
            // Reached while the window is still to open. Once now is past the close neither branch
            // runs, line stays empty and the tooltip ends after the coordinates.
            line = Words("окно %1", {WindowText(boss.FirstTime, close)});
            const std::string left = TimeLeftText(now, boss.FirstTime);
            if (!left.empty()) line += ", " + left;
            const std::string date = DateText(now, boss.FirstTime);
            if (!date.empty()) line += ", " + date;
        }
        if (!line.empty()) text.append("\n").append(line);
        return text;
    }
    const std::string left = TimeLeftText(now, boss.FirstTime);
    if (!left.empty()) {
        text.append("\n").append(FormatTimeOfDay(boss.FirstTime)).append(", ").append(left);
        const std::string date = DateText(now, boss.FirstTime);
        if (!date.empty()) text.append(", ").append(date);
    }
    return text;
}

TRowCells RowCellTexts(const TBossResp& boss, TDateTime now) {
    if (!HasWindow(boss))
        return {FormatTimeOfDay(boss.FirstTime), FormatTimeOfDay(boss.SecondTime)};
    // The row's two cells read as one line: "14:10:00 | –18:10:00", and "открыто | –18:10:00"
    // once it is open; each fits the width of one time. The window after it is in the
    // tooltip.
    TRowCells cells;
    cells.First = WindowOpen(boss, now) ? Words("открыто") : FormatTimeOfDay(boss.FirstTime);
    cells.Second = Words("–%1", {FormatTimeOfDay(WindowEnd(boss))});
    return cells;
}

std::string UpcomingWhenText(const TBossResp& boss, TDateTime now) {
    if (boss.FirstTime == 0) return {};
    std::string when;
    // The date belongs to the time the player is waiting for. With a window from 23:00 to 01:00,
    // at 23:30 the close is what counts, so tomorrow's date goes in front.
    TDateTime dated = boss.FirstTime;
    if (!HasWindow(boss)) {
        when = FormatTimeOfDay(boss.FirstTime);
    } else if (WindowOpen(boss, now)) {
        dated = WindowEnd(boss);
        when = Words("открыто до %1", {FormatTimeOfDay(dated)});
    } else {
        when = WindowText(boss.FirstTime, WindowEnd(boss));
    }
    const std::string date = DateText(now, dated);
    return date.empty() ? when : date + " " + when;
}

std::string UpcomingLeftText(const TBossResp& boss, TDateTime now) {
    if (boss.FirstTime == 0) return {};
    if (WindowOpen(boss, now)) return SpanText("ещё %1", now, WindowEnd(boss));
    return TimeLeftText(now, boss.FirstTime);
}

std::string BoardText(const TBossRespArray& items) {
    std::vector<std::size_t> running;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].FirstTime != 0) running.push_back(i);
    // Indices are sorted, so the caller's array keeps its order. They start ascending, and the
    // stable sort therefore leaves equal times in board order.
    std::stable_sort(running.begin(), running.end(), [&items](std::size_t a, std::size_t b) {
        return items[a].FirstTime < items[b].FirstTime;
    });
    std::string text;
    for (const std::size_t i : running) {
        const TBossResp& r = items[i];
        if (!text.empty()) text += '\n';
        text +=
            (HasWindow(r) ? WindowText(r.FirstTime, WindowEnd(r)) : FormatTimeOfDay(r.FirstTime)) +
            "  " + FormatTimeOfDay(r.SecondTime) + "  " + OneLine(r.Name) + " (" + OneLine(r.Page) +
            ")";
    }
    return text;
}

std::string AlertTitle(const TBossResp& boss) {
    // Times are fractions of a day, so 120 seconds are divided by the seconds in one.
    return AlertTitle(boss, 120.0 / SecondsPerDay);
}

std::string AlertTitle(const TBossResp& boss, TDateTime lead) {
    return Words("%1 через %2", {OneLine(boss.Name), LeadText(lead)});
}

std::string AlertBody(const TBossResp& boss, const std::string& page) {
    return OneLine(page) + ": " +
           (HasWindow(boss) ? WindowText(boss.FirstTime, WindowEnd(boss))
                            : FormatTimeOfDay(boss.FirstTime));
}

std::string NearestText(const TBossTimers& timers, TNearestPair nearest) {
    std::string text;
    for (const std::int32_t i : {nearest.Nearest, nearest.Second}) {
        // An index outside the list means no timer in that place; with both outside, the text is
        // empty.
        if (i < 0 || i >= timers.Count()) continue;
        if (!text.empty()) text += '\n';
        text += OneLine(timers[i].Name) + "  " + FormatTimeOfDay(timers[i].FirstTime);
    }
    return text;
}

std::vector<std::int32_t> AlarmNewcomers(const TAlarmState& state) {
    // The step has swapped its lists: AlarmingBefore now holds this step's timers and
    // AlarmingNow the previous step's.
    std::vector<std::int32_t> newcomers;
    // Both lists must be ascending, which AlarmStep ensures by adding indices as it counts up.
    // With {1, 3} from the previous step and {1, 2, 3} from this one, the result is {2}. Call it
    // before the next step, which replaces both lists.
    std::set_difference(state.AlarmingBefore.begin(), state.AlarmingBefore.end(),
                        state.AlarmingNow.begin(), state.AlarmingNow.end(),
                        std::back_inserter(newcomers));
    return newcomers;
}

}  // namespace bosstimer
