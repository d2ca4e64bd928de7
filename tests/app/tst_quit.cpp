// The real program, started as users start it: SIGTERM, SIGINT and SIGHUP close the window
// the normal way, so the switches are written back to the settings file.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "TestSupport.h"

using namespace bosstimer::test;

namespace {

const QByteArray Settings = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="maybe"/>
  <sound on="1"/>
  <tabs>
    <page caption="Only">
      <boss name="Slime" x="0" y="0" deltatime="300"/>
    </page>
  </tabs>
</settings>
)";

}  // namespace

class TstQuit : public QObject {
    Q_OBJECT
private slots:
    void signalWritesSettings_data() {
        QTest::addColumn<int>("sig");
        QTest::addColumn<int>("waitMs");
        for (int round = 0; round < 3; ++round) {
            // Right at start-up, and once the window has run for a while.
            for (int wait : {0, 300}) {
                QTest::addRow("SIGTERM %d/%d", round, wait) << SIGTERM << wait;
                QTest::addRow("SIGINT %d/%d", round, wait) << SIGINT << wait;
                QTest::addRow("SIGHUP %d/%d", round, wait) << SIGHUP << wait;
            }
        }
    }

    void signalWritesSettings() {
        QFETCH(int, sig);
        QFETCH(int, waitMs);
        QTemporaryDir dir;
        const QString program = MakeProgramFolder(QStringLiteral(BOSSTIMER_EXE), dir.path());
        QVERIFY(!program.isEmpty());
        const QString settings = dir.filePath(QStringLiteral("bosstimer.xml"));
        QVERIFY(WriteFile(settings, Settings));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program, {});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(Catches(p.processId(), sig), 10000);
        if (waitMs > 0) QTest::qWait(waitMs);  // let it tick a while before the signal
        ::kill(static_cast<pid_t>(p.processId()), sig);
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);

        QByteArray expected = Settings;
        expected.replace(R"(<lamp on="maybe"/>)", R"(<lamp on="0"/>)");
        QCOMPARE(ReadFile(settings), expected);
    }
};

QTEST_GUILESS_MAIN(TstQuit)
#include "tst_quit.moc"
