// The window's alerts and explanations, offscreen: the notification at the moment a timer
// enters its alarm window (what a real notification daemon, dunst on a private bus, shows and
// receives), a stopped daemon or a missing service or bus that must not hold up the window's
// own tick, the tray icon's state and menu, the window
// switches, the board copy, the row tooltips and elided names, names as plain text, and the
// accessible name and role of every control.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "BoardText.h"
#include "ClanRoom.h"
#include "DesktopNotifier.h"
#include "NotificationDaemon.h"
#include "PrivateBus.h"
#include "TrayIcon.h"
#include "WindowFiles.h"
#include "WindowFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// Two pages; the names are meant to be read as typed. The window opens at 13:00:00 in Berlin
// (fx.Now), where every time below is read.
const QByteArray Board = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="1"/>
  <sound on="0"/>
  <tabs>
    <page caption="R&amp;D &lt;i&gt;Лес&lt;/i&gt;">
      <boss name="&lt;b&gt;Orc&lt;/b&gt;" x="-3" y="7" deltatime="600"/>
      <boss name="A very long boss name that does not fit before the grid" x="1" y="2" deltatime="900"/>
    </page>
    <page caption="Горы">
      <boss name="Ice Troll" x="9" y="10" deltatime="60"/>
      <boss name="Frost Wyrm" x="7" y="8" deltatime="100"/>
      <boss name="Dragon" x="1" y="1" deltatime="3600" window="1800"/>
    </page>
  </tabs>
</settings>
)";
const QString Orc = QStringLiteral("<b>Orc</b>");
const QString LongName = QStringLiteral("A very long boss name that does not fit before the grid");
const QString Forest = QStringLiteral("R&D <i>Лес</i>");

QLabel* rowLabel(TForm1& form, int timer) {
    return form.findChild<QLabel*>(QStringLiteral("label%1").arg(timer));
}
QPushButton* okButton(TForm1& form, int timer) {
    return form.findChild<QPushButton*>(QStringLiteral("ok%1").arg(timer));
}

// The window on the given notification bus.
TForm1& openOn(TWindowFixture& fx, const QString& bus) {
    TForm1Options options;
    PutFilesBeside(options, fx.Path("bosstimer"));
    options.Clock = [&fx] { return fx.Now; };
    options.ShowError = [&fx](const QString& e) { fx.Errors << e; };
    options.NotificationBus = bus;
    fx.Form = std::make_unique<TForm1>(std::move(options));
    fx.Form->Timer1->stop();
    return *fx.Form;
}

// The window on a real notification daemon of its own, which takes markup in the body.
struct DaemonWindow {
    TWindowFixture fx;
    TNotificationDaemon daemon;
    TForm1* form = nullptr;

    bool open() {
        fx.CopyAssets();
        fx.WriteSettings(Board);
        if (!daemon.Start(true)) return false;
        form = &openOn(fx, daemon.Bus.Address);
        QSignalSpy capabilities(form->Notifier(), &TDesktopNotifier::Answered);
        return capabilities.wait(15000) && fx.Errors.isEmpty();
    }
    ~DaemonWindow() { fx.Close(); }
};

