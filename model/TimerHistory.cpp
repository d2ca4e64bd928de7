/*
 * Keeps two stacks of kill-moment changes, the back of each being its top, and applies them
 * through TBossTimers::SetKillTime. Change pushes onto FDone; Undo and Redo share Step, which
 * moves one entry across. Entries find their timer by key at each press, so its index may have
 * shifted meanwhile.
 */
#include "TimerHistory.h"

#include <utility>

namespace bosstimer {

// A limit of 0 becomes 1, or the trim in Change would drop the entry just pushed.
TTimerHistory::TTimerHistory(std::size_t limit) : FLimit(limit == 0 ? 1 : limit) {}

std::int32_t TTimerHistory::Change(TBossTimers& timers, std::int32_t index, TDateTime killMoment) {
    // Built before SetKillTime overwrites KillTime; afterwards Before would equal After.
    TTimerChange change{timers.KeyOf(index), timers[index].KillTime, killMoment};
    timers.SetKillTime(index, killMoment);
    FUndone.clear();
    FDone.push_back(std::move(change));
    while (FDone.size() > FLimit) FDone.pop_front();
    return index;
}

std::int32_t TTimerHistory::ChangeElsewhere(TBossTimers& timers, std::int32_t index,
                                            TDateTime killMoment) {
    if (timers[index].KillTime == killMoment) return index;
    timers.SetKillTime(index, killMoment);
    const TBossKey key = timers.KeyOf(index);
    for (std::deque<TTimerChange>* entries : {&FDone, &FUndone})
        for (TTimerChange& change : *entries)
            if (change.Key == key) change.Overtaken = true;
    return index;
}

std::int32_t TTimerHistory::Step(TBossTimers& timers, std::deque<TTimerChange>& from,
                                 std::deque<TTimerChange>& onto, bool undo,
                                 std::vector<TBossKey>* overtaken) {
    bool skipped = false;
    while (!from.empty()) {
        const std::int32_t index = timers.Find(from.back().Key);
        // Tested ahead of Overtaken, so an entry without a boss is neither reported nor ends the
        // press.
        if (index < 0) {
            from.pop_back();
            continue;
        }
        if (from.back().Overtaken) {
            if (overtaken) overtaken->push_back(from.back().Key);
            from.pop_back();
            skipped = true;
            continue;
        }
        if (skipped) return -1;
        TTimerChange change = std::move(from.back());
        from.pop_back();
        timers.SetKillTime(index, undo ? change.Before : change.After);
        // Needs no trim: entries only change stacks, so both together stay within FLimit.
        onto.push_back(std::move(change));
        return index;
    }
    return -1;
}

std::int32_t TTimerHistory::Undo(TBossTimers& timers, std::vector<TBossKey>* overtaken) {
    return Step(timers, FDone, FUndone, true, overtaken);
}

std::int32_t TTimerHistory::Redo(TBossTimers& timers, std::vector<TBossKey>* overtaken) {
    return Step(timers, FUndone, FDone, false, overtaken);
}

void TTimerHistory::Clear() {
    FDone.clear();
    FUndone.clear();
}

}  // namespace bosstimer
