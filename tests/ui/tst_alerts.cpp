// The window's alerts and explanations, offscreen: the notification at the moment a timer
// enters its alarm window (against a recording service on a private bus), a hanging or
// missing service that must not hold up the tick, the tray icon's state and menu, the window
// switches, the board copy, the row tooltips and elided names, names as plain text (M10),
// and the accessible name and role of every control.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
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
#include "DesktopNotifier.h"
#include "PrivateBus.h"
#include "TrayIcon.h"
#include "WindowFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// Two pages; the names are meant to be read as typed.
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
    options.ProgramFile = fx.Path("bosstimer");
    options.Clock = [&fx] { return fx.Now; };
    options.ShowError = [&fx](const QString& e) { fx.Errors << e; };
    options.NotificationBus = bus;
    fx.Form = std::make_unique<TForm1>(std::move(options));
    fx.Form->Timer1->stop();
    return *fx.Form;
}

struct BusWindow {
    TWindowFixture fx;
    TPrivateBus bus;
    std::unique_ptr<TRecordingService> service;
    TForm1* form = nullptr;

    bool open(bool withService = true) {
        fx.CopyAssets();
        fx.WriteSettings(Board);
        if (!bus.Start()) return false;
        if (withService) {
            service = std::make_unique<TRecordingService>(bus.Address);
            if (!service->RegisterOnBus()) return false;
        }
        form = &openOn(fx, bus.Address);
        QSignalSpy capabilities(form->Notifier(), &TDesktopNotifier::Answered);
        return capabilities.wait(5000) && fx.Errors.isEmpty();
    }
    ~BusWindow() {
        fx.Close();
        service.reset();
    }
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
    // A timer entering its alarm window while the window is inactive: one notification,
    // updated in place for the next newcomer, withdrawn when the alarm ends.
    void notificationAtAlarmStart() {
        BusWindow w;
        QVERIFY(w.open());
        TForm1& form = *w.form;
        QVERIFY(!form.isActiveWindow());
        form.Timer1Timer();
        QCOMPARE(w.service->Count("Notify"), 0);

        QTest::mouseClick(okButton(form, 2), Qt::LeftButton);  // 60 s: alarming at once
        w.fx.AdvanceSeconds(0.5);
        form.Timer1Timer();
        QTRY_COMPARE(w.service->Count("Notify"), 1);
        QVariantList args = w.service->Last("Notify").arguments();
        QCOMPARE(args.value(1).toUInt(), 0u);
        QCOMPARE(args.value(3).toString(), QStringLiteral("Ice Troll через 2 мин"));
        QCOMPARE(args.value(4).toString(),
                 QStringLiteral("Горы: ") +
                     QString::fromStdString(FormatTimeOfDay(form.BossResps[2].FirstTime)));
        QTRY_COMPARE(form.Notifier()->Id(), 7u);
        for (int i = 0; i < 5; ++i) {
            w.fx.AdvanceSeconds(0.1);
            form.Timer1Timer();
        }
        QTest::mouseClick(okButton(form, 3), Qt::LeftButton);  // 100 s: the next newcomer
        form.Timer1Timer();
        QTRY_COMPARE(w.service->Count("Notify"), 2);
        args = w.service->Last("Notify").arguments();
        QCOMPARE(args.value(1).toUInt(), 7u);
        QCOMPARE(args.value(3).toString(), QStringLiteral("Frost Wyrm через 2 мин"));

        // Both appear; after the last has appeared the alarm ends and the notification goes.
        w.fx.AdvanceSeconds(100);
        form.Timer1Timer();
        QCOMPARE(w.service->Count("CloseNotification"), 0);
        QVERIFY(!form.AlarmState().FAlarmActive);
        QTRY_COMPARE(w.service->Count("CloseNotification"), 1);
        QCOMPARE(w.service->Last("CloseNotification").arguments().value(0).toUInt(), 7u);
        QCOMPARE(w.service->Count("Notify"), 2);
        QVERIFY(w.fx.Errors.isEmpty());
    }

