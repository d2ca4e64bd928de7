// The real program, started as users start it: SIGTERM, SIGINT and SIGHUP close the window
// the normal way, so the switches are written back to the settings file. Right at start-up
// and once the window has run a while; with settings read whole, and with settings whose
// third boss cannot be read, so that start-up shows an error box and waits for a click: the
// signal, before the box or while it waits, ends the program all the same.
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "QuitBySignal.h"
#include "TestSupport.h"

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

QByteArray Written(QByteArray xml) {
    return xml.replace(R"(<lamp on="maybe"/>)", R"(<lamp on="0"/>)");
}

}  // namespace

class TstQuit : public QObject {
    Q_OBJECT
private slots:
    void signalWritesSettings_data() {
        QTest::addColumn<bool>("errorBox");
        QTest::addColumn<int>("sig");
        QTest::addColumn<int>("pauseMs");  // picks the moment of the signal only
        for (const bool errorBox : {false, true}) {
            for (const auto& [sig, name] :
                 {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
                // Right after the handlers are in place, and well after the window (or the
                // box) is up.
                for (const int pause : {0, 300, 800}) {
                    QTest::addRow("%s, %s after %d ms", errorBox ? "error box" : "read whole", name,
                                  pause)
                        << errorBox << sig << pause;
                }
            }
        }
    }

    void signalWritesSettings() {
        QFETCH(bool, errorBox);
        QFETCH(int, sig);
        QFETCH(int, pauseMs);
        QTemporaryDir dir;
        const QString program = MakeProgramFolder(QStringLiteral(BOSSTIMER_EXE), dir.path());
        QVERIFY(!program.isEmpty());
        QByteArray xml = Settings;
        if (errorBox) xml.replace(R"(name="Drake" x="0")", R"(name="Drake" x="zero")");
        const QString settings = dir.filePath(QStringLiteral("bosstimer.xml"));
        QVERIFY(WriteFile(settings, xml));

        TSignalledProgram run(program);
        QVERIFY(run.Start());
        QCOMPARE(run.Quit(sig, pauseMs), QString());
        QCOMPARE(ReadFile(settings), Written(xml));
    }
};

QTEST_GUILESS_MAIN(TstQuit)
#include "tst_quit.moc"
