#pragma once
// Counts how often a file is written anew: put in place whole, by a rename or a link (as an
// atomic save does: QSaveFile links a file that did not exist yet and renames over one that
// did), or closed after being written in place. Its folder is watched, not the file itself,
// since every atomic save puts a new file in its place. The kernel queues each event at the
// moment of the rename, link or close, so counting afterwards misses nothing.
#include <sys/inotify.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstring>

namespace bosstimer::test {

class TFileWrites {
public:
    explicit TFileWrites(const QString& file)
        : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          FName(QFile::encodeName(QFileInfo(file).fileName())) {
        const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
        FWatching = FFd >= 0 && inotify_add_watch(FFd, folder.constData(),
                                                  IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE) >= 0;
    }
    ~TFileWrites() {
        if (FFd >= 0) ::close(FFd);
    }
    TFileWrites(const TFileWrites&) = delete;
    TFileWrites& operator=(const TFileWrites&) = delete;

    bool Ok() const { return FWatching; }

    // The writes since the watch began.
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strcmp(event->name, FName.constData()) == 0) ++FCount;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return FCount;
    }

private:
    int FFd;
    QByteArray FName;
    bool FWatching = false;
    int FCount = 0;
};

}  // namespace bosstimer::test
