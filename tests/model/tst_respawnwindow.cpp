// Bosses that appear somewhere inside a window after their period, and warning times longer
// than the two minutes: a window boss from the kill through its alarm, opening, close and
// roll-forward (also across the daylight-saving changes), the row's texts for it, the warning
// time of a boss and of the board, and running timers carried from one list to another.
// Runs with TZ=Europe/Berlin.
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "AlarmLogic.h"
#include "BoardText.h"
#include "BossTimers.h"
#include "FakeClock.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

constexpr double Hour = 3600 * Second;
constexpr double Minute = 60 * Second;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::int32_t AppendBoss(TBossTimers& timers, const char* name, double periodHours,
                        double windowHours, double leadMinutes = 0, const char* page = "P") {
    TBossResp r;
    r.Name = name;
    r.Page = page;
    r.DeltaTime = periodHours * Hour;
    r.Window = windowHours * Hour;
    r.Lead = leadMinutes * Minute;
    return timers.Append(r);
}

// Records what the alarm step does; only "was the alarm on" is looked at here.
struct TSilent : IAlarmPlayer, IAlarmLamp, IAlarmSwitches {
    std::int64_t Pos = 0;
    void SetPosition(std::int64_t p) override { Pos = p; }
    std::int64_t Position() override { return Pos; }
    void Play() override { Pos = 1; }
    void Stop() override {}
    void ShowLamp() override {}
    void ClearLamp() override {}
    void Repaint() override {}
    bool SoundChecked() const override { return true; }
    bool LampChecked() const override { return true; }
};

// "Page/Name" a boss.
std::pair<std::string, std::string> PageName(const QString& s) {
    const auto parts = s.split(QLatin1Char('/'));
    return {parts.value(0).toStdString(), parts.value(1).toStdString()};
}

// "Page/Name/Ordinal"; "-" is NoBoss.
TBossKey KeyFrom(const QString& s) {
    if (s == QLatin1String("-")) return NoBoss;
    const auto parts = s.split(QLatin1Char('/'));
    return {parts.value(0).toStdString(), parts.value(1).toStdString(), parts.value(2).toInt()};
}

}  // namespace

class TstRespawnWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tzset(); }

    // Killed at 10:00 (CEST) with a period of 8 h and a window of 4 h: it may appear from
    // 18:00 to 22:00; the window after opens 8 h + 4 h + 2 min after this one opened.
    void windowFromKillToRollForward() {
        TFakeClock c;
        const TDateTime kill = Utc(2025, 6, 10, 8, 0);
        c.Now = kill;
        TBossTimers timers(c.Clock());
        AppendBoss(timers, "Wyrm", 8, 4);
        AppendBoss(timers, "Orc", 9, 0);
        timers.RestartTimer(0);
        timers.RestartTimer(1);
        const TBossResp& w = timers[0];
        const TDateTime opening = kill + 8 * Hour;
        const TDateTime close = opening + 4 * Hour;
        const TDateTime next = opening + 12 * Hour + 2 * Minute;
        QCOMPARE(w.FirstTime, opening);
        QCOMPARE(WindowEnd(w), close);
        QCOMPARE(w.SecondTime, next);
        QCOMPARE(RowCellTexts(w, c.Now), (TRowCells{"18:00:00", "–22:00:00"}));
        QCOMPARE(timers.AdvanceTimers(), (TNearestPair{0, 1}));

        // The alarm runs the two minutes before the opening, as for any boss.
        c.Now = opening - 121 * Second;
        QVERIFY(!timers.InAlarmWindow(0));
        QVERIFY(std::abs(timers.MillisecondsToNextAlarmWindow() - 1000.0) < 1.0);
        c.Now = opening - 119 * Second;
        QVERIFY(timers.InAlarmWindow(0));

        // Open: the boss may be up any moment until 22:00. It stays the current window and
        // the nearest (its opening is the earliest time on the board), but no longer alarms.
        for (const TDateTime now : {opening, opening + 1 * Hour, close}) {
            c.Now = now;
            QCOMPARE(timers.AdvanceTimers(), (TNearestPair{0, 1}));
            QCOMPARE(w.FirstTime, opening);
            QVERIFY(WindowOpen(w, c.Now));
            QVERIFY(!timers.InAlarmWindow(0));
            QCOMPARE(RowCellTexts(w, c.Now), (TRowCells{"открыто", "–22:00:00"}));
        }
        c.Now = opening + 1 * Hour;
        QCOMPARE(q(UpcomingLeftText(w, c.Now)), QStringLiteral("ещё 3:00:00"));
        QCOMPARE(q(RowToolTipText(w, "P", c.Now)),
                 QStringLiteral("Wyrm\nСтраница: P\nx 0, y 0\nокно открыто до 22:00:00, "
                                "ещё 3:00:00"));

        // Nobody confirmed it: just after the close it rolls forward to the next window, and
        // the Orc (rolled past 19:00 to 04:02) is the nearest now.
        c.Now = close + 1e-3 * Second;
        QCOMPARE(timers.AdvanceTimers(), (TNearestPair{1, 0}));
        QCOMPARE(w.Steps, 1);
        QCOMPARE(w.FirstTime, next);
        QCOMPARE(WindowEnd(w), next + 4 * Hour);
        QVERIFY(!WindowOpen(w, c.Now));
        QCOMPARE(RowCellTexts(w, c.Now), (TRowCells{"06:02:00", "–10:02:00"}));
        QCOMPARE(q(RowToolTipText(w, "P", c.Now)),
                 QStringLiteral("Wyrm\nСтраница: P\nx 0, y 0\nокно 06:02:00–10:02:00, "
                                "через 8:02:00, 11.06.2025"));

        // OK inside the window restarts from that moment, as for any boss.
        c.Now = next + 1 * Hour;
        timers.RestartTimer(0);
        QCOMPARE(w.FirstTime, c.Now + 8 * Hour);
        QCOMPARE(w.Steps, 0);
    }

    // Rolled forward one step per tick, the openings stay exactly kill + period + k (period +
    // window + 2 min), the same as a restart at that kill computes in one go.
    void rollForwardIsExactFromTheKill() {
        TFakeClock c;
        const TDateTime kill = c.Now;
        TBossTimers timers(c.Clock());
        AppendBoss(timers, "Wyrm", 7.3, 2.9);
        timers.RestartTimer(0);
        for (int k = 1; k <= 3000; ++k) {
            c.Now = WindowEnd(timers[0]) + 1e-3 * Second;
            timers.AdvanceTimers();
        }
        const TBossResp& r = timers[0];
        QCOMPARE(r.Steps, 3000);
        QCOMPARE(r.FirstTime, Opening(r.DeltaTime, r.Window, kill, 3000));
        TBossTimers fresh(c.Clock());
        AppendBoss(fresh, "Wyrm", 7.3, 2.9);
        fresh.RestartTimerAt(0, kill);
        QCOMPARE(fresh[0].Steps, r.Steps);
        QCOMPARE(fresh[0].FirstTime, r.FirstTime);
        QCOMPARE(fresh[0].SecondTime, r.SecondTime);
        QCOMPARE(WindowEnd(fresh[0]), WindowEnd(r));
        // An opening that has come but whose window is still open is not rolled past.
        c.Now = r.FirstTime + 1 * Hour;
        fresh.RestartTimerAt(0, kill);
        QCOMPARE(fresh[0].FirstTime, r.FirstTime);
    }

    // The window's hours are real hours: across the change of the clocks the close lies the
    // window's length after the opening, and the texts show the local wall time there.
    void windowAcrossDaylightSaving_data() {
        QTest::addColumn<TDateTime>("kill");
        QTest::addColumn<QString>("cellsBefore");  // "first|second"
        QTest::addColumn<TDateTime>("inside");
        QTest::addColumn<QString>("openLeft");
        QTest::addColumn<QString>("cellsAfter");
        // 2025-03-30 01:00 UTC: 02:00 CET becomes 03:00 CEST. Killed at 23:00 CET, period
        // 2 h, window 3 h: open from 01:00 CET to 05:00 CEST, three real hours.
        QTest::newRow("spring forward")
            << Utc(2025, 3, 29, 22, 0) << QStringLiteral("01:00:00|–05:00:00")
            << Utc(2025, 3, 30, 2, 30) << QStringLiteral("ещё 0:30:00")
            << QStringLiteral("07:02:00|–10:02:00");
        // 2025-10-26 01:00 UTC: 03:00 CEST becomes 02:00 CET. Killed at 00:00 CEST: open from
        // 02:00 CEST to 04:00 CET.
        QTest::newRow("fall back")
            << Utc(2025, 10, 25, 22, 0) << QStringLiteral("02:00:00|–04:00:00")
            << Utc(2025, 10, 26, 0, 30) << QStringLiteral("ещё 2:30:00")
            << QStringLiteral("06:02:00|–09:02:00");
    }

    void windowAcrossDaylightSaving() {
        QFETCH(TDateTime, kill);
        QFETCH(QString, cellsBefore);
        QFETCH(TDateTime, inside);
        QFETCH(QString, openLeft);
        QFETCH(QString, cellsAfter);
        TFakeClock c;
        c.Now = kill;
        TBossTimers timers(c.Clock());
        AppendBoss(timers, "Wyrm", 2, 3);
        timers.RestartTimer(0);
        const TBossResp& w = timers[0];
        const auto cells = [&w, &c] {
            const TRowCells t = RowCellTexts(w, c.Now);
            return q(t.First) + QLatin1Char('|') + q(t.Second);
        };
        QCOMPARE(cells(), cellsBefore);
        QCOMPARE(WindowEnd(w) - w.FirstTime, 3 * Hour);

        c.Now = inside;
        timers.AdvanceTimers();
        QVERIFY(WindowOpen(w, c.Now));
        QCOMPARE(q(UpcomingLeftText(w, c.Now)), openLeft);

        c.Now = WindowEnd(w) + Second;
        timers.AdvanceTimers();
        QCOMPARE(cells(), cellsAfter);
        QCOMPARE(w.FirstTime, kill + 2 * Hour + 5 * Hour + 2 * Minute);
    }

    void leadOfBossAndBoard_data() {
        QTest::addColumn<double>("boardLeadMinutes");  // 0: never set
        QTest::addColumn<double>("bossLeadMinutes");   // 0: none of its own
        QTest::addColumn<double>("secondsAhead");
        QTest::addColumn<bool>("alarming");
        QTest::newRow("today's 2 min, inside") << 0.0 << 0.0 << 119.0 << true;
        QTest::newRow("today's 2 min, before") << 0.0 << 0.0 << 121.0 << false;
        QTest::newRow("board 5 min, inside") << 5.0 << 0.0 << 299.0 << true;
        QTest::newRow("board 5 min, before") << 5.0 << 0.0 << 301.0 << false;
        QTest::newRow("boss 10 min wins over board 5") << 5.0 << 10.0 << 599.0 << true;
        QTest::newRow("boss 1 min wins over board 5") << 5.0 << 1.0 << 90.0 << false;
        QTest::newRow("boss 1 min, inside") << 5.0 << 1.0 << 59.0 << true;
        QTest::newRow("boss lead, board never set") << 0.0 << 30.0 << 1700.0 << true;
        QTest::newRow("board lead of 0 is today's") << -1.0 << 0.0 << 119.0 << true;
        QTest::newRow("ends at the opening") << 5.0 << 10.0 << 0.0 << false;
    }

    void leadOfBossAndBoard() {
        QFETCH(double, boardLeadMinutes);
        QFETCH(double, bossLeadMinutes);
        QFETCH(double, secondsAhead);
        QFETCH(bool, alarming);
        TFakeClock c;
        TBossTimers timers(c.Clock());
        if (boardLeadMinutes != 0) timers.SetBoardLead(std::max(0.0, boardLeadMinutes) * Minute);
        AppendBoss(timers, "Wyrm", 1, 0.5, bossLeadMinutes);
        AppendBoss(timers, "Orc", 5, 0);
        timers.RestartTimer(0);
        const TDateTime opening = timers[0].FirstTime;
        const double expectedLead =
            bossLeadMinutes > 0 ? bossLeadMinutes : (boardLeadMinutes > 0 ? boardLeadMinutes : 2);
        QCOMPARE(timers.LeadOf(0), expectedLead * Minute);
        const double expectedMs = (1 * Hour - expectedLead * Minute) * SecondsPerDay * 1000.0;
        QVERIFY(std::abs(timers.MillisecondsToNextAlarmWindow() - expectedMs) < 1.0);

        c.Now = opening - secondsAhead * Second;
        QCOMPARE(timers.InAlarmWindow(0), alarming);
        // The alarm step follows the same warning time.
        TAlarmState state;
        TSilent out;
        AlarmStep(state, timers, out, out, out);
        QCOMPARE(state.FAlarmActive, alarming);
    }

    void alertAndLeadTexts_data() {
        QTest::addColumn<double>("leadSeconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("two minutes") << 120.0 << QStringLiteral("2 мин");
        QTest::newRow("minutes and seconds") << 90.0 << QStringLiteral("1 мин 30 с");
        QTest::newRow("seconds") << 45.0 << QStringLiteral("45 с");
        QTest::newRow("an hour and five minutes") << 3900.0 << QStringLiteral("1 ч 5 мин");
        QTest::newRow("whole hours") << 7200.0 << QStringLiteral("2 ч");
        QTest::newRow("none") << 0.0 << QStringLiteral("0 с");
    }

    void alertAndLeadTexts() {
        QFETCH(double, leadSeconds);
        QFETCH(QString, text);
        QCOMPARE(q(LeadText(leadSeconds * Second)), text);
        TBossResp boss;
        boss.Name = "Wyrm";
        QCOMPARE(q(AlertTitle(boss, leadSeconds * Second)), QStringLiteral("Wyrm через ") + text);
    }

    void alertBodyShowsTheWindow() {
        TFakeClock c;
        c.Now = Utc(2025, 6, 10, 8, 0);
        TBossTimers timers(c.Clock());
        AppendBoss(timers, "Wyrm", 8, 4);
        AppendBoss(timers, "Orc", 8, 0);
        timers.RestartTimer(0);
        timers.RestartTimer(1);
        QCOMPARE(q(AlertBody(timers[0], "Горы")), QStringLiteral("Горы: 18:00:00–22:00:00"));
        QCOMPARE(q(AlertBody(timers[1], "Горы")), QStringLiteral("Горы: 18:00:00"));
        QCOMPARE(q(UpcomingWhenText(timers[0], c.Now)), QStringLiteral("18:00:00–22:00:00"));
        QCOMPARE(q(UpcomingWhenText(timers[1], c.Now)), QStringLiteral("18:00:00"));
    }

    // A boss without a window shows its cells as it always did.
    void noWindowCellsAsEver() {
        TFakeClock c;
        c.Now = Utc(2025, 6, 10, 8, 0);
        TBossTimers timers(c.Clock());
        AppendBoss(timers, "Orc", 8, 0);
        QCOMPARE(RowCellTexts(timers[0], c.Now), (TRowCells{"00:00:00", "00:00:00"}));
        timers.RestartTimer(0);
        QCOMPARE(RowCellTexts(timers[0], c.Now), (TRowCells{"18:00:00", "02:02:00"}));
        QVERIFY(!WindowOpen(timers[0], timers[0].FirstTime));
        QCOMPARE(WindowEnd(timers[0]), timers[0].FirstTime);
    }

    // Each case: the old board and its running timers (minutes since the kill, -1 stopped),
    // the new board, the mapping "old>new" ("-" for a boss removed) and whether it names
    // every boss kept (TUnmapped::End), and what each new boss gets and how many timers found
    // no boss.
    void carryTimers_data() {
        QTest::addColumn<QStringList>("oldBosses");
        QTest::addColumn<QList<int>>("oldKills");
        QTest::addColumn<QStringList>("newBosses");
        QTest::addColumn<QStringList>("mapping");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QList<int>>("newKills");
        QTest::addColumn<int>("lost");
        const auto l = [](std::initializer_list<const char*> items) {
            QStringList out;
            for (const char* i : items) out << QString::fromUtf8(i);
            return out;
        };
        const QStringList none;
        QTest::newRow("same board, by key")
            << l({"A/Orc", "A/Orc", "B/Hag"}) << QList<int>{5, -1, 7}
            << l({"B/Hag", "A/Orc", "A/Orc"}) << none << false << QList<int>{7, 5, -1} << 0;
        QTest::newRow("a boss left out of the new board")
            << l({"A/Orc", "A/Hag"}) << QList<int>{5, 7} << l({"A/Orc"}) << none << false
            << QList<int>{5} << 1;
        QTest::newRow("renamed") << l({"A/Orc", "A/Hag"}) << QList<int>{5, 7}
                                 << l({"A/Troll", "A/Hag"}) << l({"A/Orc/0>A/Troll/0"}) << false
                                 << QList<int>{5, 7} << 0;
        QTest::newRow("moved to another tab")
            << l({"A/Orc", "B/Hag"}) << QList<int>{5, 7} << l({"B/Hag", "B/Orc"})
            << l({"A/Orc/0>B/Orc/0"}) << false << QList<int>{7, 5} << 0;
        // The first of two Orcs removed: the second becomes Orc 0 and keeps its own timer.
        QTest::newRow("removal shifts an ordinal")
            << l({"A/Orc", "A/Orc"}) << QList<int>{5, 9} << l({"A/Orc"})
            << l({"A/Orc/0>-", "A/Orc/1>A/Orc/0"}) << false << QList<int>{9} << 1;
        // Hag renamed to Orc while the old Orc went: the new Orc is the old Hag.
        QTest::newRow("renamed onto a removed boss's key")
            << l({"A/Orc", "A/Hag"}) << QList<int>{5, -1} << l({"A/Orc"}) << l({"A/Hag/0>A/Orc/0"})
            << false << QList<int>{-1} << 1;
        QTest::newRow("two mapped onto one: the first wins")
            << l({"A/Orc", "A/Hag"}) << QList<int>{5, 7} << l({"A/Troll"})
            << l({"A/Orc/0>A/Troll/0", "A/Hag/0>A/Troll/0"}) << false << QList<int>{5} << 1;
        QTest::newRow("a stopped boss renamed carries nothing")
            << l({"A/Orc"}) << QList<int>{-1} << l({"A/Troll"}) << l({"A/Orc/0>A/Troll/0"}) << false
            << QList<int>{-1} << 0;
        // The editor's key changes name every boss kept; the Orc was removed and a new Orc
        // added: its timer ends, where a mapping of changes only would hand it on.
        QTest::newRow("every boss kept named: a removed boss's key taken by a new one")
            << l({"A/Orc", "A/Hag"}) << QList<int>{5, 7} << l({"A/Hag", "A/Orc"})
            << l({"A/Hag/0>A/Hag/0"}) << true << QList<int>{7, -1} << 1;
        QTest::newRow("only changes named: the same key is the same boss")
            << l({"A/Orc", "A/Hag"}) << QList<int>{5, 7} << l({"A/Hag", "A/Orc"})
            << l({"A/Hag/0>A/Hag/0"}) << false << QList<int>{7, 5} << 0;
        QTest::newRow("every boss kept named: renamed and unchanged")
            << l({"A/Orc", "A/Hag"}) << QList<int>{5, 7} << l({"A/Troll", "A/Hag"})
            << l({"A/Orc/0>A/Troll/0", "A/Hag/0>A/Hag/0"}) << true << QList<int>{5, 7} << 0;
    }

    void carryTimers() {
        QFETCH(QStringList, oldBosses);
        QFETCH(QList<int>, oldKills);
        QFETCH(QStringList, newBosses);
        QFETCH(QStringList, mapping);
        QFETCH(bool, complete);
        QFETCH(QList<int>, newKills);
        QFETCH(int, lost);
        TFakeClock c;
        const auto board = [&c](const QStringList& bosses) {
            TBossTimers timers(c.Clock());
            for (const QString& b : bosses) {
                const auto [page, name] = PageName(b);
                AppendBoss(timers, name.c_str(), 1, 0, 0, page.c_str());
            }
            return timers;
        };
        TBossTimers from = board(oldBosses);
        for (std::int32_t i = 0; i < from.Count(); ++i)
            if (oldKills[i] >= 0) from.RestartTimerAt(i, c.Now - oldKills[i] * Minute);
        TBossTimers to = board(newBosses);
        TKeyMapping moved;
        for (const QString& m : mapping) {
            const auto parts = m.split(QLatin1Char('>'));
            moved.emplace_back(KeyFrom(parts[0]), KeyFrom(parts[1]));
        }

        const std::vector<TKeyedKill> notCarried =
            CarryTimers(from, to, moved, complete ? TUnmapped::End : TUnmapped::KeepKey);
        QCOMPARE(static_cast<int>(notCarried.size()), lost);
        for (std::int32_t i = 0; i < to.Count(); ++i) {
            const TDateTime expected = newKills[i] >= 0 ? c.Now - newKills[i] * Minute : 0.0;
            QCOMPARE(to[i].KillTime, expected);
        }
    }

    // A timer carried into a boss that now has a window takes the window from there.
    void carriedIntoAWindow() {
        TFakeClock c;
        TBossTimers from(c.Clock());
        AppendBoss(from, "Wyrm", 8, 0);
        from.RestartTimerAt(0, c.Now - 9 * Hour);
        TBossTimers to(c.Clock());
        AppendBoss(to, "Wyrm", 8, 4);
        QVERIFY(CarryTimers(from, to).empty());
        QCOMPARE(to[0].FirstTime, c.Now - 1 * Hour);  // the window opened an hour ago
        QVERIFY(WindowOpen(to[0], c.Now));
    }
};

QTEST_APPLESS_MAIN(TstRespawnWindow)
#include "tst_respawnwindow.moc"
