// The real program, started as users start it: SIGTERM, SIGINT and SIGHUP close the window
// the normal way, so the switches are written back to the settings file.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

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

// True once the process has a handler installed for the signal.
bool catches(qint64 pid, int sig) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask >> (sig - 1) & 1u);
    }
    return false;
}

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
        const QString program = dir.filePath(QStringLiteral("bosstimer"));
        QVERIFY(QFile::copy(QStringLiteral(BOSSTIMER_EXE), program));
        for (const char* asset : {"t_red_small.bmp", "signal.wav"})
            QVERIFY(QFile::copy(QStringLiteral(BOSSTIMER_ASSETS_DIR "/") + QLatin1String(asset),
                                dir.filePath(QLatin1String(asset))));
        const QString settings = dir.filePath(QStringLiteral("bosstimer.xml"));
        {
            QFile f(settings);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(Settings);
        }

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program, {});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catches(p.processId(), sig), 10000);
        if (waitMs > 0) QTest::qWait(waitMs);  // let it tick a while before the signal
        ::kill(static_cast<pid_t>(p.processId()), sig);
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);

        QFile f(settings);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray expected = Settings;
        expected.replace(R"(<lamp on="maybe"/>)", R"(<lamp on="0"/>)");
        QCOMPARE(f.readAll(), expected);
    }
};

QTEST_GUILESS_MAIN(TstQuit)
#include "tst_quit.moc"
