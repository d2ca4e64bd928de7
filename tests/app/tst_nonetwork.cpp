// A program that never joins a clan room sends nothing anywhere. The real program runs under
// strace from its start to its close: through a tick with an alarm (its sound system reaching
// for a sound server), a reload of the edited settings and the close that writes them back.
// It may make local sockets only (unix ones for the session bus and the sound server, netlink
// ones to the kernel); no socket, connect or send of any internet family is allowed, whether
// it never was in a room or has left one.
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "PrivateBus.h"
#include "RealProgram.h"
#include "TestSupport.h"

using namespace bosstimer::test;

namespace {

QByteArray Settings(bool lamp) {
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on=")") +
           (lamp ? "1" : "0") + R"("/>
  <sound on="1"/>
  <tabs>
    <page caption="Forest">
      <boss name="Orc" x="0" y="0" deltatime="600"/>
    </page>
  </tabs>
</settings>
)";
}

// Timers remembered, the orc killed 590 s ago: it appears in 10 s, so the first ticks are in
// its alarm window.
QByteArray State(const QByteArray& clan) {
    // Days since 1899-12-30; 1970-01-01 is day 25569.
    const double kill =
        static_cast<double>(QDateTime::currentMSecsSinceEpoch() - 590 * 1000) / 86400000.0 +
        25569.0;
    QByteArray state = R"({"version":1,"remember":true,"timers":[{"page":"Forest","name":"Orc",)"
                       R"("ordinal":0,"kill":)" +
                       QByteArray::number(kill, 'f', 9) + "}]";
    if (!clan.isEmpty()) state += R"(,"clan":)" + clan;
    return state + "}";
}

// Whether a line of the trace is a connect to this path.
bool ConnectsTo(const QByteArray& trace, const QByteArray& path) {
    for (const QByteArray& line : trace.split('\n'))
        if (line.contains(" connect(") && line.contains(path)) return true;
    return false;
}

// The socket families named in the trace that are not local ones.
QStringList ForeignFamilies(const QByteArray& trace) {
    static const QSet<QString> Local{QStringLiteral("AF_UNIX"), QStringLiteral("AF_LOCAL"),
                                     QStringLiteral("AF_NETLINK")};
    static const QRegularExpression Family(QStringLiteral("AF_[A-Z0-9_]+"));
    QStringList foreign;
    for (const QByteArray& line : trace.split('\n')) {
        const QString text = QString::fromUtf8(line);
        for (const QRegularExpressionMatch& m : Family.globalMatch(text))
            if (!Local.contains(m.captured())) foreign << text;
    }
    return foreign;
}

}  // namespace

class TstNoNetwork : public QObject {
    Q_OBJECT

    TPrivateBus FBus;

private slots:
    void initTestCase() {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty(),
                 "strace is not installed (scripts/install-deps installs it)");
        QVERIFY(FBus.Start());
    }

    void sendsNothing_data() {
        QTest::addColumn<QByteArray>("clan");
        QTest::newRow("never in a room") << QByteArray();
        QTest::newRow("left a room") << QByteArray(
            R"({"broker":"mqtt://127.0.0.1:1","room":"raid","player":"Anna","user":"",)"
            R"("caFile":"","joined":false})");
    }

    void sendsNothing() {
        QFETCH(QByteArray, clan);
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("bosstimer.xml"));
        const QString trace = dir.filePath(QStringLiteral("trace"));
        QVERIFY(WriteFile(settings, Settings(true)));
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("bosstimer.state")), State(clan)));

        TRealProgram program;
        QVERIFY(program.Start(
            QStringLiteral(BOSSTIMER_EXE), {QStringLiteral("--settings"), settings}, FBus.Address,
            {QStandardPaths::findExecutable(QStringLiteral("strace")), QStringLiteral("-f"),
             QStringLiteral("-qq"), QStringLiteral("-e"),
             QStringLiteral("trace=socket,socketpair,connect,bind,sendto,sendmsg,sendmmsg,openat"),
             QStringLiteral("-e"), QStringLiteral("signal=none"), QStringLiteral("-o"), trace}));

        // A tick in the alarm window: the sound system reaches for its (missing) server.
        QTRY_VERIFY_WITH_TIMEOUT(
            ConnectsTo(ReadFile(trace), QFile::encodeName(program.SoundSocket())), 30000);

        // The boss list edited: the program reads it again.
        const QByteArray opened = "\"" + QFile::encodeName(settings) + "\"";
        const qsizetype opensBefore = ReadFile(trace).count(opened);
        QVERIFY(opensBefore > 0);
        QVERIFY(WriteFile(settings, Settings(false)));
        QTRY_VERIFY_WITH_TIMEOUT(ReadFile(trace).count(opened) > opensBefore, 30000);

        // Closed as at logout; the tracer ends with the program.
        QTRY_VERIFY_WITH_TIMEOUT(program.Listening(), 30000);
        QVERIFY(::kill(static_cast<pid_t>(program.Pid()), SIGTERM) == 0);
        QVERIFY(program.Process().waitForFinished(30000));
        QCOMPARE(program.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.Process().exitCode(), 0);

        const QByteArray all = ReadFile(trace);
        QVERIFY(all.contains("AF_UNIX"));  // the trace saw the program's sockets
        const QStringList foreign = ForeignFamilies(all);
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TstNoNetwork)
#include "tst_nonetwork.moc"
