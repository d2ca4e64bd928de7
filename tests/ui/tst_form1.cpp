// The real window, offscreen: start-up with and without its files, the pages built from the
// settings, OK clicks, the tick's display, the alarm output (also as heard on the null sink of
// a private sound server, which every sound of this test goes to), and the write-back at
// close.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "AlarmSound.h"
#include "SinkRecording.h"
#include "WindowFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// Three pages of 2, 0 and 3 bosses.
const QByteArray ThreePages = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="1"/>
  <sound on="0"/>
  <tabs>
    <page caption="Лес">
      <boss name="Орк-вожак" x="1" y="2" deltatime="600"/>
      <boss name="Swamp Hag" x="3" y="4" deltatime="900"/>
    </page>
    <page caption="Пусто"/>
    <page caption="Горы">
      <boss name="Stone Giant" x="5" y="6" deltatime="1200"/>
      <boss name="Frost Wyrm" x="7" y="8" deltatime="3600"/>
      <boss name="Ice Troll" x="9" y="10" deltatime="60"/>
    </page>
  </tabs>
</settings>
)";

QLabel* rowLabel(TForm1& form, int timer) {
    return form.findChild<QLabel*>(QStringLiteral("label%1").arg(timer));
}

bool isRed(const QLabel* label) {
    return label->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
}

QString cell(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Clicks a widget the way a user does: at its place in the window, which must show it there.
void clickAsUser(QWidget* window, QWidget* target) {
    const QPoint inWindow = target->mapTo(window, target->rect().center());
    QWidget* hit = window->childAt(inWindow);
    QCOMPARE(hit, target);
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, inWindow));
}

}  // namespace

class TstForm1 : public QObject {
    Q_OBJECT
private slots:
    // The times below are read in Berlin, whatever the machine's zone: the window opens at
    // 13:00:00 there (fx.Now).
    void initTestCase() {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void startWithAllFiles() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(ThreePages);
        TForm1& form = fx.Open();
        QVERIFY2(fx.Errors.isEmpty(), qPrintable(fx.Errors.join(QLatin1Char('\n'))));
        QCOMPARE(form.pc->count(), 3);
        QCOMPARE(form.pc->tabText(0), QStringLiteral("Лес"));
        QCOMPARE(form.pc->tabText(1), QStringLiteral("Пусто"));
        QCOMPARE(form.pc->tabText(2), QStringLiteral("Горы"));
        QVERIFY(!form.findChild<QWidget*>(QStringLiteral("TabSheet1")));
        QCOMPARE(form.Edit1->text(), QString());
        QCOMPARE(form.Edit2->text(), QString());
        QCOMPARE(form.eCurrentTime->text(), QStringLiteral("eCurrentTime"));
        QVERIFY(form.chbLamp->isChecked());
        QVERIFY(!form.chbSound->isChecked());
        QCOMPARE(form.BossResps.Count(), 5);
        QCOMPARE(form.BossResps[0].Name, std::string("Орк-вожак"));

        // Grids sg0..sg2 tagged with their page's first timer; an empty page keeps one row.
        QCOMPARE(form.Grids().size(), std::size_t{3});
        const int tags[] = {0, 2, 2};
        const int rows[] = {2, 1, 3};
        for (int i = 0; i < 3; ++i) {
            QTableWidget* grid = form.Grids()[i];
            QCOMPARE(grid->objectName(), QStringLiteral("sg%1").arg(i));
            QCOMPARE(Tag(grid), tags[i]);
            QCOMPARE(grid->rowCount(), rows[i]);
            QCOMPARE(grid->columnCount(), 2);
            QCOMPARE(grid->geometry().left(), 100);
            QCOMPARE(grid->width(), 140);
        }
        // Row j of a page: label at 21 j + 4, button at 21 j + 2, level with the grid row.
        for (int timer : {0, 1, 2, 3, 4}) {
            const int j = timer < 2 ? timer : timer - 2;
            QLabel* label = rowLabel(form, timer);
            QVERIFY(label);
            QCOMPARE(Tag(label), timer);
            QCOMPARE(label->pos(), QPoint(20, 21 * j + 4));
            auto* ok = form.findChild<QPushButton*>(QStringLiteral("ok%1").arg(timer));
            QVERIFY(ok);
            QCOMPARE(ok->text(), QStringLiteral("OK"));
            QCOMPARE(Tag(ok), timer);
            QCOMPARE(ok->geometry(), QRect(250, 21 * j + 2, 50, 20));
            QCOMPARE(ok->parentWidget(), form.Grids()[timer < 2 ? 0 : 2]->parentWidget());
        }
        for (QLabel* fixed : {form.Label14, form.Label15, form.Label16})
            QCOMPARE(Tag(fixed), -1000);
    }

