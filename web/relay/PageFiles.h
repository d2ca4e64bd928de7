#pragma once
// The page's files as the relay serves them: the file a request's path names inside the page's
// folder, and the type a browser is told it has. Only regular files inside the folder are ever
// named: no "." or ".." segment (whatever its encoding), no hidden file or folder, nothing a
// symbolic link leads to outside the folder, and no listing of a folder; a path ending in "/"
// names the folder's index.html.
#include <QByteArray>
#include <QString>

namespace bosstimer {

// The file inside root that path (the request's path, percent-decoded) names: its full path,
// or empty when there is none the relay may serve. root: the folder as it is on disk
// (QFileInfo::canonicalFilePath).
QString FindPageFile(const QString& root, const QString& path);

// The Content-Type of a file by its name's extension; application/octet-stream for a name
// the relay does not know, so that nothing is ever sniffed.
QByteArray ContentTypeFor(const QString& fileName);

}  // namespace bosstimer
