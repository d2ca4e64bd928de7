#include "QuitSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace bosstimer {

namespace {

// [0] is written by the handler, [1] read by the event loop. Both ends are non-blocking: a
// handler must never wait, even when a flood of signals has filled the socket.
int QuitSocket[2] = {-1, -1};
volatile std::sig_atomic_t QuitPending = 0;

void OnQuitSignal(int sig) {
    // The handler interrupts arbitrary code, which may be about to read errno.
    const int savedErrno = errno;
    QuitPending = 1;
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] const auto n = ::write(QuitSocket[0], &byte, 1);
    errno = savedErrno;
}

// Closes the error box that is waiting for a click, if any, so that its event loop returns
// and the code that opened it goes on.
void CloseModalBoxes() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        if (QApplication::activeModalWidget() == modal) return;  // it refused to close
    }
}

}  // namespace

bool TQuitSignals::Catch() {
    if (QuitSocket[0] >= 0) return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, QuitSocket) != 0) {
        QuitSocket[0] = QuitSocket[1] = -1;
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool all = true;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) all = ::sigaction(sig, &sa, nullptr) == 0 && all;
    return all;
}

bool TQuitSignals::Pending() {
    return QuitPending != 0;
}

TQuitSignals::TQuitSignals(QObject* parent) : QObject(parent) {
    if (QuitSocket[1] < 0) return;
    FNotifier = new QSocketNotifier(QuitSocket[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TQuitSignals::Read);
}

TQuitSignals::~TQuitSignals() = default;

void TQuitSignals::Read() {
    char byte = 0;
    while (::read(QuitSocket[1], &byte, 1) == 1) {
        FCame = true;
        CloseModalBoxes();
        if (FWindow) FWindow->close();
        emit Quit(static_cast<unsigned char>(byte));
    }
}

}  // namespace bosstimer
