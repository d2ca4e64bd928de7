// A long run on the simulated clock: the window ticks every 100 ms of simulated time for days,
// bosses are killed now and then with their OK buttons, and alarms come and go. Every
// appearance stays where the arithmetic puts it, and nothing grows: not the timer list, not
// the window's controls and the player's parts, not the memory the process holds.
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <random>

#include "WindowFixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define BOSSTIMER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOSSTIMER_ASAN 1
#endif
#endif

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// Periods from the shortest (always inside its alarm window) to a whole day, with fractions
// and with the decimal comma.
const QByteArray Settings = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="1"/>
  <sound on="1"/>
  <tabs>
    <page caption="Near">
      <boss name="Imp" x="0" y="0" deltatime="60"/>
      <boss name="Wisp" x="0" y="0" deltatime="90,5"/>
    </page>
    <page caption="Far">
      <boss name="Ogre" x="0" y="0" deltatime="600"/>
      <boss name="Golem" x="0" y="0" deltatime="1234.567"/>
    </page>
    <page caption="Rare">
      <boss name="Drake" x="0" y="0" deltatime="3600"/>
      <boss name="Titan" x="0" y="0" deltatime="86399"/>
    </page>
  </tabs>
</settings>
)";

// A week of 100 ms ticks: six million full ticks of the window (model, display, alarm, lamp and
// player). The window is not shown: painting it offscreen takes most of a millisecond, which
// would make the week an hour and more, and a paint keeps nothing from one to the next.
constexpr long Ticks = 7L * 24 * 3600 * 10;
constexpr long WarmUpTicks = 3600L * 10;  // memory is compared from the first simulated hour

long ResidentKilobytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// What the window made, the player's parts included.
qsizetype Controls(const TForm1& form) {
    return form.findChildren<QObject*>().size();
}

// One timer as the test follows it: when it was restarted, how many appearances the window
// has shown it pass, and the appearances that adding period and lead step by step gives from
// there (how the board computed them before it kept the kill moment).
struct TFollowed {
    double restart = 0;
    long steps = 0;       // appearances passed since the restart
    TDateTime shown = 0;  // the appearance the window showed at the last look
    TDateTime first = 0;
    TDateTime second = 0;
};

}  // namespace

class TstLongRun : public QObject {
    Q_OBJECT

private slots:
    void weekOfTicks() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Settings);
        TForm1& form = fx.Open();
        QVERIFY(fx.Errors.isEmpty());
        const std::int32_t count = form.BossResps.Count();
        QCOMPARE(count, 6);
        const TDateTime start = fx.Now;

        std::mt19937 rng(20240611);
        // About one kill every 40 simulated minutes, of any boss.
        std::uniform_int_distribution<long> killEvery(0, 40L * 60 * 10);
        std::uniform_int_distribution<std::int32_t> anyBoss(0, count - 1);

        std::vector<TFollowed> followed(static_cast<std::size_t>(count));
        const auto kill = [&](std::int32_t i) {
            form.findChild<QPushButton*>(QStringLiteral("ok%1").arg(i))->click();
            const TBossResp& r = form.BossResps[i];
            TFollowed& f = followed[static_cast<std::size_t>(i)];
            f.restart = fx.Now;
            f.steps = 0;
            f.first = fx.Now + r.DeltaTime;
            f.second = f.first + r.DeltaTime + AlarmLead;
            f.shown = r.FirstTime;
        };
        for (std::int32_t i = 0; i < count; ++i) kill(i);

        long kills = count;
        long alarmTicks = 0;
        long stepsSeen = 0;
        long double worstDrift = 0;  // from the exact schedule, in days
        qsizetype controls = 0;
        long resident = 0;
        for (long tick = 1; tick <= Ticks; ++tick) {
            // Each "now" from the start and the tick count: the clock itself never drifts.
            fx.Now = start + static_cast<double>(tick) * (0.1 * Second);
            if (killEvery(rng) == 0) {
                kill(anyBoss(rng));
                ++kills;
            }
            form.Timer1Timer();
            alarmTicks += form.AlarmState().FAlarmActive;

            for (std::int32_t i = 0; i < count; ++i) {
                const TBossResp& r = form.BossResps[i];
                TFollowed& f = followed[static_cast<std::size_t>(i)];
                if (r.FirstTime != f.shown) {  // one step at most per tick
                    f.shown = r.FirstTime;
                    f.first = f.second;
                    f.second = f.first + r.DeltaTime + AlarmLead;
                    ++f.steps;
                    ++stepsSeen;
                }
                // The same times as step-by-step adding showed, to the millisecond.
                constexpr double Millisecond = 1e-3 / SecondsPerDay;
                if (r.Steps != f.steps || !(std::fabs(r.FirstTime - f.first) < Millisecond) ||
                    !(std::fabs(r.SecondTime - f.second) < Millisecond)) {
                    QFAIL(qPrintable(QStringLiteral("tick %1, %2: the window's timer left the "
                                                    "model's steps")
                                         .arg(tick)
                                         .arg(QString::fromStdString(r.Name))));
                }
                // Never behind "now": each appearance rolls on in the tick after it passed.
                if (!(r.FirstTime >= fx.Now)) {
                    QFAIL(qPrintable(QStringLiteral("tick %1, %2: an appearance was missed")
                                         .arg(tick)
                                         .arg(QString::fromStdString(r.Name))));
                }
                const long double exact = static_cast<long double>(f.restart) + r.DeltaTime +
                                          static_cast<long double>(f.steps) *
                                              (static_cast<long double>(r.DeltaTime) + AlarmLead);
                worstDrift = std::max(worstDrift, std::fabs(r.FirstTime - exact));
            }

            if (tick == WarmUpTicks) {
                controls = Controls(form);
                resident = ResidentKilobytes();
            }
        }
        fx.Now = start + static_cast<double>(Ticks) * (0.1 * Second);

        const double driftMicroseconds = static_cast<double>(worstDrift * SecondsPerDay * 1e6);
        qInfo(
            "%ld ticks, %ld kills, %ld appearances passed, %ld ticks in an alarm; worst drift "
            "from the exact schedule %.3f us; controls %lld -> %lld; resident %ld -> %ld kB",
            Ticks, kills, stepsSeen, alarmTicks, driftMicroseconds,
            static_cast<long long>(controls), static_cast<long long>(Controls(form)), resident,
            ResidentKilobytes());
        QVERIFY(stepsSeen > 1000);
        QVERIFY(alarmTicks > 0 && alarmTicks < Ticks);

        QVERIFY2(driftMicroseconds <= 1.0,
                 qPrintable(QStringLiteral("%1 us from restart + period + k (period + 2 min)")
                                .arg(driftMicroseconds)));

        QCOMPARE(form.BossResps.Count(), count);
        QCOMPARE(Controls(form), controls);
#ifndef BOSSTIMER_ASAN
        // AddressSanitizer holds freed memory back on purpose; its own leak check stands in.
        QVERIFY2(
            ResidentKilobytes() - resident < 2048,
            qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(resident).arg(ResidentKilobytes())));
#endif
    }
};

QTEST_MAIN(TstLongRun)
#include "tst_longrun.moc"
