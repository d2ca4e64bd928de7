// The timer list: restart, the roll-forward of passed appearances, the choice of the
// nearest two, the alarm window, and the local time text. Runs with TZ=Europe/Berlin.
#include <QTest>
#include <cmath>
#include <ctime>

#include "BossTimers.h"
#include "FakeClock.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

constexpr double Stopped = -1;

// The day count of a UTC moment.
TDateTime utc(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return UnixEpochDays + static_cast<double>(timegm(&tm)) / SecondsPerDay;
}

}  // namespace

class TstBossTimers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tzset(); }

    void appendStartsStopped() {
        FakeClock c;
        TBossTimers timers(c.clock());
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
        FakeClock c;
        TBossTimers timers(c.clock());
        timers.Append("Ogre", 0, 0, 600);
        const TDateTime t0 = c.now;
        timers.RestartTimer(0);
        QCOMPARE(timers[0].FirstTime, t0 + 600 * Second);
        QCOMPARE(timers[0].SecondTime, timers[0].FirstTime + 600 * Second + AlarmLead);
        // Pressing OK again restarts from the new moment, whatever the state.
        c.advanceSeconds(42);
        timers.RestartTimer(0);
        QCOMPARE(timers[0].FirstTime, c.now + 600 * Second);
    }

    // Each timer is given as its period and the second (relative to the check) at which it
    // was restarted, or Stopped; the check runs AdvanceTimers at second 0.
    void nearestTwo_data() {
        QTest::addColumn<QList<double>>("periods");
        QTest::addColumn<QList<double>>("restartedAt");
        QTest::addColumn<int>("nearest");
        QTest::addColumn<int>("second");

        QTest::newRow("none started") << QList<double>{600, 60} << QList<double>{Stopped, Stopped}
                                      << -1 << -1;
        QTest::newRow("empty list") << QList<double>{} << QList<double>{} << -1 << -1;
        QTest::newRow("one running") << QList<double>{600, 60} << QList<double>{Stopped, 0} << 1
                                     << -1;
        QTest::newRow("ascending") << QList<double>{100, 200} << QList<double>{0, 0} << 0 << 1;
        QTest::newRow("descending") << QList<double>{200, 100} << QList<double>{0, 0} << 1 << 0;
        QTest::newRow("tie is not taken as second")
            << QList<double>{100, 100} << QList<double>{0, 0} << 0 << -1;
        QTest::newRow("tie, then a later one") << QList<double>{100, 100, 200}
                                               << QList<double>{0, 0, 0} << 0 << 2;
        QTest::newRow("tie with nearest replaces second")
            << QList<double>{100, 200, 100} << QList<double>{0, 0, 0} << 0 << 2;
        QTest::newRow("new nearest pushes old nearest to second")
            << QList<double>{200, 300, 100} << QList<double>{0, 0, 0} << 2 << 0;
        QTest::newRow("three descending") << QList<double>{300, 200, 100}
                                          << QList<double>{0, 0, 0} << 2 << 1;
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
        FakeClock c;
        const TDateTime base = c.now;
        TBossTimers timers(c.clock());
        for (qsizetype i = 0; i < periods.size(); ++i) {
            timers.Append("boss", 0, 0, periods[i]);
            if (restartedAt[i] == Stopped) continue;
            c.now = base + restartedAt[i] * Second;
            timers.RestartTimer(static_cast<std::int32_t>(i));
        }
        c.now = base;
        const NearestPair got = timers.AdvanceTimers();
        QTEST(got.nearest, "nearest");
        QTEST(got.second, "second");
        for (std::int32_t i = 0; i < timers.Count(); ++i) {
            if (restartedAt[i] == Stopped) {
                QCOMPARE(timers[i].FirstTime, 0.0);
                QCOMPARE(timers[i].SecondTime, 0.0);
            }
        }
    }

    void rollForwardOneStepPerCall() {
        FakeClock c;
        TBossTimers timers(c.clock());
        timers.Append("Ogre", 0, 0, 60);
        const TDateTime t0 = c.now;
        timers.RestartTimer(0);
        c.now = t0 + 1000 * Second;
        timers.AdvanceTimers();
        // One step: the old second appearance, 60 + 60 + 120 s after the restart.
        QCOMPARE(timers[0].FirstTime, t0 + 60 * Second + (60 * Second + AlarmLead));
        const TDateTime afterOne = timers[0].FirstTime;
        timers.AdvanceTimers();
        QCOMPARE(timers[0].FirstTime, afterOne + 60 * Second + AlarmLead);
        QCOMPARE(timers[0].SecondTime, timers[0].FirstTime + 60 * Second + AlarmLead);
    }

    void zeroPeriodSteps2Minutes() {
        FakeClock c;
        TBossTimers timers(c.clock());
        timers.Append("Imp", 0, 0, 0);
        const TDateTime t0 = c.now;
        timers.RestartTimer(0);
        QCOMPARE(timers[0].FirstTime, t0);
        QCOMPARE(timers.AdvanceTimers(), (NearestPair{0, -1}));  // exactly now: not passed
        c.advanceSeconds(0.1);
        QCOMPARE(timers.AdvanceTimers(), (NearestPair{0, -1}));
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
        FakeClock c;
        TBossTimers timers(c.clock());
        timers.Append("Ogre", 0, 0, 3600);
        timers.RestartTimer(0);
        const TDateTime first = timers[0].FirstTime;
        c.now = first - secondsAhead * Second;
        if (secondsAhead == 120.0) {
            // The closest representable "now" that is not less than 2 minutes before.
            while (first - c.now < AlarmLead) c.now = std::nextafter(c.now, 0.0);
        }
        QTEST(timers.InAlarmWindow(0), "alarming");
    }

    void stoppedTimerNeverAlarms() {
        FakeClock c;
        TBossTimers timers(c.clock());
        timers.Append("Ogre", 0, 0, 0);
        QVERIFY(!timers.InAlarmWindow(0));
    }

    void restartInAlarmEndsIt() {
        FakeClock c;
        TBossTimers timers(c.clock());
        timers.Append("Ogre", 0, 0, 600);
        timers.RestartTimer(0);
        c.advanceSeconds(600 - 90);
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
        QTest::newRow("spring forward") << utc(2025, 3, 30, 0, 30) << QStringLiteral("01:30:00")
                                        << QStringLiteral("03:30:00")
                                        << QStringLiteral("04:32:00");
        // 2025-10-26: clocks go from 03:00 CEST back to 02:00 CET (01:00 UTC).
        QTest::newRow("fall back") << utc(2025, 10, 26, 0, 30) << QStringLiteral("02:30:00")
                                   << QStringLiteral("02:30:00") << QStringLiteral("03:32:00");
    }

    void periodKeptAcrossDaylightSaving() {
        QFETCH(double, restart);
        FakeClock c;
        c.now = restart;
        TBossTimers timers(c.clock());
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
            << utc(2025, 1, 14, 23, 15) << QStringLiteral("00:15:00");
        QTest::newRow("summer afternoon") << utc(2025, 7, 1, 12, 10, 5)
                                          << QStringLiteral("14:10:05");
        QTest::newRow("a hair before a whole second")
            << utc(2025, 7, 1, 12, 10, 0) - 1e-12 << QStringLiteral("14:10:00");
        QTest::newRow("half a second is dropped")
            << utc(2025, 7, 1, 12, 10, 0) + 0.5 * Second << QStringLiteral("14:10:00");
    }

    void timeOfDayText() {
        QFETCH(double, moment);
        QTEST(QString::fromStdString(FormatTimeOfDay(moment)), "text");
    }

    void nextAlarmWindow() {
        FakeClock c;
        TBossTimers timers(c.clock());
        timers.Append("Ogre", 0, 0, 600);
        timers.Append("Imp", 0, 0, 300);
        timers.Append("Never", 0, 0, 60);
        QVERIFY(std::isinf(timers.MillisecondsToNextAlarmWindow()));
        timers.RestartTimer(0);
        timers.RestartTimer(1);
        QCOMPARE(std::round(timers.MillisecondsToNextAlarmWindow()), 180000.0);
        c.advanceSeconds(200);  // Imp's window is open: Ogre's opens next
        QCOMPARE(std::round(timers.MillisecondsToNextAlarmWindow()), 280000.0);
    }

    // Moments that show the same text share a key; the next second does not.
    void timeOfDayKeys() {
        const TDateTime t = utc(2025, 7, 1, 12, 10, 0);
        QCOMPARE(TimeOfDayKey(t - 1e-12), TimeOfDayKey(t + 0.5 * Second));
        QVERIFY(TimeOfDayKey(t) != TimeOfDayKey(t + Second));
        QVERIFY(TimeOfDayKey(0) != TimeOfDayKey(UnixEpochDays));
        QVERIFY(!TimeOfDayKey(1e300).has_value());
    }

    void systemClockIsAbsolute() {
        const TDateTime now = SystemNow();
        const double unixSeconds = (now - UnixEpochDays) * SecondsPerDay;
        QVERIFY(std::abs(unixSeconds - static_cast<double>(std::time(nullptr))) < 2.0);
    }
};

QTEST_APPLESS_MAIN(TstBossTimers)
#include "tst_bosstimers.moc"
