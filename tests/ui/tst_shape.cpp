// The board the player shapes, on the real window offscreen: the boss-list editor opened from
// the window rebuilds the board with each running timer following its boss; the board's
// warning time set from the menu goes into the file and moves the alarm; the list of what comes
// next opens by keyboard and its OK is the row's OK, and it opens again where and as it was
// (the state file's "upcoming"); a boss with a respawn window shows it on
// its row; the voice switch is remembered and an alarm is handed to it as a sentence.
#include <QCheckBox>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QSignalSpy>

#include "BossListDialog.h"
#include "Language.h"
#include "SpokenAlarm.h"
#include "TimerUi.h"
#include "UpcomingWindow.h"
#include "WindowAlerts.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

constexpr TDateTime Minute = 1.0 / 1440;

// Лес: Орк (10 min), Тролль (30 min), Волк (15 min); Горы: Дракон (1 h, window 30 min).
const QByteArray Board = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="1"/>
  <sound on="0"/>
  <tabs>
    <page caption="Лес">
      <boss name="Орк" x="0" y="0" deltatime="600"/>
      <boss name="Тролль" x="0" y="0" deltatime="1800"/>
      <boss name="Волк" x="0" y="0" deltatime="900"/>
    </page>
    <page caption="Горы">
      <boss name="Дракон" x="0" y="0" deltatime="3600" window="1800"/>
    </page>
  </tabs>
</settings>
)";

QLineEdit* Field(QWidget* dialog, const QString& accessibleName) {
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        if (edit->accessibleName() == accessibleName) return edit;
    return nullptr;
}

std::int32_t Find(const TForm1& form, const char* page, const char* name) {
    return form.BossResps.Find({page, name, 0});
}

}  // namespace

class TstShape : public QObject {
    Q_OBJECT

private slots:
    // As the program starts: the texts in the program's language, with Russian plural forms.
    void initTestCase() { InstallLanguage(); }

