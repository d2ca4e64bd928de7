// SIGTERM, SIGINT and SIGHUP at any moment close the window the normal way, and the settings
// are written back: while start-up runs, in the middle of a tick, in the middle of a tick
// during the alarm, and while an error box waits for a click at start-up or at close. Each
// case runs in rounds, the signal landing at a different point each round. The real program
// also quits on a signal while it loads a large settings file, and when its settings file is
// a named pipe or a device that it refuses. (The real program's error box at start-up and its
// plain quit: tests/app/tst_quit.cpp.)
#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <csignal>
#include <random>

#include "AlarmSound.h"
#include "HardeningSupport.h"
#include "QuitBySignal.h"
#include "QuitSignals.h"
#include "WindowFiles.h"
#include "WindowFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// "maybe" reads as unchecked, and is written back as "0": a written file shows it.
const QByteArray Settings = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="maybe"/>
  <sound on="1"/>
  <tabs>
    <page caption="Camp">
      <boss name="Imp" x="0" y="0" deltatime="60"/>
      <boss name="Ogre" x="0" y="0" deltatime="600"/>
      <boss name="Drake" x="0" y="0" deltatime="3600"/>
    </page>
  </tabs>
</settings>
)";

QByteArray Written(const QByteArray& settings) {
    QByteArray xml = settings;
    return xml.replace(R"(<lamp on="maybe"/>)", R"(<lamp on="0"/>)");
}

enum class TMoment { StartUp, Tick, Alarm };

// Counts the close events the window gets: a signal must close it as its close button does.
struct TCloseCounter : QObject {
    int closes = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) ++closes;
        return false;
    }
};

// If a case hangs in an error box that the signal failed to close, this closes the box after
// a while and says so, so the test fails instead of waiting for ever.
struct TBoxWatchdog {
    bool fired = false;
    QTimer timer;
    TBoxWatchdog() {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                fired = true;
                box->close();
            }
        });
        timer.start(20000);
    }
};

}  // namespace

