// The program entry: one window, run until it is closed. Closing by the window's close
// button, by SIGTERM, SIGINT or SIGHUP, or at the end of the desktop session all take the same
// way out, so the settings are always written back.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "Unit1.h"

namespace {

// A signal handler may do almost nothing: it only writes a byte, and the event loop reads it.
int quitPipe[2] = {-1, -1};

void OnQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(quitPipe[0], &byte, 1);
}

void CatchQuitSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitPipe) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    CatchQuitSignals();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("bosstimer"));

    bosstimer::TForm1Options options;
    options.programFile = QCoreApplication::applicationFilePath();
    auto Form1 = std::make_unique<bosstimer::TForm1>(std::move(options));
    QWidget* window = Form1.get();

    std::unique_ptr<QSocketNotifier> quitNotifier;
    if (quitPipe[1] >= 0) {
        quitNotifier = std::make_unique<QSocketNotifier>(quitPipe[1], QSocketNotifier::Read);
        QObject::connect(quitNotifier.get(), &QSocketNotifier::activated, window, [window] {
            char byte;
            [[maybe_unused]] const auto n = ::read(quitPipe[1], &byte, 1);
            window->close();
        });
    }
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window,
                     [window](QSessionManager&) { window->close(); });

    Form1->show();
    const int rc = app.exec();
    quitNotifier.reset();
    Form1.reset();  // writes the settings back
    return rc;
}