    // No notification while the window is active or the switch is off; the name is sent as
    // typed and "Показать" brings the window up.
    void notificationConditionsAndAction() {
        BusWindow w;
        QVERIFY(w.open());
        TForm1& form = *w.form;
        form.show();
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        QTRY_VERIFY(form.isActiveWindow());
        QTest::mouseClick(okButton(form, 2), Qt::LeftButton);
        form.Timer1Timer();

        // Another window of the program takes the focus.
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY(!form.isActiveWindow());
        form.actNotifications->setChecked(false);
        QTest::mouseClick(okButton(form, 3), Qt::LeftButton);
        form.Timer1Timer();
        // Let any stray call arrive: a round trip to the service comes back after it.
        QSignalSpy answered(form.Notifier(), &TDesktopNotifier::Answered);
        form.Notifier()->Show(QStringLiteral("probe"), QString());
        QVERIFY(answered.wait(5000));
        QCOMPARE(w.service->Count("Notify"), 1);
        form.Notifier()->Withdraw();

        form.actNotifications->setChecked(true);
        QTest::mouseClick(okButton(form, 0), Qt::LeftButton);
        w.fx.AdvanceSeconds(500);  // 0 enters its window; 2 and 3 have appeared
        QVERIFY(!form.isActiveWindow());
        form.Timer1Timer();
        QTRY_COMPARE(w.service->Count("Notify"), 2);
        QCOMPARE(w.service->Last("Notify").arguments().value(3).toString(),
                 Orc + QStringLiteral(" через 2 мин"));
        QVERIFY(w.service->Last("Notify").arguments().value(4).toString().startsWith(
            QStringLiteral("R&amp;D &lt;i&gt;Лес&lt;/i&gt;: ")));
        QTRY_VERIFY(form.Notifier()->Id() != 0);
        w.service->EmitSignal("ActionInvoked", {form.Notifier()->Id(), QStringLiteral("default")});
        QTRY_VERIFY(form.isActiveWindow());
    }

