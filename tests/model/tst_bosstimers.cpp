// The timer list: restart, the roll-forward of passed appearances, the choice of the
// nearest two, the alarm window, and the local time text. Runs with TZ=Europe/Berlin.
#include <QStringList>
#include <QTest>
#include <cmath>
#include <ctime>

#include "BossTimers.h"
#include "FakeClock.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

constexpr double Stopped = -1;

}  // namespace

class TstBossTimers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tzset(); }

    void appendStartsStopped() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        QCOMPARE(timers.Append("Ogre", -3, 7, 600), 0);
        QCOMPARE(timers.Append("Wyrm", 1, 2, 43200), 1);
        QCOMPARE(timers.Count(), 2);
        const TBossResp& r = timers[0];
        QCOMPARE(r.Name, std::string("Ogre"));
        QCOMPARE(r.X, -3);
        QCOMPARE(r.Y, 7);
        QCOMPARE(r.DeltaTime, 600 / SecondsPerDay);
        QCOMPARE(r.FirstTime, 0.0);
        QCOMPARE(r.SecondTime, 0.0);
    }

    void restartFromNow() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Ogre", 0, 0, 600);
        const TDateTime t0 = c.Now;
        timers.RestartTimer(0);
        QCOMPARE(timers[0].FirstTime, t0 + 600 * Second);
        QCOMPARE(timers[0].SecondTime, timers[0].FirstTime + 600 * Second + AlarmLead);
        // Pressing OK again restarts from the new moment, whatever the state.
        c.AdvanceSeconds(42);
        timers.RestartTimer(0);
        QCOMPARE(timers[0].FirstTime, c.Now + 600 * Second);
    }

    // Each timer is given as its period and the second (relative to the check) at which it
    // was restarted, or Stopped; the check runs AdvanceTimers at second 0.
    void nearestTwo_data() {
        QTest::addColumn<QList<double>>("periods");
        QTest::addColumn<QList<double>>("restartedAt");
        QTest::addColumn<int>("nearest");
        QTest::addColumn<int>("second");

        QTest::newRow("none started")
            << QList<double>{600, 60} << QList<double>{Stopped, Stopped} << -1 << -1;
        QTest::newRow("empty list") << QList<double>{} << QList<double>{} << -1 << -1;
        QTest::newRow("one running")
            << QList<double>{600, 60} << QList<double>{Stopped, 0} << 1 << -1;
        QTest::newRow("ascending") << QList<double>{100, 200} << QList<double>{0, 0} << 0 << 1;
        QTest::newRow("descending") << QList<double>{200, 100} << QList<double>{0, 0} << 1 << 0;
        QTest::newRow("tie is not taken as second")
            << QList<double>{100, 100} << QList<double>{0, 0} << 0 << -1;
        QTest::newRow("tie, then a later one")
            << QList<double>{100, 100, 200} << QList<double>{0, 0, 0} << 0 << 2;
        QTest::newRow("tie with nearest replaces second")
            << QList<double>{100, 200, 100} << QList<double>{0, 0, 0} << 0 << 2;
        QTest::newRow("new nearest pushes old nearest to second")
            << QList<double>{200, 300, 100} << QList<double>{0, 0, 0} << 2 << 0;
        QTest::newRow("three descending")
            << QList<double>{300, 200, 100} << QList<double>{0, 0, 0} << 2 << 1;
        // Nearest and second share a time: a new nearest leaves second where it is.
        QTest::newRow("new nearest over a tied pair")
            << QList<double>{100, 200, 100, 50} << QList<double>{0, 0, 0, 0} << 3 << 2;
        QTest::newRow("stopped timers are skipped")
            << QList<double>{50, 300, 60, 200} << QList<double>{Stopped, 0, Stopped, 0} << 3 << 1;
        // Restarted 650 s ago with a period of 600 s: rolled to its second appearance, 1270 s
        // after the restart, which is still later than the other timer's 500 s.
        QTest::newRow("passed timer rolls forward")
            << QList<double>{600, 500} << QList<double>{-650, 0} << 1 << 0;
        QTest::newRow("timer still passed after one step is no candidate")
            << QList<double>{60, 500} << QList<double>{-1000, 0} << 1 << -1;
    }

    void nearestTwo() {
        QFETCH(QList<double>, periods);
        QFETCH(QList<double>, restartedAt);
        TFakeClock c;
        const TDateTime base = c.Now;
        TBossTimers timers(c.Clock());
        for (qsizetype i = 0; i < periods.size(); ++i) {
            timers.Append("boss", 0, 0, periods[i]);
            if (restartedAt[i] == Stopped) continue;
            c.Now = base + restartedAt[i] * Second;
            timers.RestartTimer(static_cast<std::int32_t>(i));
        }
        c.Now = base;
        const TNearestPair got = timers.AdvanceTimers();
        QTEST(got.Nearest, "nearest");
        QTEST(got.Second, "second");
        for (std::int32_t i = 0; i < timers.Count(); ++i) {
            if (restartedAt[i] == Stopped) {
                QCOMPARE(timers[i].FirstTime, 0.0);
                QCOMPARE(timers[i].SecondTime, 0.0);
            }
        }
    }

    void rollForwardOneStepPerCall() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Ogre", 0, 0, 60);
        const TDateTime t0 = c.Now;
        timers.RestartTimer(0);
        c.Now = t0 + 1000 * Second;
        timers.AdvanceTimers();
        // One step: the old second appearance, 60 + 60 + 120 s after the restart.
        QCOMPARE(timers[0].FirstTime, t0 + 60 * Second + (60 * Second + AlarmLead));
        const TDateTime afterOne = timers[0].FirstTime;
        timers.AdvanceTimers();
        QCOMPARE(timers[0].FirstTime, afterOne + 60 * Second + AlarmLead);
        QCOMPARE(timers[0].SecondTime, timers[0].FirstTime + 60 * Second + AlarmLead);
    }

    void zeroPeriodSteps2Minutes() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Imp", 0, 0, 0);
        const TDateTime t0 = c.Now;
        timers.RestartTimer(0);
        QCOMPARE(timers[0].FirstTime, t0);
        QCOMPARE(timers.AdvanceTimers(), (TNearestPair{0, -1}));  // exactly now: not passed
        c.AdvanceSeconds(0.1);
        QCOMPARE(timers.AdvanceTimers(), (TNearestPair{0, -1}));
        QCOMPARE(timers[0].FirstTime, t0 + AlarmLead);
        QCOMPARE(timers[0].SecondTime, t0 + AlarmLead + AlarmLead);
        QVERIFY(timers.InAlarmWindow(0));
    }

    void alarmWindowBounds_data() {
        QTest::addColumn<double>("secondsAhead");
        QTest::addColumn<bool>("alarming");
        QTest::newRow("exactly now") << 0.0 << false;
        QTest::newRow("one second ahead") << 1.0 << true;
        QTest::newRow("90 s ahead") << 90.0 << true;
        QTest::newRow("119 s ahead") << 119.0 << true;
        QTest::newRow("exactly 2 minutes ahead") << 120.0 << false;
        QTest::newRow("passed") << -1.0 << false;
        QTest::newRow("far ahead") << 3600.0 << false;
    }

    void alarmWindowBounds() {
        QFETCH(double, secondsAhead);
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Ogre", 0, 0, 3600);
        timers.RestartTimer(0);
        const TDateTime first = timers[0].FirstTime;
        c.Now = first - secondsAhead * Second;
        if (secondsAhead == 120.0) {
            // The closest representable "now" that is not less than 2 minutes before.
            while (first - c.Now < AlarmLead) c.Now = std::nextafter(c.Now, 0.0);
        }
        QTEST(timers.InAlarmWindow(0), "alarming");
    }

    void stoppedTimerNeverAlarms() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Ogre", 0, 0, 0);
        QVERIFY(!timers.InAlarmWindow(0));
    }

    void restartInAlarmEndsIt() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Ogre", 0, 0, 600);
        timers.RestartTimer(0);
        c.AdvanceSeconds(600 - 90);
        QVERIFY(timers.InAlarmWindow(0));
        timers.RestartTimer(0);
        QVERIFY(!timers.InAlarmWindow(0));
    }

    // The period is real time: across a daylight-saving change the next appearance lies
    // exactly one period after the restart, and the text is the local wall time there.
    void periodKeptAcrossDaylightSaving_data() {
        QTest::addColumn<double>("restart");
        QTest::addColumn<QString>("restartText");
        QTest::addColumn<QString>("firstText");
        QTest::addColumn<QString>("secondText");
        // 2025-03-30: clocks go from 02:00 CET to 03:00 CEST (01:00 UTC).
        QTest::newRow("spring forward") << Utc(2025, 3, 30, 0, 30) << QStringLiteral("01:30:00")
                                        << QStringLiteral("03:30:00") << QStringLiteral("04:32:00");
        // 2025-10-26: clocks go from 03:00 CEST back to 02:00 CET (01:00 UTC).
        QTest::newRow("fall back") << Utc(2025, 10, 26, 0, 30) << QStringLiteral("02:30:00")
                                   << QStringLiteral("02:30:00") << QStringLiteral("03:32:00");
    }

    void periodKeptAcrossDaylightSaving() {
        QFETCH(double, restart);
        TFakeClock c;
        c.Now = restart;
        TBossTimers timers(c.Clock());
        timers.Append("Ogre", 0, 0, 3600);
        timers.RestartTimer(0);
        QCOMPARE(std::round((timers[0].FirstTime - restart) * SecondsPerDay), 3600.0);
        QTEST(QString::fromStdString(FormatTimeOfDay(restart)), "restartText");
        QTEST(QString::fromStdString(FormatTimeOfDay(timers[0].FirstTime)), "firstText");
        QTEST(QString::fromStdString(FormatTimeOfDay(timers[0].SecondTime)), "secondText");
    }

    void timeOfDayText_data() {
        QTest::addColumn<double>("moment");
        QTest::addColumn<QString>("text");
        QTest::newRow("never set") << 0.0 << QStringLiteral("00:00:00");
        QTest::newRow("just after local midnight")
            << Utc(2025, 1, 14, 23, 15) << QStringLiteral("00:15:00");
        QTest::newRow("summer afternoon")
            << Utc(2025, 7, 1, 12, 10, 5) << QStringLiteral("14:10:05");
        QTest::newRow("a hair before a whole second")
            << Utc(2025, 7, 1, 12, 10, 0) - 1e-12 << QStringLiteral("14:10:00");
        QTest::newRow("half a second is dropped")
            << Utc(2025, 7, 1, 12, 10, 0) + 0.5 * Second << QStringLiteral("14:10:00");
    }

    void timeOfDayText() {
        QFETCH(double, moment);
        QTEST(QString::fromStdString(FormatTimeOfDay(moment)), "text");
    }

    void nextAlarmWindow() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Ogre", 0, 0, 600);
        timers.Append("Imp", 0, 0, 300);
        timers.Append("Never", 0, 0, 60);
        QVERIFY(std::isinf(timers.MillisecondsToNextAlarmWindow()));
        timers.RestartTimer(0);
        timers.RestartTimer(1);
        QCOMPARE(std::round(timers.MillisecondsToNextAlarmWindow()), 180000.0);
        c.AdvanceSeconds(200);  // Imp's window is open: Ogre's opens next
        QCOMPARE(std::round(timers.MillisecondsToNextAlarmWindow()), 280000.0);
    }

    // Moments that show the same text share a key; the next second does not.
    void timeOfDayKeys() {
        const TDateTime t = Utc(2025, 7, 1, 12, 10, 0);
        QCOMPARE(TimeOfDayKey(t - 1e-12), TimeOfDayKey(t + 0.5 * Second));
        QVERIFY(TimeOfDayKey(t) != TimeOfDayKey(t + Second));
        QVERIFY(TimeOfDayKey(0) != TimeOfDayKey(UnixEpochDays));
        QVERIFY(!TimeOfDayKey(1e300).has_value());
    }

    // Restart at a kill moment: appearances before now are rolled past at once, one exactly
    // at now is still to come. Offsets in seconds from now; each appearance is the period and
    // 2 min after the one before.
    void restartAt_data() {
        QTest::addColumn<double>("period");
        QTest::addColumn<double>("killAgo");
        QTest::addColumn<qint64>("steps");
        QTest::addColumn<double>("firstIn");
        QTest::addColumn<double>("secondIn");
        QTest::newRow("just now") << 600.0 << 0.0 << qint64(0) << 600.0 << 1320.0;
        QTest::newRow("5 min ago, not passed") << 600.0 << 300.0 << qint64(0) << 300.0 << 1020.0;
        QTest::newRow("exactly one period ago") << 600.0 << 600.0 << qint64(0) << 0.0 << 720.0;
        QTest::newRow("one appearance passed") << 600.0 << 601.0 << qint64(1) << 719.0 << 1439.0;
        // 30 min ago with 60 s: appearances at 60, 240, 420, ..., 1680, 1860 s after the kill.
        QTest::newRow("many passed") << 60.0 << 1800.0 << qint64(10) << 60.0 << 240.0;
        QTest::newRow("zero period") << 0.0 << 300.0 << qint64(3) << 60.0 << 180.0;
        // Appearances 3600 + k × 3720 s after the kill: k = 162 is 606240 s after it, 1440 s ahead.
        QTest::newRow("a week ago, hourly")
            << 3600.0 << 7 * 86400.0 << qint64(162) << 1440.0 << 5160.0;
        QTest::newRow("kill in the future") << 600.0 << -60.0 << qint64(0) << 660.0 << 1380.0;
    }

    void restartAt() {
        QFETCH(double, period);
        QFETCH(double, killAgo);
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Ogre", 0, 0, period);
        const TDateTime kill = c.Now - killAgo * Second;
        timers.RestartTimerAt(0, kill);
        const TBossResp& r = timers[0];
        QCOMPARE(r.KillTime, kill);
        QTEST(static_cast<qint64>(r.Steps), "steps");
        const auto in = [&c](TDateTime t) {
            return std::round((t - c.Now) * SecondsPerDay * 1000) / 1000;
        };
        QTEST(in(r.FirstTime), "firstIn");
        QTEST(in(r.SecondTime), "secondIn");
        // The tick finds nothing more to roll and agrees with what the restart shows.
        timers.AdvanceTimers();
        QTEST(static_cast<qint64>(r.Steps), "steps");
        QTEST(in(r.FirstTime), "firstIn");
        QTEST(in(r.SecondTime), "secondIn");
    }

    void stopGoesBackToNeverStarted() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Ogre", 0, 0, 60);
        timers.RestartTimerAt(0, c.Now - 1000 * Second);
        timers.StopTimer(0);
        const TBossResp& r = timers[0];
        QCOMPARE(r.KillTime, 0.0);
        QCOMPARE(r.Steps, std::int64_t(0));
        QCOMPARE(r.FirstTime, 0.0);
        QCOMPARE(r.SecondTime, 0.0);
        QCOMPARE(timers.AdvanceTimers(), (TNearestPair{-1, -1}));
        QVERIFY(!timers.InAlarmWindow(0));
        timers.SetKillTime(0, c.Now);
        QCOMPARE(timers[0].FirstTime, c.Now + 60 * Second);
        timers.SetKillTime(0, 0);
        QCOMPARE(timers[0].FirstTime, 0.0);
    }

    // Most of a year of ticks on a timer that passes an appearance every few minutes: every
    // appearance is where kill + period + k (period + 2 min) puts it, to within a
    // microsecond; for the first day it matches what adding step by step showed before, to
    // the millisecond (the sums drift: with 2-minute steps by 1.2 ms in a week).
    void exactAcrossManySteps_data() {
        QTest::addColumn<double>("period");
        QTest::newRow("0 s") << 0.0;
        QTest::newRow("90.5 s") << 90.5;
        QTest::newRow("1234.567 s") << 1234.567;
        QTest::newRow("86399 s") << 86399.0;
    }

    void exactAcrossManySteps() {
        QFETCH(double, period);
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Ogre", 0, 0, period);
        const TDateTime kill = c.Now;
        timers.RestartTimer(0);
        const TBossResp& r = timers[0];
        TDateTime summedFirst = r.FirstTime;
        TDateTime summedSecond = r.SecondTime;
        long double worst = 0;
        long double worstSummed = 0;
        for (std::int64_t k = 1; k <= 200000 && r.FirstTime < kill + 365; ++k) {
            c.Now = r.FirstTime + 1e-9;  // just past the appearance: the tick rolls once
            timers.AdvanceTimers();
            QCOMPARE(r.Steps, k);
            summedFirst = summedSecond;
            summedSecond = summedFirst + r.DeltaTime + AlarmLead;
            const long double exact =
                static_cast<long double>(kill) + r.DeltaTime +
                static_cast<long double>(k) * (static_cast<long double>(r.DeltaTime) + AlarmLead);
            worst = std::max(worst, std::fabs(r.FirstTime - exact));
            if (r.FirstTime < kill + 1)
                worstSummed = std::max(
                    worstSummed, std::fabs(static_cast<long double>(r.FirstTime) - summedFirst));
        }
        QVERIFY2(worst * SecondsPerDay * 1e6 <= 1.0,
                 qPrintable(QString::number(static_cast<double>(worst * SecondsPerDay * 1e6))));
        QVERIFY2(worstSummed * SecondsPerDay * 1000 < 1.0,
                 qPrintable(QString::number(static_cast<double>(worstSummed * SecondsPerDay))));
    }

    void bossKeys() {
        TBossTimers timers;
        const auto add = [&](const char* page, const char* name) {
            TBossResp r;
            r.Page = page;
            r.Name = name;
            return timers.Append(std::move(r));
        };
        add("Forest", "Orc");
        add("Forest", "Wolf");
        add("Forest", "Orc");
        add("Cave", "Orc");
        add("Forest", "Orc");
        add("Forest ", "Orc");
        const TBossKey expected[] = {{"Forest", "Orc", 0}, {"Forest", "Wolf", 0},
                                     {"Forest", "Orc", 1}, {"Cave", "Orc", 0},
                                     {"Forest", "Orc", 2}, {"Forest ", "Orc", 0}};
        for (std::int32_t i = 0; i < timers.Count(); ++i) {
            QVERIFY(timers.KeyOf(i) == expected[i]);
            QCOMPARE(timers.Find(expected[i]), i);
        }
        QCOMPARE(timers.Find({"Forest", "Orc", 3}), -1);
        QCOMPARE(timers.Find({"forest", "Orc", 0}), -1);
        QCOMPARE(timers.Find({"Forest", "Orc", -1}), -1);
    }

    // The kill moment from a wall time typed in: the latest such moment not later than now.
    // Runs in Europe/Berlin.
    void latestLocalTimeOfDay_data() {
        QTest::addColumn<double>("now");
        QTest::addColumn<QString>("time");
        QTest::addColumn<double>("expected");           // -1: none
        const TDateTime noon = Utc(2025, 7, 1, 10, 0);  // 12:00 CEST
        QTest::newRow("earlier today")
            << noon << QStringLiteral("11:30:15") << Utc(2025, 7, 1, 9, 30, 15);
        QTest::newRow("exactly now") << noon << QStringLiteral("12:00:00") << noon;
        QTest::newRow("a second later is yesterday")
            << noon << QStringLiteral("12:00:01") << Utc(2025, 6, 30, 10, 0, 1);
        QTest::newRow("across midnight")
            << Utc(2025, 1, 14, 23, 5) << QStringLiteral("23:55:00") << Utc(2025, 1, 14, 22, 55);
        QTest::newRow("just before midnight, not yet")
            << Utc(2025, 1, 14, 22, 50) << QStringLiteral("23:55:00") << Utc(2025, 1, 13, 22, 55);
        // 2025-03-30 02:00 CET -> 03:00 CEST; now 04:00 CEST.
        const TDateTime spring = Utc(2025, 3, 30, 2, 0);
        QTest::newRow("spring: before the change")
            << spring << QStringLiteral("01:30:00") << Utc(2025, 3, 30, 0, 30);
        QTest::newRow("spring: after the change")
            << spring << QStringLiteral("03:30:00") << Utc(2025, 3, 30, 1, 30);
        QTest::newRow("spring: skipped time is yesterday's")
            << spring << QStringLiteral("02:30:00") << Utc(2025, 3, 29, 1, 30);
        // 2025-10-26 03:00 CEST -> 02:00 CET; 02:30 happens twice.
        QTest::newRow("fall: twice, both passed, the later")
            << Utc(2025, 10, 26, 3, 0) << QStringLiteral("02:30:00") << Utc(2025, 10, 26, 1, 30);
        QTest::newRow("fall: twice, only the first passed")
            << Utc(2025, 10, 26, 1, 0) << QStringLiteral("02:30:00") << Utc(2025, 10, 26, 0, 30);
        QTest::newRow("fall: period keeps its real length")
            << Utc(2025, 10, 26, 3, 0) << QStringLiteral("01:30:00") << Utc(2025, 10, 25, 23, 30);
        QTest::newRow("out of range") << noon << QStringLiteral("24:00:00") << -1.0;
    }

    void latestLocalTimeOfDay() {
        QFETCH(double, now);
        QFETCH(QString, time);
        QFETCH(double, expected);
        const QStringList parts = time.split(QLatin1Char(':'));
        const std::optional<TDateTime> got =
            LatestLocalTimeOfDay(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), now);
        if (expected < 0) {
            QVERIFY(!got.has_value());
            return;
        }
        QVERIFY(got.has_value());
        QCOMPARE(std::round((*got - expected) * SecondsPerDay), 0.0);
        QCOMPARE(QString::fromStdString(FormatTimeOfDay(*got)), time);
    }

    void systemClockIsAbsolute() {
        const TDateTime now = SystemNow();
        const double unixSeconds = (now - UnixEpochDays) * SecondsPerDay;
        QVERIFY(std::abs(unixSeconds - static_cast<double>(std::time(nullptr))) < 2.0);
    }
};

QTEST_APPLESS_MAIN(TstBossTimers)
#include "tst_bosstimers.moc"
