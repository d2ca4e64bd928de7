// The undo history of timer changes: several levels, redo after undo, a new change dropping
// what could have been redone, the limit, bosses that left the list, and changes overtaken by
// another board's change of the same boss.
#include <QByteArrayList>
#include <QTest>

#include "FakeClock.h"
#include "TimerHistory.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {
constexpr double Off = 1e9;
}

class TstTimerHistory : public QObject {
    Q_OBJECT
private slots:
    // A script of steps on three bosses with 600 s periods: "ok N" (restart now), "ago N M"
    // (killed M minutes ago), "stop N", "else N M" (another board says: killed M minutes ago,
    // or stopped for "else N stop"), "undo", "redo", "wait S" (seconds pass), then the kill
    // moments of the three bosses as seconds from the start (Off = stopped), their first
    // appearances still to come at the end, likewise (kill + 600 s + k × 720 s), the entries
    // left, and the bosses whose entries undo and redo skipped as overtaken, in the order
    // skipped.
    void script_data() {
        QTest::addColumn<QByteArrayList>("steps");
        QTest::addColumn<QList<double>>("kills");
        QTest::addColumn<QList<double>>("firsts");
        QTest::addColumn<int>("undoLeft");
        QTest::addColumn<int>("redoLeft");
        QTest::addColumn<QList<int>>("skipped");
        using L = QByteArrayList;
        using K = QList<double>;
        using S = QList<int>;
        QTest::newRow("ok then undo")
            << L{"ok 0", "undo"} << K{Off, Off, Off} << K{Off, Off, Off} << 0 << 1 << S{};
        QTest::newRow("ok, undo, redo") << L{"ok 0", "wait 5", "undo", "redo"} << K{0, Off, Off}
                                        << K{600, Off, Off} << 1 << 0 << S{};
        QTest::newRow("several levels")
            << L{"ok 0", "wait 10", "ok 1", "wait 10", "ok 0", "undo", "undo"} << K{0, Off, Off}
            << K{600, Off, Off} << 1 << 2 << S{};
        QTest::newRow("undo past the start does nothing")
            << L{"ok 2", "undo", "undo", "undo"} << K{Off, Off, Off} << K{Off, Off, Off} << 0 << 1
            << S{};
        QTest::newRow("redo with nothing undone does nothing")
            << L{"ok 2", "redo"} << K{Off, Off, 0} << K{Off, Off, 600} << 1 << 0 << S{};
        QTest::newRow("a new change drops the redo")
            << L{"ok 0", "wait 1", "ok 1", "undo", "stop 0"} << K{Off, Off, Off} << K{Off, Off, Off}
            << 2 << 0 << S{};
        QTest::newRow("stop is undone to the old kill")
            << L{"ago 1 5", "wait 60", "stop 1", "undo"} << K{Off, -300, Off} << K{Off, 300, Off}
            << 1 << 1 << S{};
        QTest::newRow("re-kill undone to the earlier kill")
            << L{"ago 0 30", "wait 60", "ok 0", "undo"} << K{-1800, Off, Off} << K{240, Off, Off}
            << 1 << 1 << S{};
        QTest::newRow("redo twice") << L{"ok 0", "ok 1", "undo", "undo", "redo", "redo"}
                                    << K{0, 0, Off} << K{600, 600, Off} << 2 << 0 << S{};
        // A clanmate kills the boss after this board's OK: undo would stop it for the room.
        QTest::newRow("a kill from elsewhere after an OK stays")
            << L{"ok 0", "wait 120", "else 0 0", "undo"} << K{120, Off, Off} << K{720, Off, Off}
            << 0 << 0 << S{0};
        QTest::newRow("the press that skips undoes nothing else")
            << L{"ok 1", "wait 10", "ok 0", "wait 120", "else 0 1", "undo"} << K{70, 0, Off}
            << K{670, 600, Off} << 1 << 0 << S{0};
        QTest::newRow("the next press goes on")
            << L{"ok 1", "wait 10", "ok 0", "wait 120", "else 0 1", "undo", "undo"}
            << K{70, Off, Off} << K{670, Off, Off} << 0 << 1 << S{0};
        QTest::newRow("every entry of that boss is overtaken")
            << L{"ok 0", "wait 10", "ago 0 5", "wait 10", "else 0 0", "undo"} << K{20, Off, Off}
            << K{620, Off, Off} << 0 << 0 << S{0, 0};
        QTest::newRow("a stop from elsewhere overtakes")
            << L{"ago 2 5", "wait 60", "else 2 stop", "undo"} << K{Off, Off, Off}
            << K{Off, Off, Off} << 0 << 0 << S{2};
        QTest::newRow("the room repeating this board's change overtakes nothing")
            << L{"ok 0", "else 0 0", "undo"} << K{Off, Off, Off} << K{Off, Off, Off} << 0 << 1
            << S{};
        QTest::newRow("redo skips a change overtaken after its undo")
            << L{"ok 0", "undo", "wait 60", "else 0 0", "redo"} << K{60, Off, Off}
            << K{660, Off, Off} << 0 << 0 << S{0};
        QTest::newRow("another boss's entry above is undone as usual")
            << L{"ok 0", "ok 1", "wait 60", "else 0 0", "undo"} << K{60, Off, Off}
            << K{660, Off, Off} << 1 << 1 << S{};
    }

