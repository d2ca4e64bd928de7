// The boss list edited while the board runs, on the real window offscreen with the real file
// watch: an edit written in place or by rename reloads the board within a second, keeping the
// tab by caption, running timers, kill notes and the alarm by boss key; other files changing
// in the folder read nothing; a broken edit is reported once and the old board runs on; and at
// close the switches go into the file as it is then on disk. Runs in Europe/Berlin.
#include <stdio.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>

#include "AlarmSound.h"
#include "TimerUi.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// What an editor might make of TwoPages: "Горы" moved first, a new boss above the first
// "Орк", "Волк" gone, both switches on.
const QByteArray Edited = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="1"/>
  <sound on="1"/>
  <tabs>
    <page caption="Горы">
      <boss name="Дракон" x="0" y="0" deltatime="3600"/>
    </page>
    <page caption="Лес">
      <boss name="Тролль" x="0" y="0" deltatime="300"/>
      <boss name="Орк" x="0" y="0" deltatime="600"/>
      <boss name="Орк" x="0" y="0" deltatime="900"/>
    </page>
  </tabs>
</settings>
)";

enum class Way { InPlace, RenameReplace };

bool WriteAs(const QString& path, const QByteArray& bytes, Way way) {
    if (way == Way::InPlace) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    const QString temp = path + QStringLiteral(".new");
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
    f.close();
    return ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0;
}

// How long a reload may take to come on a loaded machine: the wait ends as soon as it has (the
// program reloads about a second after a write; its speed is not this test's business).
constexpr int ReloadMs = 15000;

}  // namespace