    void startWithoutSettings() {
        TWindowFixture fx;
        fx.CopyAssets();
        TForm1& form = fx.Open();
        QVERIFY(fx.Errors.isEmpty());
        QCOMPARE(form.pc->count(), 1);
        QCOMPARE(form.pc->tabText(0), QStringLiteral("TabSheet1"));
        QVERIFY(form.chbSound->isChecked());
        QVERIFY(!form.chbLamp->isChecked());
        form.chbLamp->setChecked(true);
        fx.Close();
        QVERIFY(!QFile::exists(fx.SettingsPath()));
    }

    // A file that cannot be parsed: the error names file and line, nothing is built, and the
    // file is left exactly as it was.
    void unparsableSettings() {
        TWindowFixture fx;
        fx.CopyAssets();
        const QByteArray broken = "<settings>\n  <lamp on=\"1\"/>\n  <tabs>\n</settings>\n";
        fx.WriteSettings(broken);
        TForm1& form = fx.Open();
        QCOMPARE(fx.Errors.size(), 1);
        QVERIFY2(fx.Errors[0].contains(fx.SettingsPath() + QStringLiteral(":")),
                 qPrintable(fx.Errors[0]));
        QCOMPARE(form.pc->count(), 1);
        QCOMPARE(form.pc->tabText(0), QStringLiteral("TabSheet1"));
        QCOMPARE(form.Edit1->text(), QStringLiteral("Edit1"));  // later start-up steps skipped
        QVERIFY(!form.chbLamp->isChecked());
        form.chbLamp->setChecked(true);
        form.Timer1Timer();
        QVERIFY(form.MediaPlayer1->IsOpen());  // opened again after the failed reading
        fx.Close();
        QCOMPARE(fx.ReadSettings(), broken);
    }

    // A value that cannot be converted stops the building right there; what was built stays,
    // and the document still takes the switches at close.
    void conversionErrorMidway() {
        TWindowFixture fx;
        fx.CopyAssets();
        QByteArray xml = ThreePages;
        xml.replace(R"(name="Frost Wyrm" x="7")", R"(name="Frost Wyrm" x="7a")");
        fx.WriteSettings(xml);
        TForm1& form = fx.Open();
        QCOMPARE(fx.Errors.size(), 1);
        QVERIFY2(fx.Errors[0].contains(QStringLiteral("Frost Wyrm")) &&
                     fx.Errors[0].contains(QStringLiteral("7a")),
                 qPrintable(fx.Errors[0]));
        QCOMPARE(form.pc->count(), 3);
        QCOMPARE(form.BossResps.Count(), 4);  // the failing boss stays, half read
        QCOMPARE(form.BossResps[3].Name, std::string("Frost Wyrm"));
        QVERIFY(rowLabel(form, 2));
        QVERIFY(!rowLabel(form, 3));
        QVERIFY(!form.findChild<QPushButton*>(QStringLiteral("ok3")));
        QCOMPARE(form.Grids()[2]->rowCount(), 3);
        form.Timer1Timer();
        QCOMPARE(cell(form.Grids()[2], 1, 0), QStringLiteral("00:00:00"));  // half-read boss
        QCOMPARE(cell(form.Grids()[2], 2, 0), QString());                   // never appended
        form.chbSound->setChecked(true);
        fx.Close();
        QByteArray expected = xml;
        expected.replace(R"(<sound on="0"/>)", R"(<sound on="1"/>)");
        QCOMPARE(fx.ReadSettings(), expected);
    }

    void missingFiles_data() {
        QTest::addColumn<QString>("missing");
        QTest::newRow("lamp image") << QStringLiteral("t_red_small.bmp");
    }

