#pragma once
// What many tests need: whole files read and written, the files of a folder, a program
// folder made from the built program and the test assets, whether a started program has its
// quit handlers in place yet, a watch that sees every open of a file, and what a test does
// when this machine lacks a part it needs.

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace bosstimer::test {

// The whole file; empty when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A test asset (the lamp image, the alarm sound, the example settings).
inline QString AssetPath(const char* name) {
    return QStringLiteral(BOSSTIMER_ASSETS_DIR "/") + QLatin1String(name);
}

// Puts the program `executable` into `folder` as "bosstimer", with the lamp image and the
// alarm sound beside it, as a user unpacks it; returns the program's path, empty on failure.
inline QString MakeProgramFolder(const QString& executable, const QString& folder) {
    const QString program = folder + QStringLiteral("/bosstimer");
    bool ok = QFile::copy(executable, program);
    for (const char* asset : {"t_red_small.bmp", "signal.wav"})
        ok = QFile::copy(AssetPath(asset), folder + QLatin1Char('/') + QLatin1String(asset)) && ok;
    return ok ? program : QString();
}

// True once the process has a handler installed for the signal.
inline bool Catches(qint64 pid, int sig) {
    const QByteArray status = ReadFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask >> (sig - 1) & 1u);
    }
    return false;
}

// Counts every open and every read of the watched files from its creation on. The kernel
// queues the event at the moment of the open, so counting afterwards misses nothing, and a
// file opened by any thread or any library (libxml2's own loaders included) is seen.
class TOpenWatch {
public:
    explicit TOpenWatch(const QStringList& files) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const QString& file : files) {
            if (inotify_add_watch(FFd, QFile::encodeName(file).constData(), IN_OPEN | IN_ACCESS) <
                0) {
                FWatching = false;
            }
        }
    }
    ~TOpenWatch() {
        if (FFd >= 0) ::close(FFd);
    }
    TOpenWatch(const TOpenWatch&) = delete;
    TOpenWatch& operator=(const TOpenWatch&) = delete;

    // False when a file could not be watched (it must exist before the watch starts).
    bool Ok() const { return FFd >= 0 && FWatching; }

    int Events() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & (IN_OPEN | IN_ACCESS)) ++FEvents;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return FEvents;
    }

private:
    int FFd;
    bool FWatching = true;
    int FEvents = 0;
};

// The tests run under CI (CI=true, as CI services set it).
inline bool UnderCi() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

}  // namespace bosstimer::test

// A part the test needs and this machine lacks (a sound server, a tmpfs that can be mounted):
// under CI the test fails, as the run must not pass without what it is meant to try; elsewhere
// it is skipped, and says so on standard error, since ctest counts a skip as a pass.
#define BOSSTIMER_NEEDS(present, what)                                              \
    do {                                                                            \
        if (!(present)) {                                                           \
            const QString missing_ = (what);                                        \
            if (::bosstimer::test::UnderCi())                                       \
                QFAIL(qPrintable(QStringLiteral("missing under CI: ") + missing_)); \
            qWarning("SKIPPED, this machine lacks %s (under CI=true this fails)",   \
                     qPrintable(missing_));                                         \
            QSKIP(qPrintable(QStringLiteral("missing: ") + missing_));              \
        }                                                                           \
    } while (false)