    void script() {
        QFETCH(QByteArrayList, steps);
        QFETCH(QList<double>, kills);
        QFETCH(QList<double>, firsts);
        TFakeClock c;
        const TDateTime start = c.Now;
        TBossTimers timers(c.Clock());
        for (const char* name : {"Ogre", "Wolf", "Drake"}) timers.Append(name, 0, 0, 600);
        TTimerHistory history;
        std::vector<TBossKey> overtaken;
        for (const QByteArray& step : steps) {
            const QByteArrayList w = step.split(' ');
            if (w[0] == "ok") {
                QCOMPARE(history.Change(timers, w[1].toInt(), c.Now), w[1].toInt());
            } else if (w[0] == "ago") {
                history.Change(timers, w[1].toInt(), MinutesBefore(c.Now, w[2].toInt()));
            } else if (w[0] == "stop") {
                history.Change(timers, w[1].toInt(), 0);
            } else if (w[0] == "else") {
                const TDateTime kill = w[2] == "stop" ? 0 : MinutesBefore(c.Now, w[2].toInt());
                QCOMPARE(history.ChangeElsewhere(timers, w[1].toInt(), kill), w[1].toInt());
            } else if (w[0] == "undo") {
                history.Undo(timers, &overtaken);
            } else if (w[0] == "redo") {
                history.Redo(timers, &overtaken);
            } else if (w[0] == "wait") {
                c.AdvanceSeconds(w[1].toDouble());
                timers.AdvanceTimers();
            }
        }
        for (std::int32_t i = 0; i < timers.Count(); ++i) {
            const TBossResp& r = timers[i];
            if (kills[i] == Off) {
                QCOMPARE(r.KillTime, 0.0);
                QCOMPARE(r.FirstTime, 0.0);
                continue;
            }
            QCOMPARE(std::round((r.KillTime - start) * SecondsPerDay), kills[i]);
            // Whatever the order of changes, the timer shows what its kill gives by now: the
            // first appearance not passed, then 600 s + 2 min later.
            QCOMPARE(std::round((r.FirstTime - start) * SecondsPerDay), firsts[i]);
            QCOMPARE(std::round((r.SecondTime - start) * SecondsPerDay), firsts[i] + 720);
        }
        QTEST(static_cast<int>(history.UndoCount()), "undoLeft");
        QTEST(static_cast<int>(history.RedoCount()), "redoLeft");
        QList<int> skipped;
        for (const TBossKey& key : overtaken) skipped << timers.Find(key);
        QTEST(skipped, "skipped");
    }

    void undoRollsPastAppearancesSinceTheChange() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Imp", 0, 0, 60);
        TTimerHistory history;
        const TDateTime kill = c.Now;
        history.Change(timers, 0, kill);
        c.AdvanceSeconds(1000);
        history.Change(timers, 0, c.Now);
        QCOMPARE(history.Undo(timers), 0);
        // 60, 240, 420, 600, 780, 960, 1140 s after the first kill: six have passed.
        QCOMPARE(timers[0].Steps, std::int64_t(6));
        QCOMPARE(std::round((timers[0].FirstTime - kill) * SecondsPerDay), 1140.0);
    }

    void limitKeepsTheNewest() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Imp", 0, 0, 60);
        TTimerHistory history(3);
        for (int i = 0; i < 5; ++i) {
            c.AdvanceSeconds(1);
            history.Change(timers, 0, c.Now);
        }
        QCOMPARE(history.UndoCount(), std::size_t(3));
        for (int i = 0; i < 3; ++i) QCOMPARE(history.Undo(timers), 0);
        QCOMPARE(history.Undo(timers), -1);
        // Back to the kill of the second change, two seconds after the start.
        QCOMPARE(timers[0].KillTime, c.Now - 3 * Second);
    }

    void bossGoneIsSkipped() {
        TFakeClock c;
        TBossTimers before(c.Clock());
        before.Append("Imp", 0, 0, 60);
        before.Append("Ogre", 0, 0, 60);
        TTimerHistory history;
        history.Change(before, 0, c.Now);
        history.Change(before, 1, c.Now);
        // The list is read again without the Ogre: its entry is dropped, the Imp's undone.
        TBossTimers after(c.Clock());
        after.Append("Imp", 0, 0, 60);
        after.RestartTimer(0);
        QCOMPARE(history.Undo(after), 0);
        QCOMPARE(after[0].KillTime, 0.0);
        QVERIFY(!history.CanUndo());
        QCOMPARE(history.Redo(after), 0);
        QCOMPARE(history.Redo(after), -1);
    }
};

QTEST_APPLESS_MAIN(TstTimerHistory)
#include "tst_timerhistory.moc"
