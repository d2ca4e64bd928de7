// bosstimer-web: the clan room's page and the members' WebSockets, passed to the broker. Runs
// without a display; writes one line to standard error for every WebSocket opened, ended or
// refused (journald keeps them under systemd). SIGTERM and SIGINT close every WebSocket with
// "relay stopping" and end the program once all are down, within a few seconds. It takes as
// many file descriptors as the system allows it.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "Language.h"
#include "RelayOptions.h"
#include "RelayServer.h"

namespace {

int StopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(StopPipe[1], &byte, 1);
}

void WriteLine(const QString& line) {
    std::fputs((line + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("bosstimer-web"));
    app.setApplicationVersion(QStringLiteral(BOSSTIMER_VERSION));
    bosstimer::InstallLanguage();

    // The page installed with the program: share/bosstimer/web beside its bin folder.
    const QString defaultRoot = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                QStringLiteral("/" BOSSTIMER_WEB_FROM_BIN));
    const bosstimer::TRelayCommandLine line =
        bosstimer::ParseRelayCommandLine(app.arguments(), defaultRoot);
    if (line.Done) {
        std::fputs(line.Output.toLocal8Bit().constData(), line.ToStandardError ? stderr : stdout);
        return line.ExitCode;
    }

    // Two descriptors a WebSocket: as many as the system allows this process (the soft limit
    // is often 1024, the hard one far above).
    if (rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, StopPipe) != 0) return 1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    bosstimer::TRelayServer server(line.Options, WriteLine);
    QString error;
    if (!server.Start(&error)) {
        WriteLine(error);
        return 1;
    }

    QSocketNotifier stop(StopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(StopPipe[0], &byte, 1);
        stop.setEnabled(false);
        QObject::connect(&server, &bosstimer::TRelayServer::Idle, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // A member that does not answer the close is not waited for long.
        QTimer::singleShot(3000, &app, &QCoreApplication::quit);
        server.Stop();
    });
    return app.exec();
}