    // Without the lamp image the error is shown and no settings are read; the settings file
    // is then never written. (Without the alarm sound the board is built all the same:
    // tst_badsound.)
    void missingFiles() {
        QFETCH(QString, missing);
        TWindowFixture fx;
        fx.CopyAssets();
        QFile::remove(fx.Dir.filePath(missing));
        fx.WriteSettings(ThreePages);
        TForm1& form = fx.Open();
        QCOMPARE(fx.Errors.size(), 1);
        QVERIFY2(fx.Errors[0].contains(missing), qPrintable(fx.Errors[0]));
        QCOMPARE(form.pc->tabText(0), QStringLiteral("TabSheet1"));
        QCOMPARE(form.BossResps.Count(), 0);
        QCOMPARE(form.Edit1->text(), QStringLiteral("Edit1"));
        form.Timer1Timer();  // ticks go on without a sound or a lamp
        form.chbSound->setChecked(false);
        fx.Close();
        QCOMPARE(fx.ReadSettings(), ThreePages);
    }

    void okClickRestartsTimer() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(ThreePages);
        TForm1& form = fx.Open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Timer1Timer();
        QCOMPARE(cell(form.Grids()[0], 1, 0), QStringLiteral("00:00:00"));
        QCOMPARE(cell(form.Grids()[0], 1, 1), QStringLiteral("00:00:00"));

        form.pc->setCurrentIndex(0);
        clickAsUser(&form, form.findChild<QPushButton*>(QStringLiteral("ok1")));
        // 900 s after 13:00:00, then 900 s + 2 min after that.
        form.Timer1Timer();
        QCOMPARE(cell(form.Grids()[0], 1, 0), QStringLiteral("13:15:00"));
        QCOMPARE(cell(form.Grids()[0], 1, 1), QStringLiteral("13:32:00"));
        QCOMPARE(form.Edit1->text(), QStringLiteral("13:15:00"));
        QCOMPARE(form.Edit2->text(), QString());
        QCOMPARE(form.eCurrentTime->text(), QStringLiteral("13:00:00"));
        QVERIFY(isRed(rowLabel(form, 1)));
        QVERIFY(!isRed(rowLabel(form, 0)));

