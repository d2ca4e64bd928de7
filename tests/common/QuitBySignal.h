#pragma once
// The real program started as a user starts it (offscreen, in the test's own environment
// otherwise), sent a quit signal once its handlers are in place, and awaited to its end.
#include <sys/types.h>

#include <QProcess>
#include <QString>
#include <QTest>
#include <csignal>

#include "TestSupport.h"

namespace bosstimer::test {

class TSignalledProgram {
public:
    explicit TSignalledProgram(const QString& program) : FProgram(program) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    ~TSignalledProgram() {
        if (FProcess.state() == QProcess::NotRunning) return;
        FProcess.kill();
        FProcess.waitForFinished(30000);
    }
    TSignalledProgram(const TSignalledProgram&) = delete;
    TSignalledProgram& operator=(const TSignalledProgram&) = delete;

    bool Start() {
        FProcess.start(FProgram, {});
        return FProcess.waitForStarted(30000);
    }

    // Waits until the program catches sig, lets pauseMs pass (it only picks the moment of
    // the signal), sends it, and waits up to exitMs for the end. Empty when the program ended
    // on its own with status 0; else what went wrong.
    QString Quit(int sig, int pauseMs, int exitMs = 30000) {
        if (!QTest::qWaitFor([&] { return Catches(FProcess.processId(), sig); }, 30000))
            return QStringLiteral("no handler for signal %1 after 30 s").arg(sig);
        if (pauseMs > 0) QTest::qWait(pauseMs);
        if (::kill(static_cast<pid_t>(FProcess.processId()), sig) != 0)
            return QStringLiteral("the signal could not be sent");
        if (!FProcess.waitForFinished(exitMs))
            return QStringLiteral("still running %1 s after signal %2").arg(exitMs / 1000).arg(sig);
        if (FProcess.exitStatus() != QProcess::NormalExit)
            return QStringLiteral("ended by a signal of its own (crashed)");
        if (FProcess.exitCode() != 0)
            return QStringLiteral("exit status %1").arg(FProcess.exitCode());
        return {};
    }

private:
    QString FProgram;
    QProcess FProcess;
};

}  // namespace bosstimer::test