    // The tick stays on time whatever the service does: hanging, absent, or no bus at all.
    // Each tick's own run time is the lateness it causes the next one.
    void tickOnTimeWithoutService_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("hanging service") << 0;
        QTest::newRow("no service") << 1;
        QTest::newRow("no bus") << 2;
        QTest::newRow("bus lost") << 3;
    }
    void tickOnTimeWithoutService() {
        QFETCH(int, kind);
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TPrivateBus bus;
        QVERIFY(bus.Start());
        std::unique_ptr<TRecordingService> service;
        if (kind == 0) {
            service = std::make_unique<TRecordingService>(bus.Address);
            service->Hang = true;
            QVERIFY(service->RegisterOnBus());
        }
        TForm1& form =
            openOn(fx, kind == 2 ? QStringLiteral("unix:path=/nonexistent/bus") : bus.Address);
        if (kind == 3) bus.Stop();
        qint64 worst = 0;
        QElapsedTimer t;
        // Every other tick a timer enters its alarm window and the alarm ends between them.
        for (int round = 0; round < 20; ++round) {
            QTest::mouseClick(okButton(form, 2 + round % 2), Qt::LeftButton);
            for (int tick = 0; tick < 3; ++tick) {
                t.start();
                form.Timer1Timer();
                worst = std::max(worst, t.elapsed());
                fx.AdvanceSeconds(0.1);
            }
            fx.AdvanceSeconds(200);
            t.start();
            form.Timer1Timer();
            worst = std::max(worst, t.elapsed());
        }
        QVERIFY2(worst < 50, qPrintable(QStringLiteral("slowest tick %1 ms").arg(worst)));
        if (kind == 0) {
            // The first went out and hangs; the rest wait for its answer.
            QTRY_COMPARE(service->Count("Notify"), 1);
            QCOMPARE(service->Unanswered.size(), std::size_t(1));
        }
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
                                       QStringLiteral("Лампа"), QStringLiteral("Выход")}));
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
        const auto at = [&](int i) {
            return QString::fromStdString(FormatTimeOfDay(form.BossResps[i].FirstTime));
        };
        QCOMPARE(tray->Icon()->toolTip(), QStringLiteral("Таймер боссов\nIce Troll  ") + at(2) +
                                              QStringLiteral("\n") + Orc + QStringLiteral("  ") +
                                              at(0));
        fx.AdvanceSeconds(61);
        form.Timer1Timer();
        QVERIFY(!tray->Alarm());
        QCOMPARE(tray->Icon()->icon().cacheKey(), idleKey);

        // The icon is drawn here: grey and red at every size.
        for (bool alarm : {false, true}) {
            const QImage image = TTrayIcon::Draw(alarm).pixmap(32).toImage();
            const QColor centre = image.pixelColor(10, 20);
            QVERIFY2(
                alarm ? centre.red() > 200 && centre.green() < 60 : centre.red() == centre.green(),
                qPrintable(centre.name()));
        }

        tray->ShowAction->trigger();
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
        form.Timer1Timer();
        QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
        const auto line = [&](int i, const QString& page) {
            const TBossResp& r = form.BossResps[i];
            return QString::fromStdString(FormatTimeOfDay(r.FirstTime) + "  " +
                                          FormatTimeOfDay(r.SecondTime) + "  " + r.Name) +
                   QStringLiteral(" (") + page + QLatin1Char(')');
        };
        const QString expected =
            line(2, QStringLiteral("Горы")) + QLatin1Char('\n') + line(0, Forest);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QGuiApplication::clipboard()->clear();
        form.actCopyBoard->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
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
        QCOMPARE(form.RowToolTip(0),
                 Orc + QStringLiteral("\nСтраница: ") + Forest + QStringLiteral("\nx -3, y 7"));
        QTest::mouseClick(okButton(form, 0), Qt::LeftButton);
        fx.AdvanceSeconds(0.5);
        const QString at = QString::fromStdString(FormatTimeOfDay(form.BossResps[0].FirstTime));
        QCOMPARE(form.RowToolTip(0).section(QLatin1Char('\n'), 3),
                 at + QStringLiteral(", через 0:10:00"));
        form.SetKillNote(0, QStringLiteral("убил <Вася> в 12:50"));
        QVERIFY(form.RowToolTip(0).endsWith(QStringLiteral("\nубил <Вася> в 12:50")));
        form.SetKillNote(0, QString());
        QCOMPARE(form.RowToolTip(0).count(QLatin1Char('\n')), 3);
        form.SetKillNote(99, QStringLiteral("nothing"));  // no such row: ignored

        // A timer whose next appearance is tomorrow shows the date.
        fx.Now = std::floor(fx.Now) + 0.99;  // late in the day (UTC and any zone near it)
        form.BossResps.RestartTimer(1);
        QVERIFY(form.RowToolTip(1).contains(
            QString::fromStdString(DateText(fx.Now, form.BossResps[1].FirstTime))));

        const QString shown = hoverToolTip(rowLabel(form, 0), QPoint(3, 3));
        QVERIFY2(shown.contains(QStringLiteral("&lt;b&gt;Orc&lt;/b&gt;")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("R&amp;D &lt;i&gt;")));
        QCOMPARE(hoverToolTip(okButton(form, 0), QPoint(3, 3)), shown);
        QTableWidget* grid = form.Grids()[0];
        const QString overRow = hoverToolTip(grid->viewport(), QPoint(5, 21 + 5));
        QVERIFY2(overRow.contains(LongName.toHtmlEscaped().left(20)), qPrintable(overRow));
    }

    // M10 and the ellipsis: names show as typed, a cut name ends in "…" before the grid.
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
        options.ProgramFile = fx.Path("bosstimer");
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
        const auto check = [](QWidget* w, QAccessible::Role role, const QString& name) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(a, qPrintable(w->objectName()));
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
        QAccessibleInterface* tabs =
            QAccessible::queryAccessibleInterface(form.pc->findChild<QTabBar*>());
        QVERIFY(tabs);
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
            QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(),
                     qPrintable(w->objectName() + QLatin1Char(' ') +
                                QLatin1String(w->metaObject()->className())));
        }
    }
};

QTEST_MAIN(TstAlerts)
#include "tst_alerts.moc"
