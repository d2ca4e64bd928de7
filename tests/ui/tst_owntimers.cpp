// The timers the player owns, on the real window offscreen: the row menu opened every way a
// user opens it and each of its entries, "Убит в…" across midnight and daylight-saving
// changes, undo and redo (passing by a clanmate's later change), and the timers remembered
// across a restart of the window: written at most once a second and at close, with a damaged
// state file, and with a save that fails. Runs in Europe/Berlin.
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolTip>
#include <cmath>

#include "FileWrites.h"
#include "KillTimeDialog.h"
#include "TimerUi.h"
#include "WindowFiles.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

constexpr double Off = 1e9;  // a stopped timer in the tables

const QStringList RowEntries = {
    QStringLiteral("Убит 1 мин назад"),  QStringLiteral("Убит 2 мин назад"),
    QStringLiteral("Убит 5 мин назад"),  QStringLiteral("Убит 10 мин назад"),
    QStringLiteral("Убит 15 мин назад"), QStringLiteral("Убит 30 мин назад"),
    QStringLiteral("Убит в…"),           QStringLiteral("Остановить"),
    QStringLiteral("Отменить"),          QStringLiteral("Повторить")};

// Seconds from `from` to t, to the millisecond.
double SecondsFrom(TDateTime from, TDateTime t) {
    return std::round((t - from) * SecondsPerDay * 1000) / 1000;
}

TKillTimeDialog* OpenDialog(TForm1& form) {
    return form.findChild<TKillTimeDialog*>(QStringLiteral("KillTimeDialog"));
}

}  // namespace

