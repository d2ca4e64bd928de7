// The texts the board gives away: the copied board (order, ties, stopped timers, names that
// would break a line), the time left and date of a row's tooltip, the alert texts, and which
// timers an alarm step reports as newcomers. Runs with TZ=Europe/Berlin.
#include <QTest>
#include <ctime>

#include "BoardText.h"
#include "FakeClock.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// Decodes the text as UTF-8, so the Cyrillic results compare with QStringLiteral and a failed
// QCOMPARE prints them readably.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Holds only a pointer to the name, so the caller's string must live until Board has copied it
// into the TBossResp.
struct Boss {
    const char* name;
    double firstSeconds;  // from now; 0 = stopped
};

// Each boss with a period of 600 s, started so that its next appearance is the given seconds
// from now.
TBossRespArray Board(TDateTime now, std::initializer_list<Boss> bosses) {
    TBossRespArray items;
    for (const Boss& b : bosses) {
        TBossResp r;
        r.Name = b.name;
        r.DeltaTime = 600 * Second;
        // The exact value 0 means stopped: both times then stay as TBossResp initializes them. It
        // follows that a boss appearing exactly at now can't be written with this helper.
        if (b.firstSeconds != 0) {
            r.FirstTime = now + b.firstSeconds * Second;
            // The second appearance is one period plus the alarm lead after the first, here 600 +
            // 120 = 720 s. That is why the two times of each expected line lie 12 minutes apart.
            r.SecondTime = r.FirstTime + r.DeltaTime + AlarmLead;
        }
        items.push_back(r);
    }
    return items;
}

}  // namespace

// Qt Test runs each private slot as a test, initTestCase before the others. A slot ending in _data
// fills the rows for the slot of the same name without the suffix, which then runs once per row.
class TstBoardText : public QObject {
    Q_OBJECT
private slots:
    // Loads TZ into the C library before a test formats a local time; the expected texts are
    // Berlin wall times and fail under another zone.
    void initTestCase() { tzset(); }

    // The names and firstSeconds lists run in parallel, and boardText indexes both by the position
    // of the name, so they need the same length in every row.
    void boardText_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<double>>("firstSeconds");
        QTest::addColumn<QStringList>("expected");  // "first second name (page)" per line

