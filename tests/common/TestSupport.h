#pragma once
// What many tests need: whole files read and written, the files of a folder, a program
// folder made from the built program and the test assets, whether a started program has its
// quit handlers in place yet, and a watch that sees every open of a file.

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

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
class OpenWatch {
public:
    explicit OpenWatch(const QStringList& files) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const QString& file : files) {
            if (inotify_add_watch(fd_, QFile::encodeName(file).constData(), IN_OPEN | IN_ACCESS) <
                0) {
                watching_ = false;
            }
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // False when a file could not be watched (it must exist before the watch starts).
    bool ok() const { return fd_ >= 0 && watching_; }

    int Events() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & (IN_OPEN | IN_ACCESS)) ++events_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return events_;
    }

private:
    int fd_;
    bool watching_ = true;
    int events_ = 0;
};

}  // namespace bosstimer::test
