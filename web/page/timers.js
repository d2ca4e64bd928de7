// The timers' arithmetic as the desktop program's model/BossTimers.h and model/BoardText.h
// have it, in UTC milliseconds: a boss's appearances (kill + period + k (period + window +
// AlarmLead)), its respawn window's opening and close, rolled forward once passed, the
// warning time, a typed time of day as a kill moment (daylight saving included), and the
// times as the board shows them in local time. tests/rules/timers.json is run against both.
//
// Written for every JavaScript reader the project has (see rules.js).

// The extra gap between an appearance and the one after it: two minutes.
export const AlarmLeadMs = 120000;
// The board's warning time when neither the boss nor the list sets one.
export const DefaultLeadMs = 120000;

function windowOf(windowMs) {
    return windowMs > 0 ? windowMs : 0;
}

// Opening k (0-based) of a boss with a respawn window: kill + period + k (period + window +
// AlarmLead); the appearance itself for a boss without one.
export function opening(periodMs, windowMs, killMs, k) {
    return killMs + periodMs + k * (periodMs + windowOf(windowMs) + AlarmLeadMs);
}

// Its close: that opening + window.
export function closing(periodMs, windowMs, killMs, k) {
    const w = windowOf(windowMs);
    return killMs + periodMs + w + k * (periodMs + w + AlarmLeadMs);
}

const MaxSteps = 1e15;

// Where a timer killed at killMs stands at nowMs once every appearance before now has been
// rolled past (one exactly at now is still to come; a window is passed once its close is
// before now): {steps, first, second, close}, first and second being openings.
export function appearancesAt(periodMs, windowMs, killMs, nowMs) {
    let k = 0;
    const firstClose = closing(periodMs, windowMs, killMs, 0);
    if (nowMs > firstClose) {
        const step = periodMs + windowOf(windowMs) + AlarmLeadMs;
        const guess = Math.ceil((nowMs - firstClose) / step);
        k = guess > 0 ? Math.min(guess, MaxSteps) : 0;
        while (k > 0 && !(nowMs > closing(periodMs, windowMs, killMs, k - 1))) --k;
        while (nowMs > closing(periodMs, windowMs, killMs, k) && k < MaxSteps) ++k;
    }
    return {
        steps: k,
        first: opening(periodMs, windowMs, killMs, k),
        second: opening(periodMs, windowMs, killMs, k + 1),
        close: closing(periodMs, windowMs, killMs, k),
    };
}

// True while a respawn window is open at now: its opening has come, its close not passed.
export function windowOpen(windowMs, first, close, nowMs) {
    return windowMs > 0 && !(nowMs < first) && !(nowMs > close);
}

// A boss's warning time: its own, else the list's, else two minutes (seconds in, ms out).
export function leadMs(bossLeadSeconds, listLeadSeconds) {
    if (bossLeadSeconds > 0) return bossLeadSeconds * 1000;
    if (listLeadSeconds > 0) return listLeadSeconds * 1000;
    return DefaultLeadMs;
}

// True while the next appearance (opening) is strictly less than the warning time ahead.
export function inAlarmWindow(first, lead, nowMs) {
    const d = first - nowMs;
    return d > 0 && d < lead;
}

// The latest moment not later than now whose local wall time reads hour:minute:second: today
// when that time has come already, else yesterday. A wall time a daylight-saving change skips
// is looked for on the day before; one that occurs twice gives the later of the two that is
// not later than now. null for a time out of range.
export function latestLocalTimeOfDay(hour, minute, second, nowMs) {
    if (!(hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59))
        return null;
    const nowSeconds = Math.floor(nowMs / 1000) * 1000;
    const today = new Date(nowSeconds);
    let best = null;
    for (let daysBack = 0; daysBack < 3 && best === null; ++daysBack) {
        // The wall time as if it were UTC, and every offset the zone has around that day: each
        // gives a moment, taken when its own wall time reads as asked.
        const wall = Date.UTC(today.getFullYear(), today.getMonth(), today.getDate() - daysBack,
                              hour, minute, second);
        const offsets = new Set();
        for (const probe of [wall - 86400000, wall, wall + 86400000])
            offsets.add(new Date(probe).getTimezoneOffset());
        for (const offset of offsets) {
            const t = wall + offset * 60000;
            const back = new Date(t);
            if (back.getHours() !== hour || back.getMinutes() !== minute ||
                back.getSeconds() !== second)
                continue;
            if (back.getDate() !== new Date(wall).getUTCDate()) continue;
            if (t > nowSeconds) continue;
            if (best === null || t > best) best = t;
        }
    }
    return best;
}

function two(n) {
    return n < 10 ? "0" + n : String(n);
}

// The whole second a moment shows, as ms: rounded to the millisecond, the fraction dropped.
function shownSecond(ms) {
    return Math.floor(Math.round(ms) / 1000);
}

// "hh:mm:ss" of the local wall time at the moment; 0 (never set) shows 00:00:00.
export function formatTimeOfDay(ms) {
    if (ms === 0) return "00:00:00";
    const d = new Date(shownSecond(ms) * 1000);
    return two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
}

// "hh:mm:ss–hh:mm:ss": a respawn window from its opening to its close.
export function windowText(first, close) {
    return formatTimeOfDay(first) + "\u2013" + formatTimeOfDay(close);
}

// The whole seconds from now to t, as the board counts them (the seconds shown); 0 when t is not
// ahead.
export function secondsLeft(nowMs, t) {
    if (!t) return 0;
    const left = shownSecond(t) - shownSecond(nowMs);
    return left > 0 ? left : 0;
}

// "h:mm:ss", hours without a limit.
export function spanText(seconds) {
    return Math.floor(seconds / 3600) + ":" + two(Math.floor(seconds / 60) % 60) + ":" + two(seconds % 60);
}

// The local date of t, "dd.mm.yyyy", when it is not the local date of now; "" when it is.
export function dateText(nowMs, t) {
    if (!t) return "";
    const day = new Date(shownSecond(t) * 1000);
    const today = new Date(shownSecond(nowMs) * 1000);
    if (day.getFullYear() === today.getFullYear() && day.getMonth() === today.getMonth() &&
        day.getDate() === today.getDate())
        return "";
    return two(day.getDate()) + "." + two(day.getMonth() + 1) + "." + day.getFullYear();
}

// A warning time as its parts, whole seconds: hours, minutes, seconds; each present when not 0
// (seconds also for none at all), as "1 ч 5 мин".
export function leadParts(lead) {
    const rounded = Math.round(lead / 1000);
    const total = rounded > 0 && rounded < 1e12 ? rounded : 0;
    const parts = [];
    const h = Math.floor(total / 3600);
    const m = Math.floor(total / 60) % 60;
    const s = total % 60;
    if (h > 0) parts.push({ n: h, unit: "h" });
    if (m > 0) parts.push({ n: m, unit: "min" });
    if (s > 0 || total === 0) parts.push({ n: s, unit: "s" });
    return parts;
}

// The running timers (first set) soonest first, ties in board order: indices into items.
export function upcomingOrder(items) {
    const running = [];
    items.forEach((item, i) => {
        if (item.first) running.push(i);
    });
    running.sort((a, b) => items[a].first - items[b].first || a - b);
    return running;
}