        // now = 46000.5 is 13:00:00 in Berlin on 09.12.2025.
        QTest::newRow("none running") << QStringList{QStringLiteral("Orc"), QStringLiteral("Hag")}
                                      << QList<double>{0, 0} << QStringList{};
        QTest::newRow("empty board") << QStringList{} << QList<double>{} << QStringList{};
        // The page is the boss's index on the board, so it shows where a sorted line came from:
        // Wyrm, added third, comes out first but keeps P2.
        QTest::newRow("sorted by next appearance, stopped left out")
            << QStringList{QStringLiteral("Orc"), QStringLiteral("Hag"), QStringLiteral("Wyrm")}
            << QList<double>{120, 0, 60}
            << QStringList{QStringLiteral("13:01:00  13:13:00  Wyrm (P2)"),
                           QStringLiteral("13:02:00  13:14:00  Orc (P0)")};
        // B stands before A on the board, so a sort that broke ties by name would fail here.
        QTest::newRow("ties keep board order")
            << QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}
            << QList<double>{30, 30, 10}
            << QStringList{QStringLiteral("13:00:10  13:12:10  C (P2)"),
                           QStringLiteral("13:00:30  13:12:30  B (P0)"),
                           QStringLiteral("13:00:30  13:12:30  A (P1)")};
        // A \r\n pair gives one space, not two. A break at the end of the name also becomes a
        // space and isn't trimmed, hence the two spaces between End and its page. U+2028 and
        // U+0085 count as line breaks too.
        QTest::newRow("tabs and line breaks become one space")
            << QStringList{QStringLiteral("Orc\tChief"), QStringLiteral("Two\r\nLines"),
                           QStringLiteral("End\n"), QStringLiteral("Sep\u2028Nel\u0085!")}
            << QList<double>{1, 2, 3, 4}
            << QStringList{QStringLiteral("13:00:01  13:12:01  Orc Chief (P0)"),
                           QStringLiteral("13:00:02  13:12:02  Two Lines (P1)"),
                           QStringLiteral("13:00:03  13:12:03  End  (P2)"),
                           QStringLiteral("13:00:04  13:12:04  Sep Nel ! (P3)")};
        QTest::newRow("markup stays as typed")
            << QStringList{QStringLiteral("<b>Orc</b> & Co")} << QList<double>{5}
            << QStringList{QStringLiteral("13:00:05  13:12:05  <b>Orc</b> & Co (P0)")};
    }
    void boardText() {
        QFETCH(QStringList, names);
        QFETCH(QList<double>, firstSeconds);
        QFETCH(QStringList, expected);
        const TDateTime now = 46000.5;
        TBossRespArray items;
        for (int i = 0; i < names.size(); ++i) {
            const std::string name = names[i].toStdString();
            // Board takes a braced list whose length is fixed in the source, so a row of varying
            // length is built one boss at a time.
            items.push_back(Board(now, {{name.c_str(), firstSeconds[i]}})[0]);
            items.back().Page = "P" + std::to_string(i);
        }
        QCOMPARE(q(BoardText(items)), expected.join(QLatin1Char('\n')));
    }

    void pageWithLineBreakAndMissingPage() {
        const TDateTime now = 46000.5;
        TBossRespArray items = Board(now, {{"Orc", 1}, {"Hag", 2}});
        items[0].Page = "Le\nft";
        QCOMPARE(q(BoardText(items)),
                 QStringLiteral("13:00:01  13:12:01  Orc (Le ft)\n13:00:02  13:12:02  Hag ()"));
    }

    void timeLeftAndDate_data() {
        // What counts is the whole second shown: 0.7 + 0.2 stays in the same second and gives no
        // text, while 0.7 + 0.5 reaches the next one and gives 0:00:01.
        QTest::addColumn<double>("seconds");  // from now, at a now 0.7 s into its second
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("date");
        QTest::newRow("not set") << 0.0 << QString() << QString();
        QTest::newRow("passed") << -5.0 << QString() << QString();
        QTest::newRow("same second") << 0.2 << QString() << QString();
        QTest::newRow("next second") << 0.5 << QStringLiteral("через 0:00:01") << QString();
        QTest::newRow("hours") << 4325.0 << QStringLiteral("через 1:12:05") << QString();
        // 13:00:00.7 + 11 h = 00:00:00.7 next day.
        QTest::newRow("last second today")
            << 10.0 * 3600 + 59 * 60 + 59 << QStringLiteral("через 10:59:59") << QString();
        QTest::newRow("midnight") << 11.0 * 3600 << QStringLiteral("через 11:00:00")
                                  << QStringLiteral("10.12.2025");
        // Hours aren't carried over into days: 50 h stays 50:00:00, and the date tells the day.
        QTest::newRow("two days") << 50.0 * 3600 << QStringLiteral("через 50:00:00")
                                  << QStringLiteral("11.12.2025");
    }
    void timeLeftAndDate() {
        QFETCH(double, seconds);
        QFETCH(QString, left);
        QFETCH(QString, date);
        const TDateTime now = 46000.5 + 0.7 * Second;
        // A row with 0 seconds passes the unset time 0, not a time equal to now.
        const TDateTime t = seconds == 0 ? 0 : now + seconds * Second;
        QCOMPARE(q(TimeLeftText(now, t)), left);
        QCOMPARE(q(DateText(now, t)), date);
    }

    void rowToolTip() {
        const TDateTime now = 46000.5;
        TBossResp r;
        r.Name = "<b>Orc</b>";
        r.X = -3;
        r.Y = 7;
        QCOMPARE(q(RowToolTipText(r, "Лес", now)),
                 QStringLiteral("<b>Orc</b>\nСтраница: Лес\nx -3, y 7"));
        r.FirstTime = now + 4325 * Second;
        QCOMPARE(q(RowToolTipText(r, "Лес", now)),
                 QStringLiteral("<b>Orc</b>\nСтраница: Лес\nx -3, y 7\n14:12:05, через 1:12:05"));
        // Exactly one day later the wall time reads 13:00:00 again, so only the added date tells
        // it from today.
        r.FirstTime = now + 86400 * Second;
        QCOMPARE(q(RowToolTipText(r, "Лес", now)),
                 QStringLiteral(
                     "<b>Orc</b>\nСтраница: Лес\nx -3, y 7\n13:00:00, через 24:00:00, 10.12.2025"));
    }

    void alertTexts() {
        const TDateTime now = 46000.5;
        // 100 s ahead is announced as 2 minutes, not cut down to 1, while the body gives the exact
        // time, 13:01:40.
        TBossResp r = Board(now, {{"Orc\nChief", 100}})[0];
        QCOMPARE(q(AlertTitle(r)), QStringLiteral("Orc Chief через 2 мин"));
        QCOMPARE(q(AlertBody(r, "<i>Лес</i>")), QStringLiteral("<i>Лес</i>: 13:01:40"));
    }

    void nearestText() {
        TFakeClock c;
        TBossTimers timers(c.Clock());
        timers.Append("Orc", 0, 0, 600);
        timers.Append("Hag", 0, 0, 60);
        QCOMPARE(q(NearestText(timers, timers.AdvanceTimers())), QString());
        timers.RestartTimer(0);
        QCOMPARE(q(NearestText(timers, timers.AdvanceTimers())), QStringLiteral("Orc  13:10:00"));
        // Hag's 60 s end before Orc's 600 s, so it takes the first line although it was added and
        // started later.
        timers.RestartTimer(1);
        QCOMPARE(q(NearestText(timers, timers.AdvanceTimers())),
                 QStringLiteral("Hag  13:01:00\nOrc  13:10:00"));
    }

    // Newcomers are the timers alarming now that were not alarming at the step before.
    void newcomers() {
        struct Switches : IAlarmSwitches {
            bool SoundChecked() const override { return false; }
            bool LampChecked() const override { return false; }
        } switches;
        // One object stands in for both player and lamp, since only the alarm state is examined
        // here.
        struct Null : IAlarmPlayer, IAlarmLamp {
            void SetPosition(std::int64_t) override {}
            std::int64_t Position() override { return 0; }
            void Play() override {}
            void Stop() override {}
            void ShowLamp() override {}
            void ClearLamp() override {}
            void Repaint() override {}
        } null;
        TFakeClock c;
        TBossTimers timers(c.Clock());
        for (double period : {200.0, 180.0, 300.0}) timers.Append("B", 0, 0, period);
        for (int i = 0; i < 3; ++i) timers.RestartTimer(i);
        TAlarmState state;
        // The order matters: passed appearances are rolled forward first, then AlarmStep updates
        // the state, and only then are the newcomers read from it.
        const auto step = [&] {
            timers.AdvanceTimers();
            AlarmStep(state, timers, switches, null, null);
            return AlarmNewcomers(state);
        };
        using V = std::vector<std::int32_t>;
        // The timers are 200, 180 and 300 s ahead, all outside the 2-minute window.
        QCOMPARE(step(), V{});
        c.AdvanceSeconds(70);  // 1 is 110 s ahead, 0 is 130 s ahead
        QCOMPARE(step(), V{1});
        c.AdvanceSeconds(20);  // 0 joins
        QCOMPARE(step(), V{0});
        // The clock hasn't moved: 0 and 1 are still alarming but were already so at the step
        // before, so neither is reported again.
        QCOMPARE(step(), V{});
        // 190 s after the start, 0 is 10 s ahead and 1 has rolled on to 480 s, 290 s ahead.
        c.AdvanceSeconds(100);  // 1 appeared and left, 0 alarming still, 2 joins at 110 s
        QCOMPARE(step(), V{2});
    }
};

QTEST_APPLESS_MAIN(TstBoardText)
#include "tst_boardtext.moc"
