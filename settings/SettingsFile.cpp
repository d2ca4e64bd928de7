/*
 * Moves the settings between disk and memory as plain bytes, with no look at their content.
 * Reading opens first, checks the kind of file on the open descriptor, then reads to the end or
 * just past the limit. Saving hands the replacement to ReplaceFileContents and turns a reported
 * failure into the error thrown by Fail.
 */
#include "SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "SafeWrite.h"
#include "SettingsError.h"

namespace bosstimer::detail {

namespace {

// What a file that is not a regular file is, in the words of the message.
QString KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QByteArray ReadRegularFile(const QString& path) {
    const auto fail = [&](const QString& what) {
        Fail(QStringLiteral("%1: cannot open the settings: %2").arg(path, what));
    };
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A socket cannot be opened at all; say what it is rather than why the open failed.
        const int error = errno;
        // The stat call may overwrite errno, so the open's own error is kept above for the
        // fallback message.
        struct stat st {};
        if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            fail(QStringLiteral("it is %1, not a regular file").arg(KindOf(st.st_mode)));
        fail(ErrnoText(error));
    }
    // Closes the descriptor on every way out, including the throws below.
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    struct stat st {};
    // Asks about the descriptor, not the path, so the answer holds for the file being read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) fail(ErrnoText(errno));
    if (!S_ISREG(st.st_mode))
        fail(QStringLiteral("it is %1, not a regular file").arg(KindOf(st.st_mode)));

    constexpr qsizetype Limit = MaxSettingsBytes;
    QByteArray bytes;
    // The spare byte lets the end show without growing the buffer: for 100 bytes, the first read
    // can fill 100 of 101 and the next returns 0.
    bytes.resize(static_cast<qsizetype>(std::min<off_t>(st.st_size, Limit) + 1));
    qsizetype done = 0;
    while (done <= Limit) {
        // Reached when the file holds more than its reported size; a reported 0 starts with 1
        // byte, then 2, 4 and so on, up to Limit + 1.
        if (done == bytes.size()) bytes.resize(std::min(Limit + 1, 2 * bytes.size()));
        const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            Fail(QStringLiteral("%1: cannot read the settings: %2").arg(path, ErrnoText(errno)));
        if (n == 0) break;
        done += n;
    }
    // A count of Limit + 1 means the file is too large, and is refused here rather than cut short.
    CheckSettingsSize(done, path);
    bytes.truncate(done);
    return bytes;
}

void SaveSettingsFile(const QString& path, const QByteArray& bytes) {
    const auto failure = ReplaceFileContents(path, bytes);
    if (!failure) return;
    const QString reason = failure->InPlaceReason.isEmpty()
                               ? failure->Reason
                               : QStringLiteral("%1; writing the file in place failed too: %2")
                                     .arg(failure->Reason, failure->InPlaceReason);
    Fail(QStringLiteral("%1: cannot save the settings: %2; the file was left as it was")
             .arg(path, reason));
}

}  // namespace bosstimer::detail
