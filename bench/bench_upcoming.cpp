// One update of the list of what comes next beside the model's share of the board's tick, on
// boards of growing size, offscreen. Every timer runs and the clock moves 100 ms a call, as
// between ticks, so nine calls in ten find the same second shown and one in ten a new one.
//
//   ModelTick       AdvanceTimers and the alarm step: what every board tick costs first
//   UpcomingTick    TUpcomingWindow::Tick in the steady state: nothing moved
//   UpcomingRestart the same with one boss dealt with before each call: one row travels from
//                   the top of the list to the bottom and every row after it shows another
//                   boss
//
// The board's own grid refresh after the model (the cells of the rows whose times changed)
// is measured with the whole window by bench_window.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "AlarmLogic.h"
#include "BossTimers.h"
#include "UpcomingWindow.h"

using namespace bosstimer;

namespace {

struct TQuiet : IAlarmPlayer, IAlarmLamp, IAlarmSwitches {
    std::int64_t Pos = 1;
    void SetPosition(std::int64_t p) override { Pos = p; }
    std::int64_t Position() override { return Pos; }
    void Play() override {}
    void Stop() override {}
    void ShowLamp() override {}
    void ClearLamp() override {}
    void Repaint() override {}
    bool SoundChecked() const override { return true; }
    bool LampChecked() const override { return true; }
};

constexpr double TickDays = 0.1 / SecondsPerDay;

// A board of count running bosses over eight tabs, one in four with a respawn window.
void Fill(TBossTimers& timers, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        TBossResp r;
        r.Name = "boss " + std::to_string(i);
        r.Page = "page " + std::to_string(i % 8);
        r.DeltaTime = (600.0 + i % 3600) / SecondsPerDay;
        r.Window = i % 4 == 0 ? 1800.0 / SecondsPerDay : 0.0;
        timers.RestartTimer(timers.Append(r));
    }
}

void ModelTick(benchmark::State& st) {
    TDateTime now = 46000.5;
    TBossTimers timers([&now] { return now; });
    Fill(timers, static_cast<std::int32_t>(st.range(0)));
    TAlarmState state;
    TQuiet out;
    for (auto _ : st) {
        now += TickDays;
        benchmark::DoNotOptimize(timers.AdvanceTimers());
        AlarmStep(state, timers, out, out, out);
    }
}

void UpcomingTick(benchmark::State& st) {
    TDateTime now = 46000.5;
    TBossTimers timers([&now] { return now; });
    Fill(timers, static_cast<std::int32_t>(st.range(0)));
    TUpcomingWindow window;
    window.show();
    window.Tick(timers, now);
    QCoreApplication::processEvents();
    for (auto _ : st) {
        now += TickDays;
        window.Tick(timers, now);
    }
    QCoreApplication::processEvents();
}

void UpcomingRestart(benchmark::State& st) {
    TDateTime now = 46000.5;
    TBossTimers timers([&now] { return now; });
    Fill(timers, static_cast<std::int32_t>(st.range(0)));
    TUpcomingWindow window;
    window.show();
    window.Tick(timers, now);
    QCoreApplication::processEvents();
    for (auto _ : st) {
        now += TickDays;
        timers.RestartTimer(window.IndexAt(0));
        window.Tick(timers, now);
    }
    QCoreApplication::processEvents();
}

}  // namespace

BENCHMARK(ModelTick)->Arg(50)->Arg(500);
BENCHMARK(UpcomingTick)->Arg(50)->Arg(500);
BENCHMARK(UpcomingRestart)->Arg(50)->Arg(500);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