class TstLiveReload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tzset(); }

    void reload_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("written in place") << int(Way::InPlace);
        QTest::newRow("replaced by rename") << int(Way::RenameReplace);
    }

    void reload() {
        QFETCH(int, way);
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
        const TDateTime orkKill = fx.Now;
        fx.AdvanceSeconds(30);
        form.pc->setCurrentIndex(2);
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok3")), Qt::LeftButton);
        const TDateTime dragonKill = fx.Now;
        QVERIFY(!form.chbLamp->isChecked());
        form.pc->SetKillNote(0, QStringLiteral("убил Анна"));

        QVERIFY(WriteAs(fx.SettingsPath(), Edited, static_cast<Way>(way)));
        QTRY_COMPARE_WITH_TIMEOUT(form.pc->tabText(0), QStringLiteral("Горы"), ReloadMs);
        QVERIFY2(fx.Errors.isEmpty(), qPrintable(fx.Errors.join(QLatin1Char('\n'))));
        QCOMPARE(form.pc->count(), 2);
        QCOMPARE(form.pc->tabText(form.pc->currentIndex()), QStringLiteral("Горы"));
        QVERIFY(form.chbLamp->isChecked());
        QVERIFY(form.chbSound->isChecked());
        QCOMPARE(form.BossResps.Count(), 4);
        QCOMPARE(form.BossResps[0].KillTime, dragonKill);
        QCOMPARE(form.BossResps[1].KillTime, 0.0);  // Тролль, new
        QCOMPARE(form.BossResps[2].KillTime, orkKill);
        QCOMPARE(form.BossResps[3].KillTime, 0.0);
        QVERIFY(form.pc->RowToolTip(2).contains(QStringLiteral("убил Анна")));
        QVERIFY(!form.pc->RowToolTip(0).contains(QStringLiteral("убил Анна")));
        form.Timer1Timer();
        QCOMPARE(Cell(form, 2, 0), TimeText(orkKill + 600 * Second));
        QCOMPARE(Cell(form, 0, 0), TimeText(dragonKill + 3600 * Second));
        QCOMPARE(Cell(form, 1, 0), QStringLiteral("00:00:00"));
        QCOMPARE(form.Edit1->text(), TimeText(orkKill + 600 * Second));

        // The new rows work, and the history still knows the bosses it changed.
        form.pc->setCurrentIndex(1);
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok1")), Qt::LeftButton);
        QCOMPARE(form.BossResps[1].KillTime, fx.Now);
        QTest::keySequence(&form, QKeySequence(Qt::CTRL | Qt::Key_Z));
        QTest::keySequence(&form, QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(form.BossResps[1].KillTime, 0.0);
        QCOMPARE(form.BossResps[0].KillTime, 0.0);
        QCOMPARE(form.BossResps[2].KillTime, orkKill);

        // Closing now writes the switches into the edited file and changes nothing else.
        form.chbLamp->setChecked(false);
        fx.Close();
        QByteArray expected = Edited;
        expected.replace(R"(<lamp on="1"/>)", R"(<lamp on="0"/>)");
        QCOMPARE(ReadFile(fx.SettingsPath()), expected);
    }

    // The folder is watched for the settings replaced by rename, but other files change there
    // too: the state file beside the settings is saved by rename as well. Such a change reads
    // nothing; the settings replaced by rename are still taken.
    void otherFilesInTheFolderReadNothing_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("the state file saved twice") << 0;
        QTest::newRow("another file written") << 1;
        QTest::newRow("another file renamed over a third") << 2;
    }

    void otherFilesInTheFolderReadNothing() {
        QFETCH(int, way);
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        auto* watcher = form.findChild<QFileSystemWatcher*>();
        auto* reloadDelay = form.findChild<QTimer*>(QStringLiteral("ReloadDelay"));
        QVERIFY(watcher && reloadDelay);
        QSignalSpy folderChanged(watcher, &QFileSystemWatcher::directoryChanged);
        QSignalSpy reloaded(&form, &TForm1::BoardReloaded);
        switch (way) {
            case 0:
                form.actRemember->trigger();
                form.Timer1Timer();
                QVERIFY(QFile::exists(fx.Path("bosstimer.state")));
                fx.AdvanceSeconds(1);
                QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok0")),
                                  Qt::LeftButton);
                form.Timer1Timer();
                break;
            case 1:
                QVERIFY(WriteAs(fx.Path("notes.txt"), "Орк у реки", Way::InPlace));
                break;
            case 2:
                QVERIFY(WriteAs(fx.Path("notes.txt"), "Орк у реки", Way::InPlace));
                QVERIFY(WriteAs(fx.Path("notes.txt"), "Орк у моста", Way::RenameReplace));
                break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!folderChanged.isEmpty(), 5000);
        QVERIFY(!reloadDelay->isActive());
        QVERIFY(WriteAs(fx.SettingsPath(), Edited, Way::RenameReplace));
        QTRY_COMPARE_WITH_TIMEOUT(reloaded.size(), 1, ReloadMs);
        QCOMPARE(form.pc->tabText(0), QStringLiteral("Горы"));
        QVERIFY(fx.Errors.isEmpty());
    }

    // A broken edit: its error is shown once, with the place, and the board keeps running
    // as it was; the next good edit is taken.
    void brokenEdit_data() {
        QTest::addColumn<QByteArray>("broken");
        QTest::addColumn<QString>("says");
        QByteArray badValue = TwoPages;
        badValue.replace(R"(deltatime="60")", R"(deltatime="6o")");
        QTest::newRow("a value") << badValue << QStringLiteral(R"(attribute "deltatime": "6o")");
        QTest::newRow("not well-formed") << TwoPages.left(TwoPages.size() / 2) << QString();
    }

    void brokenEdit() {
        QFETCH(QByteArray, broken);
        QFETCH(QString, says);
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
        QVERIFY(WriteAs(fx.SettingsPath(), broken, Way::InPlace));
        QTRY_COMPARE_WITH_TIMEOUT(fx.Errors.size(), 1, ReloadMs);
        QVERIFY2(fx.Errors[0].startsWith(fx.SettingsPath() + QLatin1Char(':')) &&
                     fx.Errors[0].contains(says),
                 qPrintable(fx.Errors[0]));
        // The same contents again (saved twice, or the folder touched): not shown again.
        form.ReloadSettings();
        QCOMPARE(fx.Errors.size(), 1);
        QCOMPARE(form.pc->count(), 3);
        QCOMPARE(form.BossResps.Count(), 4);
        fx.AdvanceSeconds(60);
        form.Timer1Timer();
        QCOMPARE(Cell(form, 0, 0), TimeText(form.BossResps[0].KillTime + 600 * Second));
        QCOMPARE(form.eCurrentTime->text(), TimeText(fx.Now));

        QVERIFY(WriteAs(fx.SettingsPath(), Edited, Way::RenameReplace));
        QTRY_COMPARE_WITH_TIMEOUT(form.pc->count(), 2, ReloadMs);
        QCOMPARE(fx.Errors.size(), 1);
        QVERIFY(form.BossResps[2].KillTime != 0);
    }

    // The file replaced by a named pipe while the program runs: refused at once with one
    // error, never waited on, and the board goes on; a good file in its place is taken.
    void namedPipeInPlaceOfTheFile() {
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        QVERIFY(QFile::remove(fx.SettingsPath()));
        QCOMPARE(::mkfifo(QFile::encodeName(fx.SettingsPath()).constData(), 0600), 0);
        QTRY_COMPARE_WITH_TIMEOUT(fx.Errors.size(), 1, ReloadMs);
        QVERIFY2(fx.Errors[0].startsWith(fx.SettingsPath() + QLatin1Char(':')) &&
                     fx.Errors[0].contains(QStringLiteral("named pipe")),
                 qPrintable(fx.Errors[0]));
        form.ReloadSettings();
        QCOMPARE(fx.Errors.size(), 1);
        QCOMPARE(form.pc->count(), 3);

        QVERIFY(WriteAs(fx.SettingsPath(), Edited, Way::RenameReplace));
        QTRY_COMPARE_WITH_TIMEOUT(form.pc->count(), 2, ReloadMs);
        QCOMPARE(fx.Errors.size(), 1);
    }

    // An edit while a boss's alarm goes on: the alarm goes on, the sound is not started over.
    void editDuringAlarm() {
        TWindowFixture fx;
        QByteArray withSound = TwoPages;
        withSound.replace(R"(<sound on="0"/>)", R"(<sound on="1"/>)");
        withSound.replace(R"(<lamp on="0"/>)", R"(<lamp on="1"/>)");
        TForm1& form = OpenShown(fx, withSound);
        TPlayerTap tap(*form.MediaPlayer1);
        form.SetAlarmPlayer(&tap);
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok2")), Qt::LeftButton);
        fx.AdvanceSeconds(900 - 60);
        form.Timer1Timer();
        form.Timer1Timer();
        QVERIFY(form.AlarmState().FAlarmActive);
        QCOMPARE(tap.Log.count(QStringLiteral("rewind")), 1);
        const TDateTime due = form.BossResps[2].FirstTime;

        QVERIFY(WriteAs(fx.SettingsPath(), Edited, Way::InPlace));
        QTRY_COMPARE_WITH_TIMEOUT(form.pc->count(), 2, ReloadMs);
        tap.Log.clear();
        fx.AdvanceSeconds(1);
        form.Timer1Timer();
        form.Timer1Timer();
        QVERIFY(form.AlarmState().FAlarmActive);
        QCOMPARE(form.BossResps[3].FirstTime, due);  // the second "Орк", now index 3
        QVERIFY2(!tap.Log.contains(QStringLiteral("rewind")), qPrintable(tap.Log.join(u' ')));
        QCOMPARE(form.AlarmState().FLastAlarmIndex, 3);
        fx.AdvanceSeconds(60);
        form.Timer1Timer();
        QVERIFY(!form.AlarmState().FAlarmActive);
    }

    // At close the switches go into the file as it is on disk then, even when it changed too
    // late for a reload: unchanged, as always; changed and readable, patched into the new
    // bytes; changed and unreadable, left alone.
    void switchesIntoTheFileAtClose_data() {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<QByteArray>("expected");
        QByteArray same = TwoPages;
        same.replace(R"(<lamp on="0"/>)", R"(<lamp on="1"/>)");
        QTest::newRow("unchanged") << QByteArray() << same;
        QByteArray edited = Edited;
        edited.replace(R"(<sound on="1"/>)", R"(<sound on="0"/>)");
        QTest::newRow("changed, readable") << Edited << edited;
        const QByteArray broken = Edited.left(Edited.size() - 20);
        QTest::newRow("changed, unreadable") << broken << broken;
    }

    void switchesIntoTheFileAtClose() {
        QFETCH(QByteArray, onDisk);
        QFETCH(QByteArray, expected);
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        form.chbLamp->setChecked(true);
        form.chbSound->setChecked(false);
        if (!onDisk.isNull()) QVERIFY(WriteAs(fx.SettingsPath(), onDisk, Way::InPlace));
        fx.Close();  // before the reload is due
        QCOMPARE(ReadFile(fx.SettingsPath()), expected);
        QVERIFY(fx.Errors.isEmpty());
    }
};

QTEST_MAIN(TstLiveReload)
#include "tst_livereload.moc"
