/*
 * Writes new contents over a file by two routes. ReplaceFileContents goes through QSaveFile, and
 * turns to WriteInPlace only when that cannot be opened and the target is an existing writable
 * file. Once the temporary file is open, a later failure is reported without trying the second
 * route.
 */
#include "SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace bosstimer {

namespace {

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes the bytes over the file itself; "" or why it failed.
QString WriteInPlace(const QString& path, const QByteArray& bytes) {
    // Without O_TRUNC the old contents survive the opening; O_NONBLOCK keeps a FIFO with no reader
    // from blocking it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ErrnoText(errno);
    // The error number is passed by value, so close() cannot overwrite it.
    const auto failWith = [fd](int error) {
        ::close(fd);
        return ErrnoText(error);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failWith(errno);
    if (!S_ISREG(st.st_mode)) return failWith(EINVAL);
    const auto size = static_cast<off_t>(bytes.size());
    if (size > st.st_size) {
        const int claimed = ::posix_fallocate(fd, 0, size);
        // posix_fallocate returns its error instead of setting errno. The two codes let through
        // here mean the claim may be unsupported, so writing goes on without it.
        if (claimed != 0 && claimed != EOPNOTSUPP && claimed != EINVAL) {
            // Whatever the claim added at the end goes again; the old contents were not touched.
            [[maybe_unused]] const int restored = ::ftruncate(fd, st.st_size);
            return failWith(claimed);
        }
    }
    for (off_t done = 0; done < size;) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(size - done), done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it is reported as EIO instead of looping forever.
        if (n <= 0) return failWith(n < 0 ? errno : EIO);
        done += n;
    }
    // Cuts the old tail: 60 bytes written over 100 would otherwise leave the last 40 behind.
    if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) return failWith(errno);
    if (::close(fd) != 0) return ErrnoText(errno);
    return {};
}

}  // namespace

std::optional<TWriteFailure> ReplaceFileContents(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString reason = file.errorString();
        const QFileInfo info(path);
        // With no such file to write into, only the first reason is returned.
        if (!info.isFile() || !info.isWritable()) return TWriteFailure{reason, {}};
        const QString inPlace = WriteInPlace(path, bytes);
        if (inPlace.isEmpty()) return std::nullopt;
        return TWriteFailure{reason, inPlace};
    }
    const auto cancel = [&file](const QString& reason) {
        file.cancelWriting();
        return TWriteFailure{reason, {}};
    };
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return cancel(file.errorString());
        done += n;
    }
    // The data must reach the disk before commit() renames the file over the old one.
    if (::fsync(file.handle()) != 0) return cancel(ErrnoText(errno));
    if (!file.commit()) return TWriteFailure{file.errorString(), {}};
    return std::nullopt;
}

}  // namespace bosstimer
