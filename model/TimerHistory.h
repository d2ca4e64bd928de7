#pragma once
// The undo history of timer changes the user makes: a restart (at now or at a given kill
// moment) or a stop. Each entry remembers the boss by its key and its kill moment before and
// after the change (0 = stopped); undoing sets the kill moment back and rolls past every
// appearance that has passed since, as the tick would have; redoing sets it again the same way.
//
// Changes that come from elsewhere (another player's board in a clan room) are not recorded,
// but they overtake every recorded change of that boss: setting the boss back to a moment this
// board had before would undo the other player's kill for the whole room. Undo and redo
// therefore skip an overtaken entry, and name it, rather than apply it. A press that meets such
// entries drops them and changes nothing else: it never reaches further back than the change
// the user meant to undo, and the next press goes on from there.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "BossTimers.h"

namespace bosstimer {

struct TTimerChange {
    TBossKey Key;
    TDateTime Before = 0;    // kill moment before the change; 0 = stopped
    TDateTime After = 0;     // kill moment after it
    bool Overtaken = false;  // the boss has been changed from elsewhere since
};

class TTimerHistory {
public:
    static constexpr std::size_t DefaultLimit = 100;
    explicit TTimerHistory(std::size_t limit = DefaultLimit);

    // Sets timer index to the kill moment (0 stops it) and records the change; a new change
    // drops whatever could have been redone. Returns index.
    std::int32_t Change(TBossTimers& timers, std::int32_t index, TDateTime killMoment);
    // Sets timer index to the kill moment another board gives (0 stops it) without recording
    // it, and marks every recorded change of that boss, done or undone, as overtaken. A kill
    // moment equal to the timer's own (the room repeating what this board did) changes
    // nothing and overtakes nothing. Returns index.
    std::int32_t ChangeElsewhere(TBossTimers& timers, std::int32_t index, TDateTime killMoment);

    // Undoes the last change still recorded, or redoes the last undone one. Entries whose boss
    // is no longer in the list are dropped on the way. Overtaken entries at the top are
    // dropped too, their bosses' keys added to `overtaken` (when given), and then nothing else
    // is done. Returns the index changed, -1 for none.
    std::int32_t Undo(TBossTimers& timers, std::vector<TBossKey>* overtaken = nullptr);
    std::int32_t Redo(TBossTimers& timers, std::vector<TBossKey>* overtaken = nullptr);

    bool CanUndo() const { return !FDone.empty(); }
    bool CanRedo() const { return !FUndone.empty(); }
    std::size_t UndoCount() const { return FDone.size(); }
    std::size_t RedoCount() const { return FUndone.size(); }
    void Clear();

private:
    // Undo (from FDone onto FUndone, setting Before) or redo (the other way, setting After).
    std::int32_t Step(TBossTimers& timers, std::deque<TTimerChange>& from,
                      std::deque<TTimerChange>& onto, bool undo, std::vector<TBossKey>* overtaken);

    std::size_t FLimit;
    std::deque<TTimerChange> FDone;    // oldest first
    std::deque<TTimerChange> FUndone;  // most recently undone last
};

}  // namespace bosstimer
