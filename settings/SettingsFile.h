#pragma once
// The settings file itself: reading its bytes safely and replacing them without losing them.
#include <QByteArray>
#include <QString>

namespace bosstimer::detail {

// The file's bytes. Only a regular file is read (a link is followed to its target): a named
// pipe would block the open, a device may never end. The open never waits, and no more than
// the size limit and one byte is read from anything, whatever its size says. Throws
// TSettingsError.
QByteArray ReadRegularFile(const QString& path);

// Replaces the file's contents with bytes (ReplaceFileContents: a temporary file beside it,
// synced, renamed). Throws TSettingsError, the old file left intact, when that fails.
void SaveSettingsFile(const QString& path, const QByteArray& bytes);

}  // namespace bosstimer::detail