    // A rename keeps the timer, a removal ends it, a boss untouched keeps its own; the file
    // changes only by the edit, and the later file watch finds nothing new.
    void editorKeepsTimersThroughEdits() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx, Board);
        const TDateTime orcKill = fx.Now - 3 * Minute;
        form.OwnTimers->ChangeByUser({"Лес", "Орк", 0}, orcKill);
        form.OwnTimers->KillNow({"Лес", "Волк", 0});
        form.OwnTimers->KillNow({"Горы", "Дракон", 0});
        form.Timer1Timer();

        QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier);
        TBossListDialog* dialog = form.BossListDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QLineEdit* name = Field(dialog, QStringLiteral("Имя босса"));
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("Орк"));
        name->selectAll();
        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QStringLiteral("Орк-вождь"),
                            Qt::NoModifier);
        QListWidget* bosses = nullptr;
        for (QListWidget* list : dialog->findChildren<QListWidget*>())
            if (list->count() == 3) bosses = list;
        QVERIFY(bosses);
        bosses->setCurrentRow(2);  // Волк
        bosses->setFocus();
        QTest::keyClick(bosses, Qt::Key_Delete);
        QCOMPARE(bosses->count(), 2);
        dialog->accept();

        QVERIFY(fx.Errors.isEmpty());
        QCOMPARE(form.BossResps.Count(), 3);
        const std::int32_t chief = Find(form, "Лес", "Орк-вождь");
        QVERIFY(chief >= 0);
        QCOMPARE(form.BossResps[chief].KillTime, orcKill);
        QCOMPARE(Find(form, "Лес", "Волк"), -1);
        QCOMPARE(form.BossResps[Find(form, "Лес", "Тролль")].KillTime, 0.0);
        QCOMPARE(form.BossResps[Find(form, "Горы", "Дракон")].KillTime, fx.Now);
        const QByteArray file = fx.ReadSettings();
        QCOMPARE(
            file,
            QByteArray(Board)
                .replace("\"Орк\"", "\"Орк-вождь\"")
                .replace("      <boss name=\"Волк\" x=\"0\" y=\"0\" deltatime=\"900\"/>\n", ""));
        form.Timer1Timer();
        QCOMPARE(form.pc->RowLabel(chief)->accessibleName(), QStringLiteral("Орк-вождь"));
        // The watch's reload of the same bytes changes nothing.
        form.ReloadSettings();
        QCOMPARE(form.BossResps[chief].KillTime, orcKill);
    }

    void boardLeadFromTheMenu() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx, Board);
        form.OwnTimers->KillNow({"Лес", "Орк", 0});
        fx.Now += 6 * Minute;  // the Orc appears in 4 minutes: outside today's 2-minute alarm
        form.Timer1Timer();
        QVERIFY(!form.AlarmState().FAlarmActive);

        form.actAlarmLead->trigger();
        auto* dialog = form.findChild<QInputDialog*>(QStringLiteral("AlarmLeadDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->doubleValue(), 2.0);
        dialog->setDoubleValue(5);
        dialog->accept();
        QVERIFY2(fx.Errors.isEmpty(), qPrintable(fx.Errors.join(QLatin1Char('\n'))));
        QVERIFY(fx.ReadSettings().contains("lead=\"300\""));
        QCOMPARE(fx.ReadSettings().replace(QByteArray("  <alarm lead=\"300\"/>\n"), ""), Board);
        form.Timer1Timer();
        QVERIFY(form.AlarmState().FAlarmActive);

        // The file says so at the next start, and a reload keeps it.
        fx.Close();
        TForm1& again = OpenShown(fx, fx.ReadSettings());
        QCOMPARE(again.BossResps.BoardLead(), 5 * Minute);
    }

    void upcomingListByKeyboard() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx, Board);
        form.OwnTimers->KillNow({"Лес", "Тролль", 0});
        fx.Now += Minute;
        form.OwnTimers->KillNow({"Лес", "Орк", 0});
        fx.Now += Minute;
        QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier);
        TUpcomingWindow* upcoming = form.Upcoming();
        QVERIFY(upcoming && upcoming->isVisible());
        form.Timer1Timer();
        QCOMPARE(upcoming->RowCount(), 2);
        // Soonest first, over the pages: the Orc (10 min) before the Troll (30 min).
        QCOMPARE(upcoming->IndexAt(0), Find(form, "Лес", "Орк"));
        QCOMPARE(upcoming->IndexAt(1), Find(form, "Лес", "Тролль"));
        QPushButton* ok = nullptr;
        for (QPushButton* b : upcoming->findChildren<QPushButton*>())
            if (b->isVisible() && b->accessibleName().contains(QStringLiteral("Тролль"))) ok = b;
        QVERIFY(ok);
        QSignalSpy changed(&form, &TForm1::TimerChangedByUser);
        ok->click();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(form.BossResps[Find(form, "Лес", "Тролль")].KillTime, fx.Now);
    }

    // What comes next opens again where it was, as big as it was, above other windows or not:
    // closed by Esc before the window, or still open when the window closes. What it keeps
    // is the state file's "upcoming".
    void upcomingKeepsItsPlace_data() {
        QTest::addColumn<bool>("closedFirst");
        QTest::newRow("closed by Esc") << true;
        QTest::newRow("open when the window closes") << false;
    }
    void upcomingKeepsItsPlace() {
        QFETCH(bool, closedFirst);
        TWindowFixture fx;
        const QRect place(QPoint(123, 145), QSize(420, 300));
        {
            TForm1& form = OpenShown(fx, Board);
            QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier);
            TUpcomingWindow* upcoming = form.Upcoming();
            QVERIFY(upcoming && upcoming->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(upcoming));
            upcoming->setGeometry(place);
            QCheckBox* onTop = upcoming->findChild<QCheckBox*>();
            QVERIFY(onTop && !onTop->isChecked());
            QTest::mouseClick(onTop, Qt::LeftButton, {}, QPoint(4, onTop->height() / 2));
            QVERIFY(onTop->isChecked());
            QCOMPARE(upcoming->geometry(), place);
            if (closedFirst) {
                QTest::keyClick(upcoming, Qt::Key_Escape);
                QVERIFY(!upcoming->isVisible());
            }
            fx.Close();
        }
        const QJsonObject state =
            QJsonDocument::fromJson(ReadFile(fx.Path("bosstimer.state"))).object();
        QVERIFY2(state.value(QStringLiteral("upcoming")).isString(),
                 qPrintable(QString::fromUtf8(ReadFile(fx.Path("bosstimer.state")))));

        TForm1& form = OpenShown(fx, Board);
        QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier);
        TUpcomingWindow* upcoming = form.Upcoming();
        QVERIFY(upcoming && upcoming->isVisible());
        QCOMPARE(upcoming->size(), place.size());
        // Where it was, to within its frame: a window is put back by its frame, which the
        // platform may draw around the inside anew (offscreen: 2 px a side).
        const QPoint frame = upcoming->geometry().topLeft() - upcoming->frameGeometry().topLeft();
        const QPoint moved = upcoming->geometry().topLeft() - place.topLeft();
        QVERIFY2(std::abs(moved.x()) <= frame.x() && std::abs(moved.y()) <= frame.y(),
                 qPrintable(QStringLiteral("at %1,%2, was %3,%4")
                                .arg(upcoming->geometry().x())
                                .arg(upcoming->geometry().y())
                                .arg(place.x())
                                .arg(place.y())));
        QVERIFY(upcoming->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(upcoming->findChild<QCheckBox*>()->isChecked());
    }

    // The window boss's row: its opening and close across the two cells, "открыто" while open.
    void respawnWindowOnTheRow() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx, Board);
        const std::int32_t dragon = Find(form, "Горы", "Дракон");
        form.OwnTimers->KillNow({"Горы", "Дракон", 0});
        form.pc->setCurrentIndex(1);
        form.Timer1Timer();
        // Killed at 13:00:00 (Berlin): the window opens an hour later and stays open 30 min.
        QCOMPARE(Cell(form, dragon, 0), QStringLiteral("14:00:00"));
        QCOMPARE(Cell(form, dragon, 1), QStringLiteral("–14:30:00"));
        fx.Now += 70 * Minute;
        form.Timer1Timer();
        QCOMPARE(Cell(form, dragon, 0), QStringLiteral("открыто"));
        QCOMPARE(Cell(form, dragon, 1), QStringLiteral("–14:30:00"));
        QVERIFY(form.pc->RowToolTip(dragon).contains(QStringLiteral("окно открыто")));
        // Stopped: the plain cells again.
        form.OwnTimers->ChangeByUser({"Горы", "Дракон", 0}, 0);
        form.Timer1Timer();
        QCOMPARE(Cell(form, dragon, 0), QStringLiteral("00:00:00"));
        QCOMPARE(Cell(form, dragon, 1), QStringLiteral("00:00:00"));
    }

    void voiceIsRememberedAndHearsNewAlarms() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx, Board);
        QVERIFY(!form.actVoice->isChecked());
        TSpokenAlarm* voice = form.Alerts->Voice();
        QVERIFY(!voice->Enabled());
        form.actVoice->trigger();
        QVERIFY(voice->Enabled());
        QSignalSpy said(voice, &TSpokenAlarm::Speaking);
        form.OwnTimers->ChangeByUser({"Лес", "Орк", 0}, fx.Now - 9 * Minute);
        form.Timer1Timer();  // one minute ahead: a new alarm, the sound off
        QCOMPARE(said.size(), 1);
        QCOMPARE(said[0][0].toString(), QStringLiteral("Орк — через 1 минуту"));
        form.Timer1Timer();
        QCOMPARE(said.size(), 1);  // said once

        fx.Close();
        TForm1& again = OpenShown(fx, Board);
        QVERIFY(again.actVoice->isChecked());
        QVERIFY(again.Alerts->Voice()->Enabled());
    }
};

QTEST_MAIN(TstShape)
#include "tst_shape.moc"