class TstOwnTimers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tzset(); }

    void rowMenuOpens_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("timer");
        QTest::newRow("right-click on the label") << int(TMenuWay::LabelClick) << 1;
        QTest::newRow("right-click on the grid row") << int(TMenuWay::GridClick) << 2;
        QTest::newRow("right-click on the OK button") << int(TMenuWay::ButtonClick) << 0;
        QTest::newRow("Menu key on the focused OK") << int(TMenuWay::MenuKey) << 1;
        QTest::newRow("Shift+F10 on the focused OK") << int(TMenuWay::ShiftF10) << 2;
    }

    // Each way opens the same menu, for that row's boss: an entry chosen there changes that
    // timer and no other.
    void rowMenuOpens() {
        QFETCH(int, way);
        QFETCH(int, timer);
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        QSignalSpy changed(&form, &TForm1::TimerChangedByUser);
        QMenu* menu = OpenRowMenu(form, timer, static_cast<TMenuWay>(way));
        QVERIFY(menu);
        QCOMPARE(Entries(menu), RowEntries);
        QVERIFY(!MenuAction(menu, QStringLiteral("Остановить"))->isEnabled());  // not running
        QVERIFY(Choose(menu, QStringLiteral("Убит 5 мин назад")));
        for (std::int32_t i = 0; i < form.BossResps.Count(); ++i)
            QCOMPARE(form.BossResps[i].KillTime != 0, i == timer);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<TBossKey>(), form.BossResps.KeyOf(timer));
        QCOMPARE(changed[0][1].toDouble(), form.BossResps[timer].KillTime);
        QVERIFY(fx.Errors.isEmpty());
    }

    // The blank row of an empty page belongs to no boss: it opens no menu.
    void blankGridRowOpensNothing() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        form.pc->setCurrentIndex(1);
        QVERIFY(!OpenRowMenu(form, 3, TMenuWay::GridClick, 1, 0));
    }

    // "Убит N мин назад": the kill lies N minutes back; appearances since then are rolled
    // past, so the row shows what is still to come. The window opens at 13:00:00 (Berlin);
    // each appearance is period + 2 min after the one before.
    void killedMinutesAgo_data() {
        QTest::addColumn<int>("timer");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<double>("killedAgo");
        QTest::addColumn<double>("firstIn");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("1 min, 600 s") << 0 << QStringLiteral("Убит 1 мин назад") << 60.0 << 540.0
                                      << QStringLiteral("13:09:00") << QStringLiteral("13:21:00");
        // 60 s period: appearances 60, 240, 420, ... s after the kill.
        QTest::newRow("2 min, 60 s") << 1 << QStringLiteral("Убит 2 мин назад") << 120.0 << 120.0
                                     << QStringLiteral("13:02:00") << QStringLiteral("13:05:00");
        QTest::newRow("5 min, 600 s") << 0 << QStringLiteral("Убит 5 мин назад") << 300.0 << 300.0
                                      << QStringLiteral("13:05:00") << QStringLiteral("13:17:00");
        QTest::newRow("10 min, 900 s") << 2 << QStringLiteral("Убит 10 мин назад") << 600.0 << 300.0
                                       << QStringLiteral("13:05:00") << QStringLiteral("13:22:00");
        QTest::newRow("15 min, 600 s: one passed")
            << 0 << QStringLiteral("Убит 15 мин назад") << 900.0 << 420.0
            << QStringLiteral("13:07:00") << QStringLiteral("13:19:00");
        QTest::newRow("30 min, 60 s: ten passed")
            << 1 << QStringLiteral("Убит 30 мин назад") << 1800.0 << 60.0
            << QStringLiteral("13:01:00") << QStringLiteral("13:04:00");
        QTest::newRow("30 min, 3600 s")
            << 3 << QStringLiteral("Убит 30 мин назад") << 1800.0 << 1800.0
            << QStringLiteral("13:30:00") << QStringLiteral("14:32:00");
    }

    void killedMinutesAgo() {
        QFETCH(int, timer);
        QFETCH(QString, entry);
        QFETCH(double, killedAgo);
        QFETCH(double, firstIn);
        QFETCH(QString, first);
        QFETCH(QString, second);
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        if (timer == 3) form.pc->setCurrentIndex(2);
        QMenu* menu = OpenRowMenu(form, timer, TMenuWay::LabelClick);
        QVERIFY(menu);
        QVERIFY(Choose(menu, entry));
        const TBossResp& r = form.BossResps[timer];
        QCOMPARE(SecondsFrom(r.KillTime, fx.Now), killedAgo);
        QCOMPARE(SecondsFrom(fx.Now, r.FirstTime), firstIn);
        form.Timer1Timer();
        QCOMPARE(Cell(form, timer, 0), first);
        QCOMPARE(Cell(form, timer, 1), second);
        QCOMPARE(form.Edit1->text(), first);
    }

    // "Убит в…": the field starts at the current time; the dialog shows the next appearance
    // before anything changes; a time later than now is yesterday's.
    void killedAt_data() {
        QTest::addColumn<double>("now");
        QTest::addColumn<int>("timer");
        QTest::addColumn<QTime>("typed");
        QTest::addColumn<double>("kill");
        QTest::addColumn<QString>("startsAt");  // the field's time at first: now, in Berlin
        QTest::addColumn<QString>("preview");
        QTest::newRow("earlier today")
            << Utc(2025, 7, 1, 10, 0) << 0 << QTime(11, 55, 0) << Utc(2025, 7, 1, 9, 55)
            << QStringLiteral("12:00:00")
            << QStringLiteral("Следующее появление: 12:05:00, затем 12:17:00");
        QTest::newRow("across midnight: later than now is yesterday")
            << Utc(2025, 1, 14, 23, 5) << 0 << QTime(23, 58, 0) << Utc(2025, 1, 14, 22, 58)
            << QStringLiteral("00:05:00")
            << QStringLiteral("Следующее появление: 00:08:00, затем 00:20:00");
        QTest::newRow("across midnight: passed appearances rolled")
            << Utc(2025, 1, 14, 23, 5) << 1 << QTime(23, 50, 30) << Utc(2025, 1, 14, 22, 50, 30)
            << QStringLiteral("00:05:00")
            << QStringLiteral("Следующее появление: 00:06:30, затем 00:09:30");
        // 2025-03-30 02:00 CET -> 03:00 CEST; now 03:30 CEST, killed at 01:50 CET.
        QTest::newRow("across the spring change")
            << Utc(2025, 3, 30, 1, 30) << 3 << QTime(1, 50, 0) << Utc(2025, 3, 30, 0, 50)
            << QStringLiteral("03:30:00")
            << QStringLiteral("Следующее появление: 03:50:00, затем 04:52:00");
        // 2025-10-26 03:00 CEST -> 02:00 CET; now 02:10 CET, the second time round; 02:40
        // came once already (CEST).
        QTest::newRow("across the autumn change")
            << Utc(2025, 10, 26, 1, 10) << 3 << QTime(2, 40, 0) << Utc(2025, 10, 26, 0, 40)
            << QStringLiteral("02:10:00")
            << QStringLiteral("Следующее появление: 02:40:00, затем 03:42:00");
    }

    void killedAt() {
        QFETCH(double, now);
        QFETCH(int, timer);
        QFETCH(QTime, typed);
        QFETCH(double, kill);
        QFETCH(QString, startsAt);
        QFETCH(QString, preview);
        TWindowFixture fx;
        fx.Now = now;
        TForm1& form = OpenShown(fx);
        if (timer == 3) form.pc->setCurrentIndex(2);
        QSignalSpy changed(&form, &TForm1::TimerChangedByUser);
        QMenu* menu = OpenRowMenu(form, timer, TMenuWay::ButtonClick);
        QVERIFY(menu);
        QVERIFY(Choose(menu, QStringLiteral("Убит в…")));
        TKillTimeDialog* dialog = OpenDialog(form);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->timeKilled->time().toString(QStringLiteral("HH:mm:ss")), startsAt);
        dialog->timeKilled->setTime(typed);
        QCOMPARE(dialog->lblNextAppearance->text(), preview);
        QCOMPARE(form.BossResps[timer].KillTime, 0.0);  // nothing yet
        QCOMPARE(changed.size(), 0);
        QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(SecondsFrom(kill, form.BossResps[timer].KillTime), 0.0);
        form.Timer1Timer();
        QCOMPARE(QStringLiteral("Следующее появление: %1, затем %2")
                     .arg(Cell(form, timer, 0), Cell(form, timer, 1)),
                 preview);
        QCOMPARE(changed.size(), 1);
        QVERIFY(fx.Errors.isEmpty());
    }

    void killedAtCancelled() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        QSignalSpy changed(&form, &TForm1::TimerChangedByUser);
        QVERIFY(Choose(OpenRowMenu(form, 0, TMenuWay::LabelClick), QStringLiteral("Убит в…")));
        TKillTimeDialog* dialog = OpenDialog(form);
        QVERIFY(dialog);
        dialog->timeKilled->setTime(QTime(1, 2, 3));
        QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QCOMPARE(form.BossResps[0].KillTime, 0.0);
        QCOMPARE(changed.size(), 0);
        QVERIFY(!form.actUndo->isEnabled());
    }

    // "Остановить": back to never started, the row shows 00:00:00 and the alarm ends.
    void stopEndsAnAlarm() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        QVERIFY(
            Choose(OpenRowMenu(form, 0, TMenuWay::LabelClick), QStringLiteral("Убит 5 мин назад")));
        fx.AdvanceSeconds(250);  // 50 s before the appearance
        form.Timer1Timer();
        QVERIFY(form.AlarmState().FAlarmActive);
        QMenu* menu = OpenRowMenu(form, 0, TMenuWay::ButtonClick);
        QVERIFY(MenuAction(menu, QStringLiteral("Остановить"))->isEnabled());
        QVERIFY(Choose(menu, QStringLiteral("Остановить")));
        form.Timer1Timer();
        QCOMPARE(form.BossResps[0].FirstTime, 0.0);
        QCOMPARE(Cell(form, 0, 0), QStringLiteral("00:00:00"));
        QCOMPARE(Cell(form, 0, 1), QStringLiteral("00:00:00"));
        QCOMPARE(form.Edit1->text(), QString());
        QVERIFY(!form.AlarmState().FAlarmActive);
    }

    // Steps: "ok N" (the OK button), "menu N ENTRY" (a row-menu entry), "wait S" (seconds pass,
    // a tick), "key SEQ" (a shortcut pressed in the window), "undo"/"redo" (from the window
    // menu), "room N" (a clanmate kills boss N now, through the clan room). Then each timer's
    // kill as seconds from the start (Off = stopped) and the first time its row shows (the
    // window opens at 13:00:00, Berlin; periods 600, 60, 900 and 3600 s, each next appearance
    // period + 2 min later), how many changes were announced, whether undo and redo are
    // offered, and the note shown when undo or redo passed a change by.
    void undoRedo_data() {
        QTest::addColumn<QByteArrayList>("steps");
        QTest::addColumn<QList<double>>("kills");
        QTest::addColumn<QStringList>("firsts");
        QTest::addColumn<int>("announced");
        QTest::addColumn<bool>("canUndo");
        QTest::addColumn<bool>("canRedo");
        QTest::addColumn<QString>("note");
        using L = QByteArrayList;
        using K = QList<double>;
        const QString none = QStringLiteral("00:00:00");
        const auto f = [&none](const char* a, const char* b, const char* c, const char* d) {
            QStringList out;
            for (const char* t : {a, b, c, d}) out << (t ? QString::fromLatin1(t) : none);
            return out;
        };
        const QStringList allStopped = f(nullptr, nullptr, nullptr, nullptr);
        QTest::newRow("Ctrl+Z undoes an OK") << L{"ok 0", "key Ctrl+Z"} << K{Off, Off, Off, Off}
                                             << allStopped << 2 << false << true << QString();
        QTest::newRow("Ctrl+Shift+Z redoes")
            << L{"ok 0", "key Ctrl+Z", "key Ctrl+Shift+Z"} << K{0, Off, Off, Off}
            << f("13:10:00", nullptr, nullptr, nullptr) << 3 << true << false << QString();
        QTest::newRow("Ctrl+Y redoes")
            << L{"ok 0", "key Ctrl+Z", "key Ctrl+Y"} << K{0, Off, Off, Off}
            << f("13:10:00", nullptr, nullptr, nullptr) << 3 << true << false << QString();
        QTest::newRow("several levels across rows")
            << L{"ok 0",       "wait 10",   "menu 1 Убит 5 мин назад", "wait 10", "ok 0",
                 "key Ctrl+Z", "key Ctrl+Z"}
            << K{0, Off, Off, Off} << f("13:10:00", nullptr, nullptr, nullptr) << 5 << true << true
            << QString();
        // Killed at 12:30:00 with a 60 s period: 12:31:00 and every 3 min, 13:10:00 among them.
        QTest::newRow("undo back to an earlier kill, passed appearances rolled")
            << L{"menu 1 Убит 30 мин назад", "wait 600", "ok 1", "key Ctrl+Z"}
            << K{Off, -1800, Off, Off} << f(nullptr, "13:10:00", nullptr, nullptr) << 3 << true
            << true << QString();
        QTest::newRow("stop undone")
            << L{"ok 2", "wait 5", "menu 2 Остановить", "undo"} << K{Off, Off, 0, Off}
            << f(nullptr, nullptr, "13:15:00", nullptr) << 3 << true << true << QString();
        QTest::newRow("undo and redo from the row menu")
            << L{"ok 0", "menu 0 Отменить", "menu 0 Повторить"} << K{0, Off, Off, Off}
            << f("13:10:00", nullptr, nullptr, nullptr) << 3 << true << false << QString();
        QTest::newRow("a new change drops the redo")
            << L{"ok 0", "ok 1", "key Ctrl+Z", "menu 2 Убит 1 мин назад", "key Ctrl+Y"}
            << K{0, Off, -60, Off} << f("13:10:00", nullptr, "13:14:00", nullptr) << 4 << true
            << false << QString();
        QTest::newRow("nothing to undo") << L{"key Ctrl+Z", "key Ctrl+Y"} << K{Off, Off, Off, Off}
                                         << allStopped << 0 << false << false << QString();
        QTest::newRow("redo everything")
            << L{"ok 0", "ok 3", "undo", "undo", "redo", "redo"} << K{0, Off, Off, 0}
            << f("13:10:00", nullptr, nullptr, "14:00:00") << 6 << true << false << QString();
        // A hundred levels back: 101 OKs a second apart, then 101 presses of Ctrl+Z. The newest
        // hundred are undone, back to the first OK's kill; the last press finds nothing more.
        L hundred;
        for (int i = 0; i < 101; ++i)
            hundred << "ok 0"
                    << "wait 1";
        for (int i = 0; i < 101; ++i) hundred << "key Ctrl+Z";
        QTest::newRow("a hundred levels")
            << hundred << K{0, Off, Off, Off} << f("13:10:00", nullptr, nullptr, nullptr) << 201
            << false << true << QString();
        // A clanmate really kills the boss after this board's mistaken OK: Ctrl+Z leaves the
        // clanmate's kill for the whole room, and says why.
        QTest::newRow("Ctrl+Z passes by a clanmate's later kill")
            << L{"ok 0", "wait 120", "room 0", "key Ctrl+Z"} << K{120, Off, Off, Off}
            << f("13:12:00", nullptr, nullptr, nullptr) << 1 << false << false
            << QStringLiteral("Не отменено: «Орк» (Лес) с тех пор изменён в комнате клана");
        QTest::newRow("and undoes nothing else with that press")
            << L{"ok 1", "wait 10", "ok 0", "wait 120", "room 0", "key Ctrl+Z"}
            << K{130, 0, Off, Off} << f("13:12:10", "13:04:00", nullptr, nullptr) << 2 << true
            << false << QStringLiteral("Не отменено: «Орк»");
        QTest::newRow("the next press undoes the change before")
            << L{"ok 1", "wait 10", "ok 0", "wait 120", "room 0", "key Ctrl+Z", "key Ctrl+Z"}
            << K{130, Off, Off, Off} << f("13:12:10", nullptr, nullptr, nullptr) << 3 << false
            << true << QString();
        QTest::newRow("redo passes by a clanmate's kill since the undo")
            << L{"ok 3", "key Ctrl+Z", "wait 60", "room 3", "key Ctrl+Y"} << K{Off, Off, Off, 60}
            << f(nullptr, nullptr, nullptr, "14:01:00") << 2 << false << false
            << QStringLiteral("Не повторено: «Дракон» (Горы) с тех пор изменён в комнате клана");
        QTest::newRow("a clanmate's kill of another boss changes nothing")
            << L{"ok 0", "wait 60", "room 1", "key Ctrl+Z"} << K{Off, 60, Off, Off}
            << f(nullptr, "13:02:00", nullptr, nullptr) << 2 << false << true << QString();
    }

    void undoRedo() {
        QFETCH(QByteArrayList, steps);
        QFETCH(QList<double>, kills);
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        const TDateTime start = fx.Now;
        QSignalSpy changed(&form, &TForm1::TimerChangedByUser);
        for (const QByteArray& step : steps) {
            const QString s = QString::fromUtf8(step);
            const QString word = s.section(QLatin1Char(' '), 0, 0);
            const QString rest = s.section(QLatin1Char(' '), 1);
            if (word == QLatin1String("ok")) {
                const int i = rest.toInt();
                form.pc->setCurrentIndex(i == 3 ? 2 : 0);
                QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok%1").arg(i)),
                                  Qt::LeftButton);
            } else if (word == QLatin1String("menu")) {
                const int i = rest.section(QLatin1Char(' '), 0, 0).toInt();
                form.pc->setCurrentIndex(i == 3 ? 2 : 0);
                QMenu* menu = OpenRowMenu(form, i, TMenuWay::LabelClick);
                QVERIFY(menu);
                QVERIFY2(Choose(menu, rest.section(QLatin1Char(' '), 1)), qPrintable(s));
            } else if (word == QLatin1String("wait")) {
                fx.AdvanceSeconds(rest.toDouble());
                form.Timer1Timer();
            } else if (word == QLatin1String("key")) {
                QTest::keySequence(&form, QKeySequence::fromString(rest));
            } else if (word == QLatin1String("undo")) {
                form.actUndo->trigger();
            } else if (word == QLatin1String("redo")) {
                form.actRedo->trigger();
            } else if (word == QLatin1String("room")) {
                form.OwnTimers->ChangeFromOutside(form.BossResps.KeyOf(rest.toInt()), fx.Now);
            }
        }
        form.Timer1Timer();
        QFETCH(QStringList, firsts);
        for (std::int32_t i = 0; i < form.BossResps.Count(); ++i) {
            const TBossResp& r = form.BossResps[i];
            if (kills[i] == Off)
                QCOMPARE(r.KillTime, 0.0);
            else
                QCOMPARE(std::round(SecondsFrom(start, r.KillTime)), kills[i]);
            QCOMPARE(Cell(form, i, 0), firsts[i]);
        }
        QTEST(static_cast<int>(changed.size()), "announced");
        QTEST(form.actUndo->isEnabled(), "canUndo");
        QTEST(form.actRedo->isEnabled(), "canRedo");
        QFETCH(QString, note);
        if (!note.isEmpty())
            QVERIFY2(QToolTip::isVisible() && QToolTip::text().startsWith(note),
                     qPrintable(QToolTip::text()));
        QVERIFY(fx.Errors.isEmpty());
        QToolTip::hideText();
    }

    // A change from outside (another player's board) is applied and remembered, but is not
    // undoable and not announced as the user's.
    void changeFromOutside() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        form.actRemember->trigger();
        QSignalSpy changed(&form, &TForm1::TimerChangedByUser);
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
        const TDateTime elsewhere = fx.Now - 100 * Second;
        form.OwnTimers->ChangeFromOutside(form.BossResps.KeyOf(1), elsewhere);
        QCOMPARE(form.BossResps[1].KillTime, elsewhere);
        QCOMPARE(changed.size(), 1);
        const QJsonArray saved = form.State().Value(QStringLiteral("timers")).toArray();
        QCOMPARE(saved.size(), 2);
        // Ctrl+Z undoes the user's own OK; the outside change stays.
        QTest::keySequence(&form, QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(form.BossResps[0].KillTime, 0.0);
        QCOMPARE(form.BossResps[1].KillTime, elsewhere);
        QVERIFY(!form.actUndo->isEnabled());
        form.OwnTimers->ChangeFromOutside(form.BossResps.KeyOf(1), 0);
        QCOMPARE(form.BossResps[1].KillTime, 0.0);
        QCOMPARE(changed.size(), 2);
    }

    // Remembered timers are written at most once a second, by the tick: a clan room's burst of
    // changes is one write, not one per change, and what changed within the last second is
    // written at close.
    void rememberedOncePerSecond() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        const QString statePath = fx.Path("bosstimer.state");
        form.actRemember->trigger();
        form.Timer1Timer();  // the first change after a quiet second goes at the next tick
        QVERIFY(QFile::exists(statePath));
        TFileWrites writes(statePath);
        QVERIFY(writes.Ok());
        const auto burst = [&form, &fx](int offset) {
            for (int i = 0; i < 200; ++i)
                form.OwnTimers->ChangeFromOutside(form.BossResps.KeyOf(i % 4),
                                                  fx.Now - (offset + i) * Second);
        };
        // What is on disk is what the board shows.
        const auto onDiskIsTheBoard = [&form, &statePath] {
            const QJsonArray saved = QJsonDocument::fromJson(ReadFile(statePath))
                                         .object()
                                         .value(QStringLiteral("timers"))
                                         .toArray();
            QCOMPARE(saved.size(), form.BossResps.Count());
            for (const QJsonValue& v : saved) {
                const QJsonObject o = v.toObject();
                const std::int32_t index =
                    form.BossResps.Find({o.value(QStringLiteral("page")).toString().toStdString(),
                                         o.value(QStringLiteral("name")).toString().toStdString(),
                                         o.value(QStringLiteral("ordinal")).toInt()});
                QVERIFY(index >= 0);
                QCOMPARE(o.value(QStringLiteral("kill")).toDouble(),
                         form.BossResps[index].KillTime);
            }
        };
        burst(1);
        QCOMPARE(writes.Count(), 0);
        form.Timer1Timer();  // within the second of the last write
        QCOMPARE(writes.Count(), 0);
        fx.AdvanceSeconds(1);
        form.Timer1Timer();
        QCOMPARE(writes.Count(), 1);
        onDiskIsTheBoard();
        burst(1000);
        fx.AdvanceSeconds(0.5);
        form.Timer1Timer();
        QCOMPARE(writes.Count(), 1);
        fx.Close();
        QCOMPARE(writes.Count(), 2);
        TForm1& again = fx.Open();
        for (std::int32_t i = 0; i < 4; ++i)
            QCOMPARE(again.BossResps[i].KillTime, fx.Now - 0.5 * Second - (1196 + i) * Second);
        QVERIFY(fx.Errors.isEmpty());
    }

    // The clan room hears of a change while its index still names its boss, even when saving
    // the state fails and the error box opens: a settings reload under that box renumbers the
    // rows, and must not make the room publish another boss.
    void changeAnnouncedBeforeASaveError() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(TwoPages);
        const QString statePath = fx.Path("bosstimer.state");
        QByteArray reordered = TwoPages;
        reordered.replace(
            R"(<page caption="Лес">)",
            R"(<page caption="Лес"><boss name="Тролль" x="0" y="0" deltatime="300"/>)");
        TForm1Options options;
        PutFilesBeside(options, fx.Path("bosstimer"));
        options.Clock = [&fx] { return fx.Now; };
        TForm1* window = nullptr;
        options.ShowError = [&](const QString& e) {
            fx.Errors << e;
            // What a reload of the edited list while the box is up does: rows renumbered.
            QVERIFY(WriteFile(fx.SettingsPath(), reordered));
            window->ReloadSettings();
        };
        fx.Form = std::make_unique<TForm1>(std::move(options));
        TForm1& form = *fx.Form;
        window = &form;
        form.Timer1->stop();
        form.actRemember->trigger();
        form.Timer1Timer();
        // From here on every save fails: a folder has taken the state file's place.
        QVERIFY(QFile::remove(statePath));
        QVERIFY(QDir().mkdir(statePath));
        QStringList heard;
        connect(&form, &TForm1::TimerChangedByUser, this, [&](const TBossKey& key, TDateTime kill) {
            heard << QString::fromStdString(key.Name) +
                         (kill != 0 ? QStringLiteral(" killed") : QStringLiteral(" idle"));
        });
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
        QCOMPARE(heard, QStringList{QStringLiteral("Орк killed")});
        fx.AdvanceSeconds(1);
        form.Timer1Timer();
        QTRY_COMPARE_WITH_TIMEOUT(fx.Errors.size(), 1, 5000);
        QVERIFY2(fx.Errors[0].contains(statePath), qPrintable(fx.Errors[0]));
        QCOMPARE(form.BossResps[1].Name, std::string("Орк"));
        QCOMPARE(form.BossResps[1].KillTime, fx.Now - Second);
        QCOMPARE(heard.size(), 1);
    }

    // The switch is in the window menu, off by default; with it off nothing is remembered and
    // no state file appears; with it on the running timers come back after a restart, rolled
    // past the appearances missed, and the switch itself is remembered.
    void rememberAcrossRestart_data() {
        QTest::addColumn<bool>("remember");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }

    void rememberAcrossRestart() {
        QFETCH(bool, remember);
        TWindowFixture fx;
        {
            TForm1& form = OpenShown(fx);
            QVERIFY(form.WindowMenu->actions().contains(form.actRemember));
            QCOMPARE(form.actRemember->text(), QStringLiteral("Помнить таймеры"));
            QVERIFY(form.actRemember->isCheckable());
            QVERIFY(!form.actRemember->isChecked());
            if (remember) form.actRemember->trigger();
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
            QVERIFY(Choose(OpenRowMenu(form, 1, TMenuWay::LabelClick),
                           QStringLiteral("Убит 30 мин назад")));
            QVERIFY(Choose(OpenRowMenu(form, 2, TMenuWay::LabelClick),
                           QStringLiteral("Убит 5 мин назад")));
            QVERIFY(
                Choose(OpenRowMenu(form, 2, TMenuWay::LabelClick), QStringLiteral("Остановить")));
            fx.Close();
        }
        const QString statePath = fx.Path("bosstimer.state");
        QCOMPARE(QFile::exists(statePath), remember);
        const TDateTime before = fx.Now;
        fx.AdvanceSeconds(7200);
        TForm1& form = OpenShown(fx);
        QVERIFY2(fx.Errors.isEmpty(), qPrintable(fx.Errors.join(QLatin1Char('\n'))));
        QCOMPARE(form.actRemember->isChecked(), remember);
        form.Timer1Timer();
        if (!remember) {
            for (std::int32_t i = 0; i < form.BossResps.Count(); ++i)
                QCOMPARE(form.BossResps[i].KillTime, 0.0);
            QCOMPARE(form.Edit1->text(), QString());
            return;
        }
        QCOMPARE(form.BossResps[0].KillTime, before);
        QCOMPARE(SecondsFrom(form.BossResps[1].KillTime, before), 1800.0);
        QCOMPARE(form.BossResps[2].KillTime, 0.0);  // stopped before the restart
        QCOMPARE(form.BossResps[3].KillTime, 0.0);
        // Back at 15:00:00. The Orc, 600 s, killed at 13:00:00: 600, 1320, ..., 7080, 7800 s
        // after the kill. The Wolf, 60 s, killed at 12:30:00: 12:31:00 and every 3 min.
        QCOMPARE(SecondsFrom(fx.Now, form.BossResps[0].FirstTime), 600.0);
        QCOMPARE(Cell(form, 0, 0), QStringLiteral("15:10:00"));
        QCOMPARE(Cell(form, 1, 0), QStringLiteral("15:01:00"));

        // Switched off: the timers are forgotten at once.
        form.actRemember->trigger();
        const QJsonObject state = QJsonDocument::fromJson(ReadFile(statePath)).object();
        QCOMPARE(state.value(QStringLiteral("remember")).toBool(true), false);
        QVERIFY(!state.contains(QStringLiteral("timers")));
    }

    // Bosses come back by page caption, name and ordinal: the second "Орк" of "Лес" is found
    // again after the list was reordered; a boss whose page was renamed is not.
    void rememberedByKey() {
        TWindowFixture fx;
        {
            TForm1& form = OpenShown(fx);
            form.actRemember->trigger();
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok2")), Qt::LeftButton);
            form.pc->setCurrentIndex(2);
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok3")), Qt::LeftButton);
            fx.Close();
        }
        QByteArray moved = TwoPages;
        moved.replace(R"(<boss name="Волк" x="0" y="0" deltatime="60"/>)", "");
        moved.replace(R"(caption="Горы")", R"(caption="Горы 2")");
        moved.replace(
            R"(<page caption="Пусто"/>)",
            R"(<page caption="Пусто"><boss name="Волк" x="0" y="0" deltatime="60"/></page>)");
        TForm1& form = OpenShown(fx, moved);
        QVERIFY(fx.Errors.isEmpty());
        QCOMPARE(form.BossResps[1].Name, std::string("Орк"));
        QCOMPARE(form.BossResps[0].KillTime, 0.0);
        QCOMPARE(form.BossResps[1].KillTime, fx.Now);
        QCOMPARE(form.BossResps[2].KillTime, 0.0);
        QCOMPARE(form.BossResps[3].KillTime, 0.0);
    }

    // A state file that cannot be understood, whole or in its "timers" entry: a clear message
    // naming it, every timer stopped, the file kept aside under another name, and the window
    // goes on. A damaged "timers" entry costs the remembered timers only: the window's switches
    // and the clan room's settings stay, on disk too, and the message says exactly that.
    void damagedStateFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("restKept");  // all but "timers" read
        const auto withTimers = [](const QByteArray& timers) {
            return QByteArray(R"({"version":1,"remember":true,"alwaysOnTop":true,)"
                              R"("notifications":false,"clan":{"room":"Рейд","joined":false},)"
                              R"("timers":)") +
                   timers + "}";
        };
        QTest::newRow("not JSON") << QByteArray("{\"remember\":true,\"timers\":[{") << false;
        QTest::newRow("binary") << QByteArray(
                                       "\x7f"
                                       "ELF\x02\x01\x01\x00",
                                       8)
                                << false;
        QTest::newRow("timers not a list") << withTimers(R"("Орк")") << true;
        QTest::newRow("kill not a number")
            << withTimers(R"([{"page":"Лес","name":"Орк","ordinal":0,"kill":"вчера"}])") << true;
        QTest::newRow("kill out of range")
            << withTimers(R"([{"page":"Лес","name":"Орк","ordinal":0,"kill":1e300}])") << true;
        QTest::newRow("negative ordinal")
            << withTimers(R"([{"page":"Лес","name":"Орк","ordinal":-1,"kill":46000}])") << true;
        QTest::newRow("no name") << withTimers(R"([{"page":"Лес","ordinal":0,"kill":46000}])")
                                 << true;
    }

    void damagedStateFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, restKept);
        TWindowFixture fx;
        const QString statePath = fx.Path("bosstimer.state");
        const QJsonObject clan{{QStringLiteral("room"), QStringLiteral("Рейд")},
                               {QStringLiteral("joined"), false}};
        QVERIFY(WriteFile(statePath, bytes));
        {
            TForm1& form = OpenShown(fx);
            QCOMPARE(fx.Errors.size(), 1);
            const QString& message = fx.Errors[0];
            QVERIFY2(message.contains(statePath) &&
                         message.contains(statePath + QStringLiteral(".damaged")) &&
                         message.contains(QStringLiteral("таймеры остановлены")),
                     qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("Потеряно только \"timers\"")) == restKept,
                     qPrintable(message));
            if (restKept) {
                QVERIFY2(message.contains(QStringLiteral("\"alwaysOnTop\"")) &&
                             message.contains(QStringLiteral("\"clan\"")),
                         qPrintable(message));
                QCOMPARE(form.State().Value(QStringLiteral("clan")), QJsonValue(clan));
            }
            QCOMPARE(ReadFile(statePath + QStringLiteral(".damaged")), bytes);
            QCOMPARE(form.pc->count(), 3);
            for (std::int32_t i = 0; i < form.BossResps.Count(); ++i)
                QCOMPARE(form.BossResps[i].KillTime, 0.0);
            QCOMPARE(form.actRemember->isChecked(), restKept);
            QCOMPARE(form.actAlwaysOnTop->isChecked(), restKept);
            // The board works, and a change is remembered afresh when the switch is on.
            QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
            form.Timer1Timer();
            QCOMPARE(Cell(form, 0, 0), QStringLiteral("13:10:00"));
            if (restKept) {
                const QJsonObject state = QJsonDocument::fromJson(ReadFile(statePath)).object();
                QCOMPARE(state.value(QStringLiteral("timers")).toArray().size(), 1);
            }
            QCOMPARE(fx.Errors.size(), 1);
            fx.Close();
        }
        if (!restKept) return;
        const QJsonObject onDisk = QJsonDocument::fromJson(ReadFile(statePath)).object();
        QCOMPARE(onDisk.value(QStringLiteral("clan")), QJsonValue(clan));
        QCOMPARE(onDisk.value(QStringLiteral("alwaysOnTop")), QJsonValue(true));
        QCOMPARE(onDisk.value(QStringLiteral("notifications")), QJsonValue(false));
        TForm1& again = OpenShown(fx);
        QCOMPARE(fx.Errors.size(), 1);
        QVERIFY(again.actRemember->isChecked());
        QVERIFY(again.actAlwaysOnTop->isChecked());
        QVERIFY(!again.actNotifications->isChecked());
        QCOMPARE(again.BossResps[0].KillTime, fx.Now);  // the OK made after the damage
    }
};

QTEST_MAIN(TstOwnTimers)
#include "tst_owntimers.moc"
