// The model's share of one tick: AdvanceTimers and the alarm step, on lists of growing size.
// Every timer is running; one in twenty is inside its alarm window, as in a busy evening.
#include <benchmark/benchmark.h>

#include "AlarmLogic.h"
#include "BossTimers.h"

using namespace bosstimer;

namespace {

struct Quiet : IAlarmPlayer, IAlarmLamp, IAlarmSwitches {
    std::int64_t position = 1;
    void SetPosition(std::int64_t p) override { position = p; }
    std::int64_t Position() override { return position; }
    void Play() override {}
    void Stop() override {}
    void ShowLamp() override {}
    void ClearLamp() override {}
    void Repaint() override {}
    bool SoundChecked() const override { return true; }
    bool LampChecked() const override { return true; }
};

void ModelTick(benchmark::State& st) {
    const auto count = static_cast<std::int32_t>(st.range(0));
    TDateTime now = 46000.5;
    TBossTimers timers([&now] { return now; });
    for (std::int32_t i = 0; i < count; ++i) {
        const double period = (i % 20 == 0) ? 60.0 : 600.0 + i % 3600;
        timers.RestartTimer(timers.Append("boss", i, i, period));
    }
    TAlarmState state;
    Quiet out;
    for (auto _ : st) {
        now += 1e-9;  // time moves a little, as it does between ticks
        benchmark::DoNotOptimize(timers.AdvanceTimers());
        AlarmStep(state, timers, out, out, out);
    }
    st.SetComplexityN(count);
}

}  // namespace

BENCHMARK(ModelTick)->Arg(50)->Arg(1000)->Arg(100000)->Complexity(benchmark::oN);
BENCHMARK_MAIN();