        // A timer rolled forward shows its new times in the same tick.
        fx.AdvanceSeconds(901);
        form.Timer1Timer();
        QCOMPARE(cell(form.Grids()[0], 1, 0), QStringLiteral("13:32:00"));
        QCOMPARE(cell(form.Grids()[0], 1, 1), QStringLiteral("13:49:00"));
    }

    void nearestTwoAreRed() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(ThreePages);
        TForm1& form = fx.Open();
        for (int i : {0, 3, 4}) form.BossResps.RestartTimer(i);
        form.Timer1Timer();
        QCOMPARE(form.Edit1->text(), QStringLiteral("13:01:00"));  // 60 s
        QCOMPARE(form.Edit2->text(), QStringLiteral("13:10:00"));  // 600 s
        for (int i = 0; i < 5; ++i) QCOMPARE(isRed(rowLabel(form, i)), i == 4 || i == 0);
        for (QLabel* fixed : {form.Label14, form.Label15, form.Label16}) QVERIFY(!isRed(fixed));
        // Timer 4 passes and rolls to 60 + 60 + 120 s, still before timer 0.
        fx.AdvanceSeconds(61);
        form.Timer1Timer();
        QVERIFY(isRed(rowLabel(form, 0)));
        QVERIFY(isRed(rowLabel(form, 4)));
        QVERIFY(!isRed(rowLabel(form, 3)));
        QCOMPARE(form.Edit1->text(), QStringLiteral("13:04:00"));
        QCOMPARE(form.Edit2->text(), QStringLiteral("13:10:00"));
    }

    // The program opens the window with only the first page's rows made and the rest made just
    // after the first paint. Once made they are what a window built whole has: the same
    // controls in the same places with the same names, the labels already coloured for the
    // nearest two, shown with their page. A page brought forward before that gets its rows at
    // once.
    void hiddenPagesGetTheirRowsAfterTheFirstPaint() {
        const auto open = [](TWindowFixture& fx, bool later) -> TForm1& {
            fx.CopyAssets();
            fx.WriteSettings(ThreePages);
            fx.RowsOfHiddenPagesLater = later;
            TForm1& form = fx.Open();
            for (int i : {0, 3, 4}) form.BossResps.RestartTimer(i);
            form.Timer1Timer();
            return form;
        };
        TWindowFixture wholeFx;
        TForm1& whole = open(wholeFx, false);
        TWindowFixture laterFx;
        TForm1& later = open(laterFx, true);
        QVERIFY(rowLabel(later, 1) && rowLabel(later, 0));
        for (int i = 2; i < 5; ++i) QVERIFY(!rowLabel(later, i));

        later.show();
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        QTRY_VERIFY(rowLabel(later, 4));
        const auto button = [](TForm1& form, int timer) {
            return form.findChild<QPushButton*>(QStringLiteral("ok%1").arg(timer));
        };
        for (int i = 0; i < 5; ++i) {
            QLabel* a = rowLabel(whole, i);
            QLabel* b = rowLabel(later, i);
            QVERIFY(b);
            QCOMPARE(b->text(), a->text());
            QCOMPARE(b->accessibleName(), a->accessibleName());
            QCOMPARE(b->geometry(), a->geometry());
            QCOMPARE(b->parentWidget()->objectName(), a->parentWidget()->objectName());
            QCOMPARE(isRed(b), isRed(a));
            QCOMPARE(isRed(b), i == 4 || i == 0);
            QVERIFY(button(later, i));
            QCOMPARE(button(later, i)->geometry(), button(whole, i)->geometry());
            QCOMPARE(button(later, i)->accessibleName(), button(whole, i)->accessibleName());
            QCOMPARE(button(later, i)->parentWidget(), b->parentWidget()->parentWidget());
        }
        later.pc->setCurrentIndex(2);
        for (int i = 2; i < 5; ++i) {
            QVERIFY(rowLabel(later, i)->isVisible());
            QVERIFY(button(later, i)->isVisible());
        }
        // Pressing a later row's OK restarts its timer as any other.
        QTest::mouseClick(button(later, 2), Qt::LeftButton);
        QVERIFY(later.BossResps[2].FirstTime != 0);

        TWindowFixture forwardFx;
        TForm1& forward = open(forwardFx, true);
        forward.show();
        QVERIFY(!rowLabel(forward, 4));
        forward.pc->setCurrentIndex(2);  // before the first paint
        QVERIFY(rowLabel(forward, 4));
        QVERIFY(rowLabel(forward, 4)->isVisible());
        QVERIFY(button(forward, 4)->isVisible());
        QVERIFY(isRed(rowLabel(forward, 4)));
    }

    // The sound system is not brought up at start-up but a minute before the next alarm window
    // opens, so that a board with no alarm near never loads it and the first alarm still
    // sounds at once.
    void soundOutputComesUpBeforeTheNextAlarm() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(ThreePages);
        TForm1& form = fx.Open();
        QVERIFY(form.MediaPlayer1->IsOpen());
        form.Timer1Timer();
        QVERIFY(!form.MediaPlayer1->OutputChosen());  // nothing runs

        form.BossResps.RestartTimer(0);  // 600 s: its alarm window opens in 480 s
        form.Timer1Timer();
        QVERIFY(!form.MediaPlayer1->OutputChosen());
        fx.AdvanceSeconds(480 - 61);
        form.Timer1Timer();
        QVERIFY(!form.MediaPlayer1->OutputChosen());
        fx.AdvanceSeconds(2);
        form.Timer1Timer();
        QVERIFY(form.MediaPlayer1->OutputChosen());
    }

    // The empty page's one grid row stands for no boss: it stays blank even when the boss
    // with the same index (the next page's first) is running.
    void emptyPageRowStaysBlank() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(ThreePages);
        TForm1& form = fx.Open();
        form.BossResps.RestartTimer(2);
        form.Timer1Timer();
        QCOMPARE(cell(form.Grids()[1], 0, 0), QString());
        QCOMPARE(cell(form.Grids()[1], 0, 1), QString());
        QCOMPARE(cell(form.Grids()[2], 0, 0), QStringLiteral("13:20:00"));  // 1200 s
        QCOMPARE(cell(form.Grids()[2], 1, 0), QStringLiteral("00:00:00"));
    }

    void lampToggledIsWrittenBack() {
        TWindowFixture fx;
        fx.CopyAssets();
        QByteArray xml = ThreePages;
        xml.replace(R"(<lamp on="1"/>)", R"(<lamp on="0"/>)");
        fx.WriteSettings(xml);
        TForm1& form = fx.Open();
        QVERIFY(!form.chbLamp->isChecked());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickAsUser(&form, form.chbLamp);
        QVERIFY(form.chbLamp->isChecked());
        fx.Close();
        QCOMPARE(fx.ReadSettings(), ThreePages);
    }

    // A page with more bosses than fit scrolls as one: at the bottom, the last row's label,
    // grid row and button are level and can be used.
    void longPageScrollsAsOne() {
        TWindowFixture fx;
        fx.CopyAssets();
        QByteArray xml = "<settings><lamp on=\"0\"/><sound on=\"0\"/><tabs><page caption=\"Long\">";
        for (int i = 0; i < 40; ++i)
            xml += QStringLiteral("<boss name=\"Boss %1\" x=\"0\" y=\"0\" deltatime=\"%2\"/>")
                       .arg(i)
                       .arg(600 + i)
                       .toUtf8();
        xml += "</page></tabs></settings>";
        fx.WriteSettings(xml);
        TForm1& form = fx.Open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* page = qobject_cast<QScrollArea*>(form.pc->widget(0));
        QVERIFY(page);
        QTableWidget* grid = form.Grids()[0];
        QVERIFY(grid->height() >= 40 * 21);
        page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
        QApplication::processEvents();

        QLabel* label = rowLabel(form, 39);
        auto* ok = form.findChild<QPushButton*>(QStringLiteral("ok39"));
        QWidget* view = page->viewport();
        const int rowTop =
            grid->mapTo(view, grid->visualRect(grid->model()->index(39, 0)).topLeft()).y();
        QCOMPARE(label->mapTo(view, QPoint(0, 0)).y(), rowTop + 4);
        QCOMPARE(ok->mapTo(view, QPoint(0, 0)).y(), rowTop + 2);
        QVERIFY(view->rect().contains(ok->mapTo(view, ok->rect().bottomRight())));
        clickAsUser(&form, ok);
        QCOMPARE(form.BossResps[39].FirstTime, fx.Now + 639 * Second);
    }

    // The alarm on the real window: the lamp image goes dark, lit, dark, ... from the first
    // tick; the player is rewound and started once.
    void alarmOutput() {
        TWindowFixture fx;
        fx.CopyAssets();
        QByteArray xml = ThreePages;
        xml.replace(R"(<sound on="0"/>)", R"(<sound on="1"/>)");
        fx.WriteSettings(xml);
        TForm1& form = fx.Open();
        TPlayerTap tap(*form.MediaPlayer1);
        form.SetAlarmPlayer(&tap);
        form.Timer1Timer();
        QCOMPARE(tap.Take(), QStringLiteral("stop rewind"));
        QVERIFY(form.Image1->pixmap().isNull());

        form.BossResps.RestartTimer(4);  // 60 s ahead: inside its alarm window at once
        QString lamp;
        for (int i = 0; i < 6; ++i) {
            fx.AdvanceSeconds(0.1);
            form.Timer1Timer();
            lamp += form.Image1->pixmap().isNull() ? QLatin1Char('-') : QLatin1Char('L');
            if (i == 0) QCOMPARE(tap.Take(), QStringLiteral("rewind play"));
        }
        QCOMPARE(lamp, QStringLiteral("-L-L-L"));
        QVERIFY(form.AlarmState().FAlarmActive);
        QVERIFY(form.MediaPlayer1->IsPlaying());
        // While the sound has not moved yet the player may be told to play again; it is never
        // rewound while the same alarm goes on.
        QVERIFY(!tap.Take().contains(QStringLiteral("rewind")));

        fx.AdvanceSeconds(60);  // passed: rolled forward, the alarm ends
        form.Timer1Timer();
        QVERIFY(!form.AlarmState().FAlarmActive);
        QVERIFY(form.Image1->pixmap().isNull());
        QCOMPARE(tap.Take(), QStringLiteral("stop rewind"));
        QCOMPARE(form.MediaPlayer1->Position(), 0);
        form.SetAlarmPlayer(form.MediaPlayer1);
    }

    // One alarm end to end: the window's own player, brought up by the window a minute
    // before the alarm, plays the program's alarm sound (three pairs of beeps, 880 Hz then
    // 1320 Hz, 150 ms each) into the private server's null sink once the alarm starts, and
    // nothing is heard before the alarm nor after it ends.
    void alarmHeardOnTheSink() {
        const QString status = PulseStatus();
        BOSSTIMER_NEEDS(!status.startsWith(QStringLiteral("unavailable")),
                        QStringLiteral("the private sound server (%1)").arg(status));
        QVERIFY2(
            status == QStringLiteral("ready"),
            qPrintable(
                QStringLiteral("the private sound server did not start (\"%1\")").arg(status)));
        TWindowFixture fx;
        fx.CopyAssets();
        QByteArray xml = ThreePages;
        xml.replace(R"(<sound on="0"/>)", R"(<sound on="1"/>)");
        fx.WriteSettings(xml);
        TForm1& form = fx.Open();
        TSinkRecorder recorder(fx.Path("recording.raw"));
        QVERIFY(recorder.StartSteady());

        form.BossResps.RestartTimer(0);  // 600 s: its alarm window opens in 480 s
        fx.AdvanceSeconds(480 - 59);
        form.Timer1Timer();
        QVERIFY(form.MediaPlayer1->HasAudioOutput());
        QVERIFY(recorder.WaitForMore(TSinkRecorder::RecordRate * 3 / 10));

        const qint64 alarmAt = recorder.Frames();
        fx.AdvanceSeconds(60);
        form.Timer1Timer();
        QVERIFY(form.AlarmState().FAlarmActive);
        QVERIFY(form.MediaPlayer1->IsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!form.MediaPlayer1->IsPlaying(), SinkWait);
        form.Timer1Timer();
        QVERIFY(form.AlarmState().FAlarmActive);
        QVERIFY(!form.MediaPlayer1->IsPlaying());  // once per alarm
        fx.AdvanceSeconds(121);                    // it has appeared: the alarm ends
        form.Timer1Timer();
        QVERIFY(!form.AlarmState().FAlarmActive);
        QVERIFY(recorder.WaitForMore(TSinkRecorder::RecordRate / 2));

        const std::vector<std::int16_t> recording = recorder.Finish();
        const auto total = static_cast<qint64>(recording.size());
        const std::vector<double> tones{880.0, 1320.0};
        const std::vector<qint64> heard = HeardWindows(recording, alarmAt, total);
        const std::vector<TToneRun> runs = ToneRuns(TonesHeard(recording, heard, tones));
        const QString seen = Describe(runs, tones);
        qInfo("Alarm at %.0f ms of %.0f ms recorded; heard: %s", Ms(alarmAt), Ms(total),
              qPrintable(seen));
        QCOMPARE(HeardWindows(recording, 0, alarmAt).size(), std::size_t{0});
        QCOMPARE(runs.size(), std::size_t{6});
        for (std::size_t i = 0; i < runs.size(); ++i) {
            QCOMPARE(runs[i].Tone, static_cast<int>(i % 2));
            // 150 ms each, give or take the 10 ms windows and a gap inside one.
            QVERIFY2(runs[i].HeardMs >= 120.0 && runs[i].HeardMs <= 200.0, qPrintable(seen));
        }
        QVERIFY2(heard.back() + HeardWindow <= total - TSinkRecorder::RecordRate / 4,
                 "sound was still heard at the end of the recording");
    }

    // While the lamp blinks, each tick brings the screen up to date at once by painting only
    // what changed: what the window shows right after the tick, before any event is handled,
    // is pixel for pixel what a full repaint shows. Over a blink's lit and dark ticks, a second
    // boundary (the clock box) and a restart that changes cells and the nearest two.
    void blinkShowsWhatFullRepaintShows() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.Now = 46000.5 + 0.55 * Second;
        QByteArray xml = ThreePages;
        xml.replace(R"(<sound on="0"/>)", R"(<sound on="1"/>)");
        fx.WriteSettings(xml);
        TForm1& form = fx.Open();
        form.pc->setCurrentIndex(2);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Timer1Timer();
        QCoreApplication::processEvents();
        const auto onScreen = [&form] { return form.screen()->grabWindow(form.winId()).toImage(); };

        form.BossResps.RestartTimer(4);  // 60 s ahead: inside its alarm window at once
        QList<QImage> seen;
        for (int tick = 0; tick < 12; ++tick) {
            fx.AdvanceSeconds(0.1);
            if (tick == 7) form.BossResps.RestartTimer(2);
            form.Timer1Timer();
            const QImage shown = onScreen();
            form.repaint();
            const QImage full = onScreen();
            QVERIFY(!shown.isNull());
            QVERIFY2(shown == full, qPrintable(QStringLiteral("tick %1 differs").arg(tick)));
            seen << shown;
            QCoreApplication::processEvents();
        }
        QVERIFY(form.AlarmState().FAlarmActive);
        QVERIFY(seen[0] != seen[1]);  // the lamp did change between ticks
    }
};

QTEST_MAIN(TstForm1)
#include "tst_form1.moc"
