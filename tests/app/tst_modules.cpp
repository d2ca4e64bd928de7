// The real program maps the clan room's libraries (the MQTT client, OpenSSL, the secret store)
// only when it is in a room, and the sound output's (Qt Multimedia, the sound server's client)
// only when an alarm is near: a player who never joins a room and has no timer running never
// loads them. The same program in a room, or with a timer a minute from its alarm, loads them,
// so the check sees what it looks for.
#include <QDateTime>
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
      <boss name="Imp" x="0" y="0" deltatime="600"/>
    </page>
    <page caption="Hills">
      <boss name="Ogre" x="0" y="0" deltatime="600"/>
    </page>
  </tabs>
</settings>
)";

// The libraries only the room, the sound output or the voice needs, as they appear in
// /proc/PID/maps.
const QList<QByteArray> OptionalLibraries = {
    "/libmosquitto.so",       "/libssl.so",           "/libcrypto.so",        "/libsecret-1.so",
    "/bosstimer-clan.so",     "/libpulse.so",         "/libQt6Multimedia.so", "/bosstimer-sound.so",
    "/libQt6TextToSpeech.so", "/bosstimer-speech.so", "/libspeechd.so"};

QList<QByteArray> Mapped(qint64 pid) {
    QList<QByteArray> found;
    const QByteArray maps = ReadFile(QStringLiteral("/proc/%1/maps").arg(pid));
    for (const QByteArray& library : OptionalLibraries)
        if (maps.contains(library)) found << library;
    return found;
}

// The imp's appearance 150 s from now, so its alarm window opens in 30 s.
QByteArray ImpNearItsAlarm() {
    const double now = 25569.0 + double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0;
    const double kill = now - 450.0 / 86400.0;
    return R"({"version":1,"remember":true,"timers":[{"page":"Camp","name":"Imp","ordinal":0,)"
           R"("kill":)" +
           QByteArray::number(kill, 'f', 9) + "}]}";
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
    void optionalLibrariesOnlyWhenUsed() {
        // Started first, so it has run at least as long as the other when looked at.
        TProgram alone;
        QVERIFY(alone.Start({}));
        TProgram member;
        QVERIFY(member.Start(R"({"version":1,"clan":{"broker":"mqtt://127.0.0.1:9","room":"raid",)"
                             R"("player":"Anna","user":"","caFile":"","joined":true}})"));
        QTRY_VERIFY_WITH_TIMEOUT(Mapped(member.Process.processId()).contains("/libmosquitto.so"),
                                 30000);
        QVERIFY(Mapped(member.Process.processId()).contains("/bosstimer-clan.so"));
        TProgram nearAlarm;
        QVERIFY(nearAlarm.Start(ImpNearItsAlarm()));
        QTRY_VERIFY_WITH_TIMEOUT(
            Mapped(nearAlarm.Process.processId()).contains("/libQt6Multimedia.so"), 30000);
        QVERIFY(Mapped(nearAlarm.Process.processId()).contains("/bosstimer-sound.so"));
        QVERIFY(!Mapped(nearAlarm.Process.processId()).contains("/libmosquitto.so"));
        // The voice is off unless the player turns it on.
        QVERIFY(!Mapped(nearAlarm.Process.processId()).contains("/libQt6TextToSpeech.so"));
        QCOMPARE(alone.Process.state(), QProcess::Running);
        QCOMPARE(Mapped(alone.Process.processId()), QList<QByteArray>());
    }
};

QTEST_GUILESS_MAIN(TstModules)
#include "tst_modules.moc"
