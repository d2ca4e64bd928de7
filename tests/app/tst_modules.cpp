// The real program maps the clan room's libraries (the MQTT client, OpenSSL, the secret store)
// only when it is in a room: a player who never joins one never loads them. The same program
// with a room remembered in its state file loads the module at start, so the check sees what
// it looks for.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"

using namespace bosstimer::test;

namespace {

const QByteArray Settings = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="0"/>
  <sound on="0"/>
  <tabs>
    <page caption="Camp">
      <boss name="Imp" x="0" y="0" deltatime="60"/>
    </page>
    <page caption="Hills">
      <boss name="Ogre" x="0" y="0" deltatime="600"/>
    </page>
  </tabs>
</settings>
)";

// The libraries only the room needs, as they appear in /proc/PID/maps.
const QList<QByteArray> RoomLibraries = {"/libmosquitto.so", "/libssl.so", "/libcrypto.so",
                                         "/libsecret-1.so", "/bosstimer-clan.so"};

QList<QByteArray> Mapped(qint64 pid) {
    QList<QByteArray> found;
    const QByteArray maps = ReadFile(QStringLiteral("/proc/%1/maps").arg(pid));
    for (const QByteArray& library : RoomLibraries)
        if (maps.contains(library)) found << library;
    return found;
}

struct TProgram {
    QTemporaryDir Dir;
    QProcess Process;

    bool Start(const QByteArray& state) {
        const QString settings = Dir.filePath(QStringLiteral("bosstimer.xml"));
        if (!WriteFile(settings, Settings)) return false;
        if (!state.isEmpty() && !WriteFile(Dir.filePath(QStringLiteral("bosstimer.state")), state))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Process.setProcessEnvironment(env);
        Process.setProcessChannelMode(QProcess::ForwardedChannels);
        Process.start(QStringLiteral(BOSSTIMER_EXE), {QStringLiteral("--settings"), settings});
        return Process.waitForStarted(10000);
    }
    ~TProgram() {
        Process.terminate();
        if (!Process.waitForFinished(30000)) Process.kill();
    }
};

}  // namespace

class TstModules : public QObject {
    Q_OBJECT
private slots:
    void roomLibrariesOnlyInARoom() {
        // Started first, so it has run at least as long as the other when looked at.
        TProgram alone;
        QVERIFY(alone.Start({}));
        TProgram member;
        QVERIFY(member.Start(R"({"version":1,"clan":{"broker":"mqtt://127.0.0.1:9","room":"raid",)"
                             R"("player":"Anna","user":"","caFile":"","joined":true}})"));
        QTRY_VERIFY_WITH_TIMEOUT(Mapped(member.Process.processId()).contains("/libmosquitto.so"),
                                 30000);
        QVERIFY(Mapped(member.Process.processId()).contains("/bosstimer-clan.so"));
        QCOMPARE(alone.Process.state(), QProcess::Running);
        QCOMPARE(Mapped(alone.Process.processId()), QList<QByteArray>());
    }
};

QTEST_GUILESS_MAIN(TstModules)
#include "tst_modules.moc"
