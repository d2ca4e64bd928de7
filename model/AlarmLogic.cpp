/*
 * Turns the timers now in their alarm window into lamp and sound commands. One ascending pass
 * compares them with the list left by the previous step, and a newcomer may rewind the sound. The
 * state passed in carries both lists and the lamp phase to the next call.
 */
#include "AlarmLogic.h"

#include <cstdlib>

namespace bosstimer {

void AlarmStep(TAlarmState& state, const TBossTimers& timers, const IAlarmSwitches& switches,
               IAlarmPlayer& player, IAlarmLamp& lamp) {
    state.FAlarmActive = false;
    state.AlarmingNow.clear();
    auto before = state.AlarmingBefore.cbegin();
    const auto beforeEnd = state.AlarmingBefore.cend();
    const auto count = timers.Count();
    for (std::int32_t i = 0; i < count; ++i) {
        if (!timers.InAlarmWindow(i)) continue;
        state.FAlarmActive = true;
        while (before != beforeEnd && *before < i) ++before;
        const bool newcomer = before == beforeEnd || *before != i;
        if (switches.SoundChecked() && i != state.FLastAlarmIndex && newcomer)
            player.SetPosition(0);
        state.FLastAlarmIndex = i;
        state.AlarmingNow.push_back(i);
    }
    state.AlarmingBefore.swap(state.AlarmingNow);

    if (state.FAlarmActive) {
        if (switches.LampChecked()) {
            // Lit on odd counts, dark on even ones: the lamp changes every tick.
            if (state.FBlinkCount % 2 != 0)
                lamp.ShowLamp();
            else
                lamp.ClearLamp();
            // Counts from 10 down to 0; abs then turns -1 into 1, so it goes on 1, 0, 1.
            state.FBlinkCount = std::abs(state.FBlinkCount - 1);
            lamp.Repaint();
        } else {
            lamp.ClearLamp();
        }
        if (switches.SoundChecked()) {
            // A sound that has ended stays past 0 and is not started again until a rewind.
            if (player.Position() <= 0) player.Play();
        } else {
            player.Stop();
        }
    } else {
        lamp.ClearLamp();
        player.Stop();
        player.SetPosition(0);
    }
}

}  // namespace bosstimer
