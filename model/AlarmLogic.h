#pragma once
// The alarm decisions taken at the end of every tick: whether any timer lies in its alarm
// window, what the lamp image shows and what the sound player does. The state lives in the
// window; the outputs are reached through the small interfaces below so that any player and
// image that offer these actions can carry the decisions out.

#include <cstdint>
#include <vector>

#include "BossTimers.h"

namespace bosstimer {

// A player holding one sound. Position 0 is its start; the position grows while playing and
// stays past 0 once the sound has played to its end; Play returns at once; Stop keeps the
// position where it is.
class IAlarmPlayer {
public:
    virtual ~IAlarmPlayer() = default;
    virtual void SetPosition(std::int64_t position) = 0;
    virtual std::int64_t Position() = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
};

// The lamp image: shows a copy of the lamp bitmap or nothing; Repaint brings the whole window
// on screen up to date at once (the picture as a full repaint would leave it).
class IAlarmLamp {
public:
    virtual ~IAlarmLamp() = default;
    virtual void ShowLamp() = 0;
    virtual void ClearLamp() = 0;
    virtual void Repaint() = 0;
};

// The two check boxes, read at the moment each is needed.
class IAlarmSwitches {
public:
    virtual ~IAlarmSwitches() = default;
    virtual bool SoundChecked() const = 0;
    virtual bool LampChecked() const = 0;
};

struct TAlarmState {
    bool FAlarmActive = false;          // some timer was in its alarm window this tick
    std::int32_t FBlinkCount = 10;      // lamp phase; never reset during a run
    std::int32_t FLastAlarmIndex = -1;  // the timer most recently found alarming
    // Timers found in their alarm window at the previous tick, ascending. A timer that is
    // alarming now but was not then is a newcomer, and only a newcomer rewinds the sound:
    // two timers alarming together must not restart the sound every tick.
    std::vector<std::int32_t> AlarmingBefore;
    std::vector<std::int32_t> AlarmingNow;
};

// One alarm step; call once per tick, after the display has been refreshed.
void AlarmStep(TAlarmState& state, const TBossTimers& timers, const IAlarmSwitches& switches,
               IAlarmPlayer& player, IAlarmLamp& lamp);

}  // namespace bosstimer
