#pragma once
// The undo history of timer changes the user makes: a restart (at now or at a given kill
// moment) or a stop. Each entry remembers the boss by its key and its kill moment before and
// after the change (0 = stopped); undoing sets the kill moment back and rolls past every
// appearance that has passed since, as the tick would have; redoing sets it again the same way.
// Changes that come from elsewhere (another player's board) are not recorded.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "BossTimers.h"

namespace bosstimer {

struct TTimerChange {
    TBossKey Key;
    TDateTime Before = 0;  // kill moment before the change; 0 = stopped
    TDateTime After = 0;   // kill moment after it
};

class TTimerHistory {
public:
    static constexpr std::size_t DefaultLimit = 100;
    explicit TTimerHistory(std::size_t limit = DefaultLimit);

    // Sets timer index to the kill moment (0 stops it) and records the change; a new change
    // drops whatever could have been redone. Returns index.
    std::int32_t Change(TBossTimers& timers, std::int32_t index, TDateTime killMoment);

    // Undoes the last change still recorded, or redoes the last undone one. Entries whose boss
    // is no longer in the list are dropped on the way. Returns the index changed, -1 for none.
    std::int32_t Undo(TBossTimers& timers);
    std::int32_t Redo(TBossTimers& timers);

    bool CanUndo() const { return !FDone.empty(); }
    bool CanRedo() const { return !FUndone.empty(); }
    std::size_t UndoCount() const { return FDone.size(); }
    std::size_t RedoCount() const { return FUndone.size(); }
    void Clear();

private:
    std::size_t FLimit;
    std::deque<TTimerChange> FDone;    // oldest first
    std::deque<TTimerChange> FUndone;  // most recently undone last
};

}  // namespace bosstimer
