// The alarm step, tick by tick, against a player and a lamp that record what they are told.
#include <QStringList>
#include <QTest>

#include "AlarmLogic.h"
#include "FakeClock.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

struct TRecorder : IAlarmPlayer, IAlarmLamp, IAlarmSwitches {
    QStringList log;
    std::int64_t position = 0;
    bool playing = false;
    bool sound = true;
    bool lamp = true;

    void SetPosition(std::int64_t p) override {
        log << QStringLiteral("rewind");
        position = p;
    }
    std::int64_t Position() override { return position; }
    void Play() override {
        log << QStringLiteral("play");
        playing = true;
    }
    void Stop() override {
        log << QStringLiteral("stop");
        playing = false;
    }
    void ShowLamp() override { log << QStringLiteral("lit"); }
    void ClearLamp() override { log << QStringLiteral("dark"); }
    void Repaint() override { log << QStringLiteral("repaint"); }
    bool SoundChecked() const override { return sound; }
    bool LampChecked() const override { return lamp; }
};

// A board of timers on a fake clock, ticking in 100 ms steps; the sound plays 100 ms per tick.
struct TBoard {
    TFakeClock clock;
    TBossTimers timers{clock.Clock()};
    TAlarmState state;
    TRecorder out;

    // Adds a running timer whose next appearance is the given seconds ahead.
    std::int32_t addAlarmingIn(double secondsAhead, double period = 600) {
        const auto i = timers.Append("boss", 0, 0, period);
        clock.AdvanceSeconds(secondsAhead - period);
        timers.RestartTimer(i);
        clock.AdvanceSeconds(period - secondsAhead);
        return i;
    }
    QString tick() {
        out.log.clear();
        if (out.playing) out.position += 100;
        clock.AdvanceSeconds(0.1);
        timers.AdvanceTimers();
        AlarmStep(state, timers, out, out, out);
        return out.log.join(QLatin1Char(' '));
    }
};

}  // namespace

class TstAlarmLogic : public QObject {
    Q_OBJECT
private slots:
    void firstAlarmOfTheRun() {
        TBoard b;
        b.addAlarmingIn(90);
        QCOMPARE(b.tick(), QStringLiteral("rewind dark repaint play"));
        QVERIFY(b.state.FAlarmActive);
        QCOMPARE(b.state.FLastAlarmIndex, 0);
        QCOMPARE(b.tick(), QStringLiteral("lit repaint"));
        QCOMPARE(b.tick(), QStringLiteral("dark repaint"));
        QCOMPARE(b.tick(), QStringLiteral("lit repaint"));
        QCOMPARE(b.state.FBlinkCount, 6);
    }

    // Counts 10, 9, ..., 1, 0 and then 1, 0, 1, 0: the lamp still changes every tick.
    void blinkCounterBouncesAtZero() {
        TBoard b;
        b.addAlarmingIn(90);
        QStringList lamp;
        for (int i = 0; i < 14; ++i)
            lamp << (b.tick().contains(QStringLiteral("lit")) ? QStringLiteral("L")
                                                              : QStringLiteral("-"));
        QCOMPARE(lamp.join(QString()), QStringLiteral("-L-L-L-L-L-L-L"));
        QCOMPARE(b.state.FBlinkCount, 0);
    }

    void noAlarmStopsAndRewinds() {
        TBoard b;
        b.addAlarmingIn(300);
        QCOMPARE(b.tick(), QStringLiteral("dark stop rewind"));
        QVERIFY(!b.state.FAlarmActive);
        QCOMPARE(b.state.FLastAlarmIndex, -1);
        QCOMPARE(b.state.FBlinkCount, 10);
    }

    void soundPlaysThroughOnce() {
        TBoard b;
        b.addAlarmingIn(90);
        b.out.lamp = false;
        QCOMPARE(b.tick(), QStringLiteral("rewind dark play"));
        b.out.playing = false;  // the sound has played to its end; its position stays past 0
        b.out.position = 1500;
        QCOMPARE(b.tick(), QStringLiteral("dark"));
        QCOMPARE(b.state.FBlinkCount, 10);  // the counter rests while the lamp is off
    }