// Shows the tooltip the user would get over the widget at pos; returns its rich text.
QString hoverToolTip(QWidget* w, QPoint pos) {
    QHelpEvent e(QEvent::ToolTip, pos, w->mapToGlobal(pos));
    QCoreApplication::sendEvent(w, &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class TstAlerts : public QObject {
    Q_OBJECT
private slots:
    // The times and dates below are read in this zone, whatever the machine's.
    void initTestCase() {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    // A timer entering its alarm window while the window is inactive: one notification,
    // shown as the alarm begins and withdrawn when it ends (the boss has appeared).
    void notificationAtAlarmStart() {
        DaemonWindow w;
        QVERIFY(w.open());
        TForm1& form = *w.form;
        QVERIFY(!form.isActiveWindow());
        form.Timer1Timer();
        QSignalSpy answered(form.Notifier(), &TDesktopNotifier::Answered);

        QTest::mouseClick(okButton(form, 2), Qt::LeftButton);  // 60 s: alarming at once
        w.fx.AdvanceSeconds(0.5);
        form.Timer1Timer();
        QTRY_COMPARE_WITH_TIMEOUT(w.daemon.Shown(), 1, 15000);
        QTRY_VERIFY(form.Notifier()->Id() != 0);
        QCOMPARE(answered.count(), 1);  // nothing was sent before the alarm

        // Ice Troll appears; the alarm ends and the notification goes.
        w.fx.AdvanceSeconds(60);
        form.Timer1Timer();
        QVERIFY(!form.AlarmState().FAlarmActive);
        QTRY_COMPARE_WITH_TIMEOUT(w.daemon.Shown(), 0, 15000);
        QCOMPARE(w.daemon.History(),
                 QStringList{QStringLiteral("Ice Troll через 2 мин | Горы: 13:01:00")});
        QVERIFY(w.fx.Errors.isEmpty());
    }

    // No notification while the window is active or the switch is off; the name is sent as
    // typed (escaped for a daemon that reads markup) and a click on it brings the window up.
    void notificationConditionsAndAction() {
        DaemonWindow w;
        QVERIFY(w.open());
        TForm1& form = *w.form;
        form.show();
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        QTRY_VERIFY(form.isActiveWindow());
        QTest::mouseClick(okButton(form, 2), Qt::LeftButton);
        form.Timer1Timer();
        // A request the tick made would be at the daemon before this question: it shows none.
        QCOMPARE(w.daemon.Shown(), 0);

        // Another window of the program takes the focus.
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY(!form.isActiveWindow());
        form.actNotifications->setChecked(false);
        QTest::mouseClick(okButton(form, 3), Qt::LeftButton);
        form.Timer1Timer();
        QCOMPARE(w.daemon.Shown(), 0);
        QVERIFY(!form.Notifier()->Wanted());

        form.actNotifications->setChecked(true);
        QTest::mouseClick(okButton(form, 0), Qt::LeftButton);
        w.fx.AdvanceSeconds(500);  // 0 enters its window; 2 and 3 have appeared
        QVERIFY(!form.isActiveWindow());
        form.Timer1Timer();
        QTRY_COMPARE_WITH_TIMEOUT(w.daemon.Shown(), 1, 15000);
        QTRY_VERIFY(form.Notifier()->Id() != 0);
        QVERIFY(w.daemon.ClickTop());
        QTRY_VERIFY_WITH_TIMEOUT(form.isActiveWindow(), 15000);

        for (const int timer : {0, 2, 3}) form.BossResps.StopTimer(timer);
        form.Timer1Timer();
        QVERIFY(!form.AlarmState().FAlarmActive);
        QTRY_COMPARE_WITH_TIMEOUT(w.daemon.Shown(), 0, 15000);
        // The Orc, killed at 13:00:00, appears at 13:10:00; its name and page as typed.
        QCOMPARE(w.daemon.History().front(),
                 Orc + QStringLiteral(" через 2 мин | R&amp;D &lt;i&gt;Лес&lt;/i&gt;: 13:10:00"));
    }

    // The window's own tick goes on whatever the notification service does: a real daemon
    // stopped (SIGSTOP, answering nothing, as a hung daemon), no service, no bus at all, or a
    // bus that went away. Timers enter their alarm windows and the alarms end, again and
    // again, under the window's running 100 ms timer; a tick that waited for the stopped
    // daemon would hold the next ones up for the notifier's whole time limit (ten minutes
    // here) and the count would not be reached within the generous time-out.
    void tickGoesOnWithoutService_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("daemon stopped") << QStringLiteral("stopped");
        QTest::newRow("no service") << QStringLiteral("no service");
        QTest::newRow("no bus") << QStringLiteral("no bus");
        QTest::newRow("bus lost") << QStringLiteral("bus lost");
    }
    void tickGoesOnWithoutService() {
        QFETCH(QString, kind);
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TNotificationDaemon daemon;
        TPrivateBus bus;
        QString address;
        if (kind == QLatin1String("stopped")) {
            QVERIFY(daemon.Start());
            address = daemon.Bus.Address;
        } else if (kind == QLatin1String("no bus")) {
            address = QStringLiteral("unix:path=/nonexistent/bus");
        } else {
            QVERIFY(bus.Start());
            address = bus.Address;
        }
        TForm1& form = openOn(fx, address);
        form.Notifier()->SetTimeoutMs(10 * 60 * 1000);
        QSignalSpy answered(form.Notifier(), &TDesktopNotifier::Answered);
        if (kind == QLatin1String("stopped")) {
            QVERIFY(answered.wait(15000));  // the daemon said what it takes
            QVERIFY(daemon.Stop());
        }
        if (kind == QLatin1String("bus lost")) bus.Stop();

        // Each round: a timer enters its alarm window at the next tick, two ticks of alarm,
        // then the timer is stopped and the alarm ends at the tick after.
        constexpr int Rounds = 10;
        int ticks = 0;
        int starts = 0;
        const QMetaObject::Connection driver = connect(form.Timer1, &QTimer::timeout, &form, [&] {
            const int timer = 2 + ticks / 4 % 2;
            switch (ticks++ % 4) {
                case 0:
                    QVERIFY(!form.AlarmState().FAlarmActive);
                    QTest::mouseClick(okButton(form, timer), Qt::LeftButton);
                    break;
                case 1:
                    starts += form.AlarmState().FAlarmActive ? 1 : 0;
                    fx.AdvanceSeconds(0.1);
                    break;
                case 2:
                    fx.AdvanceSeconds(0.1);
                    break;
                case 3:
                    form.BossResps.StopTimer(timer);
                    break;
            }
        });
        form.Timer1->start();
        // Waited for in short steps, so that a tick held up for long is noticed as soon as
        // it lets go, not only after the window's timer has run dry.
        const QDeadlineTimer deadline(60000);
        while (ticks < 4 * Rounds && !deadline.hasExpired()) QTest::qWait(50);
        form.Timer1->stop();
        QVERIFY2(ticks >= 4 * Rounds,
                 qPrintable(QStringLiteral("%1 ticks in a minute").arg(ticks)));
        disconnect(driver);
        QCOMPARE_GE(starts, Rounds);
        form.BossResps.StopTimer(2);
        form.BossResps.StopTimer(3);
        form.Timer1Timer();
        QVERIFY(!form.AlarmState().FAlarmActive);
        QVERIFY2(fx.Errors.isEmpty(), qPrintable(fx.Errors.join(QLatin1Char('\n'))));
        QCOMPARE(form.Notifier()->Id(), 0u);

        if (kind == QLatin1String("stopped")) {
            // Nothing was answered while it was stopped. Once it goes on, the window's latest
            // wish holds: a notification for the alarm going on now, then none once it ends.
            QCOMPARE(answered.count(), 1);
            QTest::mouseClick(okButton(form, 3), Qt::LeftButton);
            form.Timer1Timer();
            QVERIFY(form.AlarmState().FAlarmActive);
            QVERIFY(daemon.Continue());
            QTRY_VERIFY_WITH_TIMEOUT(form.Notifier()->Id() != 0, 15000);
            QTRY_COMPARE_WITH_TIMEOUT(daemon.Shown(), 1, 15000);
            form.BossResps.StopTimer(3);
            form.Timer1Timer();
            QTRY_COMPARE_WITH_TIMEOUT(daemon.Shown(), 0, 15000);
            const QStringList history = daemon.History();
            QCOMPARE(history.size(), 1);
            QVERIFY2(history[0].startsWith(QStringLiteral("Frost Wyrm через 2 мин | Горы: ")),
                     qPrintable(history[0]));
        }
        fx.Close();
    }

    // The window's alerts on a real notification daemon: one notification on the screen for
    // the first timer entering its alarm window, the same one updated for the next, the
    // daemon's click brings the window up, and the notification goes when the alarm ends.
    void alertsOnRealDaemon() {
        TNotificationDaemon daemon;
        QVERIFY(daemon.Start());
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = openOn(fx, daemon.Bus.Address);
        QSignalSpy answered(form.Notifier(), &TDesktopNotifier::Answered);
        QVERIFY(answered.wait(15000));
        QVERIFY(!form.isActiveWindow());

        QTest::mouseClick(okButton(form, 2), Qt::LeftButton);  // 60 s: alarming at once
        form.Timer1Timer();
        QTRY_COMPARE_WITH_TIMEOUT(daemon.Shown(), 1, 15000);
        QTRY_VERIFY(form.Notifier()->Id() != 0);
        const quint32 id = form.Notifier()->Id();
        QTest::mouseClick(okButton(form, 3), Qt::LeftButton);  // 100 s: the next newcomer
        form.Timer1Timer();
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 3, 15000);
        QCOMPARE(form.Notifier()->Id(), id);
        QCOMPARE(daemon.Shown(), 1);

        QVERIFY(daemon.ClickTop());
        QTRY_VERIFY_WITH_TIMEOUT(form.isActiveWindow(), 15000);

        form.BossResps.StopTimer(2);
        form.BossResps.StopTimer(3);
        form.Timer1Timer();
        QVERIFY(!form.AlarmState().FAlarmActive);
        QTRY_COMPARE_WITH_TIMEOUT(daemon.Shown(), 0, 15000);
        // Written out: Frost Wyrm, restarted at 13:00:00 in Berlin, appears 100 s later.
        QCOMPARE(daemon.History(),
                 QStringList{QStringLiteral("Frost Wyrm через 2 мин | Горы: 13:01:40")});
        QVERIFY(fx.Errors.isEmpty());
        fx.Close();
    }

    // The tray icon: grey while quiet, red during an alarm; the nearest two in its tooltip;
    // its menu in step with the boxes; Показать and Выход act on the window.
    void trayIcon() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = fx.Open();
        TTrayIcon* tray = form.Tray();
        QVERIFY(tray);
        QStringList entries;
        for (QAction* a : tray->Menu()->actions())
            if (!a->isSeparator()) entries << a->text();
        QCOMPARE(entries, (QStringList{QStringLiteral("Показать"), QStringLiteral("Звук"),
                                       QStringLiteral("Лампа"), QStringLiteral("Голос"),
                                       QStringLiteral("Выход")}));
        QVERIFY(tray->LampAction->isChecked());
        QVERIFY(!tray->SoundAction->isChecked());
        form.chbSound->setChecked(true);
        QVERIFY(tray->SoundAction->isChecked());
        tray->LampAction->trigger();
        QVERIFY(!form.chbLamp->isChecked());

        form.Timer1Timer();
        QVERIFY(!tray->Alarm());
        const qint64 idleKey = tray->Icon()->icon().cacheKey();
        QCOMPARE(tray->Icon()->toolTip(), QStringLiteral("Таймер боссов"));
        QTest::mouseClick(okButton(form, 0), Qt::LeftButton);
        QTest::mouseClick(okButton(form, 2), Qt::LeftButton);
        form.Timer1Timer();
        QVERIFY(tray->Alarm());
        QVERIFY(tray->Icon()->icon().cacheKey() != idleKey);
        // Ice Troll 60 s and the Orc 600 s after their OK at 13:00:00.
        QCOMPARE(tray->Icon()->toolTip(), QStringLiteral("Таймер боссов\nIce Troll  13:01:00\n") +
                                              Orc + QStringLiteral("  13:10:00"));
        fx.AdvanceSeconds(61);
        form.Timer1Timer();
        QVERIFY(!tray->Alarm());
        QCOMPARE(tray->Icon()->icon().cacheKey(), idleKey);

        // The icon is drawn here: its face opaque, a middle grey or red, at every size.
        for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
            for (const bool alarm : {false, true}) {
                const QImage image = TTrayIcon::Draw(alarm).pixmap(size).toImage();
                QCOMPARE(image.width(), size);
                const QColor face = image.pixelColor(size * 10 / 32, size * 20 / 32);
                const QString seen = QStringLiteral("%1 px, alarm %2: %3")
                                         .arg(size)
                                         .arg(alarm)
                                         .arg(face.name(QColor::HexArgb));
                QCOMPARE_GE(face.alpha(), 250);
                if (alarm) {
                    QVERIFY2(face.red() > 200 && face.green() < 60 && face.blue() < 60,
                             qPrintable(seen));
                } else {
                    const int spread = std::max({face.red(), face.green(), face.blue()}) -
                                       std::min({face.red(), face.green(), face.blue()});
                    QVERIFY2(spread <= 8 && face.green() >= 96 && face.green() <= 176,
                             qPrintable(seen));
                }
            }
        }

        tray->ShowAction->trigger();
        QVERIFY(form.isVisible());

        // A click on the icon brings a hidden or minimized window back; the context click only
        // opens the menu. (No tray host runs here to click on: the icon's own signal is what a
        // host's click becomes.)
        form.hide();
        emit tray->Icon()->activated(QSystemTrayIcon::Context);
        QVERIFY(!form.isVisible());
        emit tray->Icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(form.isVisible());
        form.showMinimized();
        emit tray->Icon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!form.isMinimized());
        QVERIFY(form.isVisible());

        tray->QuitAction->trigger();
        QVERIFY(!form.isVisible());
    }

    // Ctrl+T and the menu entry keep the window above others; the notifications switch is on
    // unless turned off; every new command is in the window menu with its shortcut.
    void windowCommands() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = fx.Open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.actNotifications->isChecked());
        QVERIFY(!form.actAlwaysOnTop->isChecked());
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(form.actAlwaysOnTop->isChecked());
        QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form.isVisible());
        form.actAlwaysOnTop->trigger();
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        const QList<QAction*> menu = form.WindowMenu->actions();
        for (QAction* a : {form.actAlwaysOnTop, form.actNotifications, form.actCopyBoard})
            QVERIFY(menu.contains(a));
        QCOMPARE(form.actAlwaysOnTop->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
        QCOMPARE(form.actCopyBoard->shortcut(), QKeySequence(QKeySequence::Copy));
    }

    // Every window command's keys pressed on the window as a user presses them, and the menu
    // opened by F10 and by a right-click on the bottom panel. "menu" opens the window menu; an
    // action's name: that command runs, once.
    void shortcutsPressed_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("command");
        QTest::newRow("Ctrl+T: above other windows") << u"Ctrl+T"_qs << u"actAlwaysOnTop"_qs;
        QTest::newRow("Ctrl+C: copy the board") << u"Ctrl+C"_qs << u"actCopyBoard"_qs;
        QTest::newRow("Ctrl+E: boss list") << u"Ctrl+E"_qs << u"actBossList"_qs;
        QTest::newRow("Ctrl+N: what comes next") << u"Ctrl+N"_qs << u"actUpcoming"_qs;
        QTest::newRow("Ctrl+G: voice") << u"Ctrl+G"_qs << u"actVoice"_qs;
        QTest::newRow("Ctrl+Z: undo") << u"Ctrl+Z"_qs << u"actUndo"_qs;
        QTest::newRow("Ctrl+Shift+Z: redo") << u"Ctrl+Shift+Z"_qs << u"actRedo"_qs;
        QTest::newRow("Ctrl+Y: redo") << u"Ctrl+Y"_qs << u"actRedo"_qs;
        QTest::newRow("Ctrl+Shift+R: remember timers") << u"Ctrl+Shift+R"_qs << u"actRemember"_qs;
        QTest::newRow("Ctrl+K: join a room") << u"Ctrl+K"_qs << u"actJoinRoom"_qs;
        QTest::newRow("Ctrl+Shift+K: leave the room") << u"Ctrl+Shift+K"_qs << u"actLeaveRoom"_qs;
        QTest::newRow("F10: the window menu") << u"F10"_qs << u"menu"_qs;
        QTest::newRow("right-click on the panel: the window menu")
            << u"right-click"_qs << u"menu"_qs;
    }
    void shortcutsPressed() {
        QFETCH(QString, keys);
        QFETCH(QString, command);
        // The voice's module finds no speech service, and starts none.
        QTemporaryDir nowhere;
        qputenv("SPEECHD_ADDRESS",
                "unix_socket:" + QFile::encodeName(nowhere.filePath(QStringLiteral("none"))));
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = fx.Open();
        TClanRoom room(form.State(), &form);
        form.AttachRoom(&room);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Something to copy, to undo and to redo.
        QTest::mouseClick(okButton(form, 0), Qt::LeftButton);
        QTest::mouseClick(okButton(form, 2), Qt::LeftButton);
        form.actUndo->trigger();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QAction* action = form.findChild<QAction*>(command);
        if (!action) action = room.findChild<QAction*>(command);
        // In a room the leave command is on: here it is switched on as a join would.
        if (command == QLatin1String("actLeaveRoom")) action->setEnabled(true);
        QVERIFY(command == QLatin1String("menu") || action);
        QSignalSpy ran(action ? action : form.actCopyBoard, &QAction::triggered);
        // The window menu runs its own loop while open: it is looked for, and closed, from
        // within that loop.
        bool menuShown = false;
        QTimer look;
        connect(&look, &QTimer::timeout, &form, [&] {
            if (QApplication::activePopupWidget() != form.WindowMenu) return;
            menuShown = true;
            form.WindowMenu->close();
        });
        look.start(20);
        if (keys == QLatin1String("right-click")) {
            QWidget* panel = form.Panel1;
            QWindow* window = form.windowHandle();
            const QPoint at = window->mapFromGlobal(panel->mapToGlobal(QPoint(4, 4)));
            QTest::mousePress(window, Qt::RightButton, {}, at);
            QTest::mouseRelease(window, Qt::RightButton, {}, at);
        } else {
            QTest::keySequence(&form, QKeySequence::fromString(keys));
        }
        if (command == QLatin1String("menu")) {
            QTRY_VERIFY(menuShown);
            QCOMPARE(ran.count(), 0);
        } else {
            QCOMPARE(ran.count(), 1);
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &form && w->isVisible()) w->close();
        qunsetenv("SPEECHD_ADDRESS");
    }

    // Both switches are remembered in the state file; untouched, they write nothing there.
    void switchesRemembered() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        const QString state = fx.Path("bosstimer.state");
        fx.Open();
        fx.Close();
        QVERIFY(!QFile::exists(state));

        TForm1& form = fx.Open();
        form.actAlwaysOnTop->trigger();
        form.actNotifications->trigger();
        QCOMPARE(form.State().Value(QStringLiteral("alwaysOnTop")), QJsonValue(true));
        QCOMPARE(form.State().Value(QStringLiteral("notifications")), QJsonValue(false));
        fx.Close();
        QVERIFY(QFile::exists(state));

        TForm1& again = fx.Open();
        QVERIFY(again.actAlwaysOnTop->isChecked());
        QVERIFY(again.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!again.actNotifications->isChecked());
        // Nothing goes out while switched off.
        QTest::mouseClick(okButton(again, 2), Qt::LeftButton);
        again.Timer1Timer();
        QVERIFY(!again.Notifier()->Wanted());
        again.actNotifications->trigger();
        fx.Close();
        QVERIFY(fx.Open().actNotifications->isChecked());
    }

    // The board on the clipboard: running timers by next appearance, by Ctrl+C and the menu;
    // nothing running leaves the clipboard alone.
    void copyBoard() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = fx.Open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QTest::mouseClick(okButton(form, 0), Qt::LeftButton);
        QTest::mouseClick(okButton(form, 2), Qt::LeftButton);
        form.pc->setCurrentIndex(1);
        QTest::mouseClick(okButton(form, 4), Qt::LeftButton);
        form.Timer1Timer();
        QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
        // All killed at 13:00:00. Ice Troll: 60 s, then 60 s + 2 min more; the Orc: 600 s, then
        // 600 s + 2 min more; the Dragon's window opens after 1 h and closes half an hour later,
        // and the next opens 1 h 30 min + 2 min after this one.
        const QString expected = QStringLiteral(
                                     "13:01:00  13:04:00  Ice Troll (Горы)\n"
                                     "13:10:00  13:22:00  ") +
                                 Orc + QStringLiteral(" (") + Forest +
                                 QStringLiteral(")\n14:00:00–14:30:00  15:32:00  Dragon (Горы)");
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QGuiApplication::clipboard()->clear();
        form.actCopyBoard->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }

    // The tooltip's time-left line: the appearance's time of day and the time left, and its
    // date when that is not today where the player is (Berlin here, one hour ahead of UTC in
    // winter).
    void rowToolTipTimeLeft_data() {
        QTest::addColumn<TDateTime>("now");
        QTest::addColumn<int>("timer");
        QTest::addColumn<QString>("line");
        QTest::newRow("today") << Utc(2025, 12, 9, 12, 0) << 0
                               << QStringLiteral("13:10:00, через 0:10:00");
        QTest::newRow("late, still today")
            << Utc(2025, 12, 9, 22, 40) << 0 << QStringLiteral("23:50:00, через 0:10:00");
        QTest::newRow("tomorrow here, today in UTC")
            << Utc(2025, 12, 9, 22, 50) << 0
            << QStringLiteral("00:00:00, через 0:10:00, 10.12.2025");
        QTest::newRow("tomorrow, a new year")
            << Utc(2025, 12, 31, 22, 55) << 1
            << QStringLiteral("00:10:00, через 0:15:00, 01.01.2026");
        QTest::newRow("summer time: two hours ahead, today")
            << Utc(2025, 7, 1, 20, 59, 30) << 2 << QStringLiteral("23:00:30, через 0:01:00");
        QTest::newRow("summer time: tomorrow")
            << Utc(2025, 7, 1, 21, 59, 30) << 2
            << QStringLiteral("00:00:30, через 0:01:00, 02.07.2025");
    }
    void rowToolTipTimeLeft() {
        QFETCH(TDateTime, now);
        QFETCH(int, timer);
        QFETCH(QString, line);
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        fx.Now = now;
        TForm1& form = fx.Open();
        form.BossResps.RestartTimer(timer);
        QCOMPARE(form.pc->RowToolTip(timer).section(QLatin1Char('\n'), 3), line);
    }

    // A row's tooltip over its label, its button and its grid row: the whole name, the page,
    // x and y, the time left and the date when not today, and a kill note; plain text.
    void rowToolTips() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = fx.Open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.pc->RowToolTip(0),
                 Orc + QStringLiteral("\nСтраница: ") + Forest + QStringLiteral("\nx -3, y 7"));
        QTest::mouseClick(okButton(form, 0), Qt::LeftButton);
        fx.AdvanceSeconds(0.5);
        QCOMPARE(form.pc->RowToolTip(0).section(QLatin1Char('\n'), 3),
                 QStringLiteral("13:10:00, через 0:10:00"));
        form.pc->SetKillNote(0, QStringLiteral("убил <Вася> в 12:50"));
        QVERIFY(form.pc->RowToolTip(0).endsWith(QStringLiteral("\nубил <Вася> в 12:50")));
        form.pc->SetKillNote(0, QString());
        QCOMPARE(form.pc->RowToolTip(0).count(QLatin1Char('\n')), 3);
        // No such row: nothing is kept for it, and no row shows it.
        form.pc->SetKillNote(99, QStringLiteral("nothing"));
        QCOMPARE(form.pc->KillNote(99), QString());
        QCOMPARE(form.pc->RowToolTip(99), QString());
        for (int row = 0; row < form.BossResps.Count(); ++row) {
            QCOMPARE(form.pc->KillNote(row), QString());
            QVERIFY(!form.pc->RowToolTip(row).contains(QStringLiteral("nothing")));
        }

        const QString shown = hoverToolTip(rowLabel(form, 0), QPoint(3, 3));
        QVERIFY2(shown.contains(QStringLiteral("&lt;b&gt;Orc&lt;/b&gt;")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("R&amp;D &lt;i&gt;")));
        QCOMPARE(hoverToolTip(okButton(form, 0), QPoint(3, 3)), shown);
        QTableWidget* grid = form.Grids()[0];
        const QString overRow = hoverToolTip(grid->viewport(), QPoint(5, 21 + 5));
        QVERIFY2(overRow.contains(LongName.toHtmlEscaped().left(20)), qPrintable(overRow));
    }

    // Names show as typed, and a cut name ends in "…" before the grid.
    void namesArePlainText() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = fx.Open();
        QLabel* orc = rowLabel(form, 0);
        QCOMPARE(orc->textFormat(), Qt::PlainText);
        QCOMPARE(orc->text(), Orc);
        QVERIFY(orc->width() >= orc->fontMetrics().horizontalAdvance(Orc));
        QCOMPARE(form.pc->tabText(0), QStringLiteral("R&&D <i>Лес</i>"));
        QLabel* cut = rowLabel(form, 1);
        QVERIFY(cut->text().endsWith(QChar(0x2026)));
        QVERIFY(LongName.startsWith(cut->text().chopped(1)));
        QVERIFY(cut->geometry().right() < form.Grids()[0]->geometry().left());
        QCOMPARE(cut->accessibleName(), LongName);
        QCOMPARE(rowLabel(form, 2)->text(), QStringLiteral("Ice Troll"));

        // An error box shows its text as it is.
        fx.Close();
        fx.WriteSettings(QByteArray(Board).replace("deltatime=\"600\"", "deltatime=\"x\""));
        QString boxText;
        Qt::TextFormat boxFormat = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            boxText = box->text();
            boxFormat = box->textFormat();
            box->accept();
        });
        TForm1Options options;
        PutFilesBeside(options, fx.Path("bosstimer"));
        options.Clock = [&fx] { return fx.Now; };
        TForm1 withBox(std::move(options));
        QCOMPARE(boxFormat, Qt::PlainText);
        QVERIFY2(boxText.contains(Orc), qPrintable(boxText));
    }

    // Every control has an accessible name and the role a screen reader expects.
    void accessibleNames() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = fx.Open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // (A widget always has an interface, Qt's own if no other: what counts is what it says.)
        const auto check = [](QWidget* w, QAccessible::Role role, const QString& name) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QCOMPARE(a->role(), role);
            QCOMPARE(a->text(QAccessible::Name), name);
        };
        check(form.Edit1, QAccessible::EditableText, QStringLiteral("первый"));
        check(form.Edit2, QAccessible::EditableText, QStringLiteral("второй"));
        check(form.eCurrentTime, QAccessible::EditableText, QStringLiteral("текущее"));
        check(form.chbSound, QAccessible::CheckBox, QStringLiteral("Звук"));
        check(form.chbLamp, QAccessible::CheckBox, QStringLiteral("Лампа"));
        check(form.btnMenu, QAccessible::ButtonMenu, QStringLiteral("Меню"));
        check(form.Image1, QAccessible::StaticText, QStringLiteral("Лампа"));
        check(okButton(form, 0), QAccessible::Button, QStringLiteral("OK: ") + Orc);
        check(okButton(form, 3), QAccessible::Button, QStringLiteral("OK: Frost Wyrm"));
        check(rowLabel(form, 1), QAccessible::StaticText, LongName);
        check(form.Grids()[0], QAccessible::Table, Forest);
        check(form.Grids()[1], QAccessible::Table, QStringLiteral("Горы"));

        // The lamp tells whether it is blinking for an alarm.
        QAccessibleInterface* lamp = QAccessible::queryAccessibleInterface(form.Image1);
        QCOMPARE(lamp->text(QAccessible::Description), QStringLiteral("нет тревоги"));
        QTest::mouseClick(okButton(form, 2), Qt::LeftButton);
        form.Timer1Timer();
        QCOMPARE(lamp->text(QAccessible::Description), QStringLiteral("мигает: тревога"));

        // The tabs: each a page tab named by its caption, the current one selected.
        QTabBar* tabBar = form.pc->findChild<QTabBar*>();
        QVERIFY(tabBar);
        QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(tabBar);
        QCOMPARE(tabs->role(), QAccessible::PageTabList);
        QAccessibleInterface* first = nullptr;
        QAccessibleInterface* second = nullptr;
        for (int i = 0; i < tabs->childCount(); ++i) {
            QAccessibleInterface* c = tabs->child(i);
            if (c->role() != QAccessible::PageTab) continue;
            (first ? second : first) = c;
        }
        QVERIFY(first && second);
        QCOMPARE(first->text(QAccessible::Name), Forest);
        QVERIFY(first->state().selected);
        QVERIFY(!second->state().selected);
        form.pc->setCurrentIndex(1);
        QVERIFY(second->state().selected);

        // Every control in the window, whatever it is, has a name.
        for (QWidget* w : form.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&form) || qobject_cast<QScrollArea*>(w->parentWidget())) continue;
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QTableWidget*>(w) || qobject_cast<QTabBar*>(w) ||
                                 qobject_cast<QLabel*>(w);
            if (!control) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(!a->text(QAccessible::Name).isEmpty(),
                     qPrintable(w->objectName() + QLatin1Char(' ') +
                                QLatin1String(w->metaObject()->className())));
        }
    }
};

QTEST_MAIN(TstAlerts)
#include "tst_alerts.moc"
