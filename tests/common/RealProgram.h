#pragma once
// The built program started as a user starts it: offscreen, on a session bus the test gives,
// with no sound server (none runs, none is started; the sound system's try to reach one goes
// to SoundSocket()), optionally under a tool that runs it as its only child (strace, say).
// Pid() is always the program's own. Killed with the object if still running.
#include <sys/types.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "TestSupport.h"

namespace bosstimer::test {

class TRealProgram {
public:
    ~TRealProgram() {
        if (FProcess.state() == QProcess::NotRunning) return;
        if (const qint64 pid = Pid(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
        FProcess.kill();
        FProcess.waitForFinished(10000);
    }

    // Where the program's sound system looks for its (missing) sound server.
    QString SoundSocket() const { return FRuntime.filePath(QStringLiteral("no-such-socket")); }

    // Starts `wrapper + program + arguments`; true once started.
    bool Start(const QString& program, const QStringList& arguments, const QString& busAddress,
               const QStringList& wrapper = {}) {
        QFile conf(FRuntime.filePath(QStringLiteral("client.conf")));
        if (!conf.open(QIODevice::WriteOnly) || conf.write("autospawn = no\n") < 0) return false;
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + SoundSocket());
        env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), conf.fileName());
        // A sanitizer build's leak check cannot run under a tracer: it would fail the program
        // at exit whatever the program did. Everything else of the sanitizers still runs.
        if (!wrapper.isEmpty()) {
            QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
            if (!asan.isEmpty()) asan += QLatin1Char(':');
            env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral("detect_leaks=0"));
        }
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedChannels);
        FWrapped = !wrapper.isEmpty();
        FProgram = QFileInfo(program).canonicalFilePath();
        if (FWrapped)
            FProcess.start(wrapper.front(), wrapper.mid(1) + QStringList{program} + arguments);
        else
            FProcess.start(program, arguments);
        return FProcess.waitForStarted(10000);
    }

    // The program's process id: the started process, or the wrapper's only child; 0 while
    // the wrapper has not made it yet.
    qint64 Pid() const {
        const qint64 started = FProcess.processId();
        if (!FWrapped || started <= 0) return started;
        const QByteArray children =
            ReadFile(QStringLiteral("/proc/%1/task/%1/children").arg(started)).trimmed();
        return children.isEmpty() ? 0 : children.split(' ').front().toLongLong();
    }

    // True once the program (not a wrapper's child on its way to it) is far enough to take a
    // quit signal the normal way.
    bool Listening() const {
        const qint64 pid = Pid();
        return pid > 0 &&
               QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == FProgram &&
               Catches(pid, SIGTERM);
    }

    QProcess& Process() { return FProcess; }

private:
    QTemporaryDir FRuntime;
    QProcess FProcess;
    QString FProgram;
    bool FWrapped = false;
};

}  // namespace bosstimer::test