    void alarmEndsWhenAppearancePasses() {
        TBoard b;
        b.addAlarmingIn(0.15);
        QCOMPARE(b.tick(), QStringLiteral("rewind dark repaint play"));
        QCOMPARE(b.tick(), QStringLiteral("dark stop rewind"));  // rolled forward
        QVERIFY(!b.state.FAlarmActive);
    }

    void soundOffForTheWholeAlarm() {
        TBoard b;
        b.out.sound = false;
        b.addAlarmingIn(50);
        b.addAlarmingIn(90);
        QCOMPARE(b.tick(), QStringLiteral("dark repaint stop"));
        QCOMPARE(b.state.FLastAlarmIndex, 1);
        QCOMPARE(b.tick(), QStringLiteral("lit repaint stop"));
    }

    void togglingSoundDuringAlarm() {
        TBoard b;
        b.out.lamp = false;
        b.addAlarmingIn(90);
        b.tick();
        b.out.sound = false;
        QCOMPARE(b.tick(), QStringLiteral("dark stop"));  // stopped, not rewound
        const auto kept = b.out.position;
        QVERIFY(kept > 0);
        b.out.sound = true;
        QCOMPARE(b.tick(), QStringLiteral("dark"));  // not at 0: not restarted
        QCOMPARE(b.out.position, kept);
    }

    void laterAlarmContinuesBlinkPhase() {
        TBoard b;
        b.addAlarmingIn(0.25);
        b.tick();  // 10: dark
        b.tick();  // 9: lit
        QCOMPARE(b.tick(), QStringLiteral("dark stop rewind"));
        // The same timer alarms again: it is the last alarming one, so the scan does not
        // rewind (the quiet ticks already did); the lamp goes on from 8.
        b.clock.AdvanceSeconds(700);  // 20 s before the appearance after
        QCOMPARE(b.tick(), QStringLiteral("dark repaint play"));
        QCOMPARE(b.state.FBlinkCount, 7);
    }

    // Two timers alarming together: the sound is started once, not every tick; a third one
    // entering later starts it again from its beginning, once.
    void overlappingAlarmsRewindOnlyForNewcomers() {
        TBoard b;
        b.out.lamp = false;
        b.addAlarmingIn(60);
        b.addAlarmingIn(90);
        b.addAlarmingIn(300);
        QCOMPARE(b.tick(), QStringLiteral("rewind rewind dark play"));
        for (int i = 0; i < 5; ++i) QCOMPARE(b.tick(), QStringLiteral("dark"));
        QCOMPARE(b.state.FLastAlarmIndex, 1);
        b.out.playing = false;
        b.clock.AdvanceSeconds(300 - 110);
        QCOMPARE(b.tick(), QStringLiteral("rewind dark play"));
        QCOMPARE(b.state.FLastAlarmIndex, 2);
        QCOMPARE(b.tick(), QStringLiteral("dark"));
    }

    // A timer that alarmed, left its window, and enters it again while another goes on
    // alarming is a newcomer again.
    void returningTimerIsANewcomer() {
        TBoard b;
        b.out.lamp = false;
        const auto quick = b.addAlarmingIn(10, 60);
        b.addAlarmingIn(90);
        QCOMPARE(b.tick(), QStringLiteral("rewind rewind dark play"));
        b.clock.AdvanceSeconds(10);
        QCOMPARE(b.tick(), QStringLiteral("dark"));  // rolled forward, out of its window
        QVERIFY(!b.timers.InAlarmWindow(quick));
        b.out.playing = false;
        b.timers.RestartTimer(quick);  // 60 s ahead: straight into its window
        QCOMPARE(b.tick(), QStringLiteral("rewind dark play"));
        QCOMPARE(b.tick(), QStringLiteral("dark"));
    }
};

QTEST_APPLESS_MAIN(TstAlarmLogic)
#include "tst_alarmlogic.moc"
