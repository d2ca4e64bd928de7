#include "TimerHistory.h"

#include <utility>

namespace bosstimer {

TTimerHistory::TTimerHistory(std::size_t limit) : FLimit(limit == 0 ? 1 : limit) {}

std::int32_t TTimerHistory::Change(TBossTimers& timers, std::int32_t index, TDateTime killMoment) {
    TTimerChange change{timers.KeyOf(index), timers[index].KillTime, killMoment};
    timers.SetKillTime(index, killMoment);
    FUndone.clear();
    FDone.push_back(std::move(change));
    while (FDone.size() > FLimit) FDone.pop_front();
    return index;
}

std::int32_t TTimerHistory::Undo(TBossTimers& timers) {
    while (!FDone.empty()) {
        TTimerChange change = std::move(FDone.back());
        FDone.pop_back();
        const std::int32_t index = timers.Find(change.Key);
        if (index < 0) continue;
        timers.SetKillTime(index, change.Before);
        FUndone.push_back(std::move(change));
        return index;
    }
    return -1;
}

std::int32_t TTimerHistory::Redo(TBossTimers& timers) {
    while (!FUndone.empty()) {
        TTimerChange change = std::move(FUndone.back());
        FUndone.pop_back();
        const std::int32_t index = timers.Find(change.Key);
        if (index < 0) continue;
        timers.SetKillTime(index, change.After);
        FDone.push_back(std::move(change));
        return index;
    }
    return -1;
}

void TTimerHistory::Clear() {
    FDone.clear();
    FUndone.clear();
}

}  // namespace bosstimer