class TstSignals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(TQuitSignals::Catch()); }

    void signalClosesWindow_data() {
        QTest::addColumn<int>("sig");
        QTest::addColumn<int>("moment");
        QTest::addColumn<int>("raiseAt");  // the clock reading during which the signal comes

        std::mt19937 rng(20240611);
        std::uniform_int_distribution<int> reading(1, 30);  // within the first few ticks
        const std::pair<int, const char*> quitSignals[] = {
            {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
        const std::pair<TMoment, const char*> moments[] = {
            {TMoment::StartUp, "start-up"}, {TMoment::Tick, "tick"}, {TMoment::Alarm, "alarm"}};
        for (int round = 0; round < 4; ++round) {
            for (const auto& [sig, sigName] : quitSignals) {
                for (const auto& [moment, momentName] : moments) {
                    const int at = moment == TMoment::StartUp ? 0 : reading(rng);
                    QTest::addRow("%s during %s, round %d (reading %d)", sigName, momentName, round,
                                  at)
                        << sig << static_cast<int>(moment) << at;
                }
            }
        }
    }

    void signalClosesWindow() {
        QFETCH(int, sig);
        QFETCH(int, moment);
        QFETCH(int, raiseAt);

        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Settings);
        TQuitSignals quit;
        int alarmAtQuit = -1;

        // The window is made as the program makes it, with its 100 ms timer running; only the
        // clock is the test's, so that the signal can come while a tick reads it.
        TForm1* form = nullptr;
        int readings = 0;
        TForm1Options options;
        PutFilesBeside(options, fx.Path("bosstimer"));
        options.ShowError = [&](const QString& e) { fx.Errors << e; };
        options.Clock = [&] {
            const bool counting =
                form != nullptr && (static_cast<TMoment>(moment) == TMoment::Tick ||
                                    (static_cast<TMoment>(moment) == TMoment::Alarm &&
                                     form->AlarmState().FAlarmActive));
            if (counting && ++readings == raiseAt) ::raise(sig);
            return fx.Now;
        };
        connect(&quit, &TQuitSignals::Quit, this, [&](int caught) {
            QCOMPARE(caught, sig);
            alarmAtQuit = form != nullptr && form->AlarmState().FAlarmActive;
        });

        if (static_cast<TMoment>(moment) == TMoment::StartUp) ::raise(sig);  // waits for the loop
        fx.Form = std::make_unique<TForm1>(std::move(options));
        form = fx.Form.get();
        QVERIFY2(fx.Errors.isEmpty(), qPrintable(fx.Errors.join(QLatin1Char('\n'))));
        TCloseCounter closes;
        form->installEventFilter(&closes);
        quit.SetWindow(form);
        if (static_cast<TMoment>(moment) == TMoment::Alarm) {
            form->BossResps.RestartTimer(0);  // 60 s ahead: inside its alarm window at once
        }
        form->show();

        QTRY_VERIFY_WITH_TIMEOUT(quit.Came(), 15000);
        QVERIFY(!form->isVisible());
        QCOMPARE(closes.closes, 1);
        if (static_cast<TMoment>(moment) == TMoment::Alarm) {
            QCOMPARE(alarmAtQuit, 1);
            QVERIFY(form->MediaPlayer1->IsPlaying());
        } else if (static_cast<TMoment>(moment) == TMoment::Tick) {
            QVERIFY(readings >= raiseAt);  // it came while a tick read the clock
        }

        quit.SetWindow(nullptr);
        fx.Close();
        QVERIFY2(fx.Errors.isEmpty(), qPrintable(fx.Errors.join(QLatin1Char('\n'))));
        QCOMPARE(fx.ReadSettings(), Written(Settings));
    }

    void signalClosesErrorBox_data() {
        QTest::addColumn<int>("sig");
        QTest::addColumn<bool>("atStartUp");  // else at close
        for (int round = 0; round < 2; ++round) {
            for (const auto& [sig, name] :
                 {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
                QTest::addRow("%s at start-up, round %d", name, round) << sig << true;
                QTest::addRow("%s at close, round %d", name, round) << sig << false;
            }
        }
    }

    // The window shows its errors in real message boxes here, as in the program. The signal
    // comes while the box waits: the box closes, start-up or close goes on, and the settings
    // are written as far as they can be.
    void signalClosesErrorBox() {
        QFETCH(int, sig);
        QFETCH(bool, atStartUp);

        TWindowFixture fx;
        fx.CopyAssets();
        const QString program = fx.Dir.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkdir(program));
        for (const char* asset : {"t_red_small.bmp", "signal.wav"})
            QVERIFY(
                QFile::rename(fx.Path(asset), program + QLatin1Char('/') + QLatin1String(asset)));
        QByteArray xml = Settings;
        // At start-up: the third boss cannot be read, so start-up shows an error box.
        if (atStartUp) xml.replace(R"(name="Drake" x="0")", R"(name="Drake" x="zero")");
        const QString settings = program + QStringLiteral("/bosstimer.xml");
        QVERIFY(WriteFile(settings, xml));

        TQuitSignals quit;
        TForm1Options options;
        PutFilesBeside(options, program + QStringLiteral("/bosstimer"));
        options.Clock = [&] { return fx.Now; };
        TBoxWatchdog watchdog;
        bool boxSeen = false;
        // Runs in the next event loop, which is the box's own.
        const auto signalDuringBox = [&] {
            QTimer::singleShot(0, [&] {
                boxSeen = QApplication::activeModalWidget() != nullptr;
                ::raise(sig);
            });
        };

        if (atStartUp) {
            signalDuringBox();
            auto form = std::make_unique<TForm1>(std::move(options));
            QVERIFY(!watchdog.fired);
            QVERIFY(boxSeen);
            QVERIFY(quit.Came());  // so the program does not even show the window
            QCOMPARE(form->BossResps.Count(), 3);
            form.reset();
            QCOMPARE(ReadFile(settings), Written(xml));
        } else {
            auto form = std::make_unique<TForm1>(std::move(options));
            QVERIFY(!quit.Came());
            // The folder is moved away while the program runs: saving fails, and says so in
            // a box; the file in its new place stays as it was.
            const QString moved = fx.Dir.filePath(QStringLiteral("moved"));
            QVERIFY(QDir().rename(program, moved));
            signalDuringBox();
            form.reset();
            QVERIFY(!watchdog.fired);
            QVERIFY(boxSeen);
            QVERIFY(quit.Came());
            QCOMPARE(ReadFile(moved + QStringLiteral("/bosstimer.xml")), xml);
        }
    }

    void programQuitsDuringSlowLoad_data() {
        QTest::addColumn<int>("pauseMs");
        std::mt19937 rng(20261215);
        // The load of the largest file takes a good part of a second or more: the signal lands
        // while it is read, while the pages are built, or after.
        std::uniform_int_distribution<int> pause(0, 1500);
        for (int round = 0; round < 6; ++round) {
            const int ms = pause(rng);
            QTest::addRow("after %d ms", ms) << ms;
        }
    }

    // As many pages and bosses as the program takes. The program ends after the signal
    // wherever the load is; the file is either left as it was (not yet read whole) or
    // written back as at any close.
    void programQuitsDuringSlowLoad() {
        QFETCH(int, pauseMs);
        TWindowFixture fx;
        const QString program = MakeProgramFolder(QStringLiteral(BOSSTIMER_EXE), fx.Dir.path());
        QVERIFY(!program.isEmpty());
        QByteArray xml =
            "<?xml version=\"1.0\"?>\n<settings>\n  <lamp on=\"maybe\"/>\n  <sound on=\"1\"/>\n  "
            "<tabs>\n";
        for (int page = 0; page < 1000; ++page) {
            xml += "    <page caption=\"Page " + QByteArray::number(page) + "\">\n";
            for (int b = 0; b < 10; ++b)
                xml += "      <boss name=\"Boss " + QByteArray::number(page * 10 + b) +
                       "\" x=\"0\" y=\"0\" deltatime=\"600\"/>\n";
            xml += "    </page>\n";
        }
        xml += "  </tabs>\n</settings>\n";
        fx.WriteSettings(xml);

        TSignalledProgram run(program);
        QVERIFY(run.Start());
        // Ends at all, with status 0, within a bound generous enough for a machine shared with
        // builds and slowed by the sanitizers (half a second on a quiet one). How quickly the
        // load goes is measured by scripts/bench, not here.
        QCOMPARE(run.Quit(SIGTERM, pauseMs, 60000), QString());
        const QByteArray after = fx.ReadSettings();
        QVERIFY(after == xml || after == Written(xml));
        QCOMPARE(FilesIn(fx.Dir.path()),
                 (QStringList{QStringLiteral("bosstimer"), QStringLiteral("bosstimer.xml"),
                              QStringLiteral("signal.wav"), QStringLiteral("t_red_small.bmp")}));
    }

    void programQuitsWithHostileFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << QStringLiteral("fifo");
        QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
        QTest::newRow("link to /dev/urandom") << QStringLiteral("urandom");
        QTest::newRow("folder") << QStringLiteral("folder");
    }

    // A settings file that is no regular file is refused at once with an error box: no open
    // that waits for a writer, no read that never ends (either would hold the program for
    // ever, past any time-out). SIGTERM then ends the program, and the file is left as it was.
    void programQuitsWithHostileFile() {
        QFETCH(QString, kind);
        TWindowFixture fx;
        const QString program = MakeProgramFolder(QStringLiteral(BOSSTIMER_EXE), fx.Dir.path());
        QVERIFY(!program.isEmpty());
        const QString settings = fx.SettingsPath();
        const QByteArray name = QFile::encodeName(settings);
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(fx.Dir.path()).mkdir(QStringLiteral("bosstimer.xml")));
        } else {
            QVERIFY(QFile::link(QStringLiteral("/dev/") + kind, settings));
        }
        struct stat before {};
        QCOMPARE(::lstat(name.constData(), &before), 0);

        TSignalledProgram run(program);
        QVERIFY(run.Start());
        // The pause lets the program reach its open and read of the file, where a blocking
        // open or an endless read would hold it.
        QCOMPARE(run.Quit(SIGTERM, 700), QString());

        struct stat after {};
        QCOMPARE(::lstat(name.constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
    }
};

QTEST_MAIN(TstSignals)
#include "tst_signals.moc"
