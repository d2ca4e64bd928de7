#pragma once
// Replacing a user's file so that it is never lost: the settings document and the state file
// are both written this way.

#include <QByteArray>
#include <QString>
#include <optional>

namespace bosstimer {

struct TWriteFailure {
    QString Reason;         // why the file could not be replaced
    QString InPlaceReason;  // and, when it was then written in place, why that failed too
};

// Replaces the file's contents by bytes. A temporary file beside it is written, synced and
// renamed over it; QSaveFile alone would rename a file whose buffered last write failed
// (commit() does not look at a failing flush or sync), so the file is opened unbuffered and
// every write and the sync are checked, and on any failure the temporary file goes and the old
// file stays whole. In a folder where no temporary file can be made (a shared installation)
// but the file itself is writable, the file is written in place, room for the new contents
// claimed before the first byte, so that a full disk fails while the old contents are whole.
// Nothing when it worked.
std::optional<TWriteFailure> ReplaceFileContents(const QString& path, const QByteArray& bytes);

}  // namespace bosstimer
