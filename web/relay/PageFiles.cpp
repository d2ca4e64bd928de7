/*
 * Finds the file for a request in two passes, first over the text of the path's segments, then
 * over the real path on disk, and picks a Content-Type from a name's extension. TPageServer
 * answers 404 when FindPageFile returns an empty string and otherwise gives the returned path to
 * ContentTypeFor.
 */
#include "PageFiles.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace bosstimer {

QString FindPageFile(const QString& root, const QString& path) {
    // With an empty root the prefix test below would compare with "/" alone and accept any
    // absolute path.
    if (root.isEmpty() || !path.startsWith(u'/')) return {};
    QStringList segments = path.mid(1).split(u'/');
    // "/" and "/folder/" name the folder's index.html.
    if (segments.last().isEmpty()) segments.last() = QStringLiteral("index.html");
    for (const QString& segment : segments) {
        // An empty segment ("//"), "." and "..", hidden names, and characters no file of a
        // page has.
        if (segment.isEmpty() || segment.startsWith(u'.') || segment.contains(QChar(0)) ||
            segment.contains(u'\\'))
            return {};
    }
    const QFileInfo file(root + u'/' + segments.join(u'/'));
    // Where the name leads on disk, links followed: it must stay inside the folder.
    const QString real = file.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist. The slash after root matters:
    // without it "/srv/page-old/a.js" would pass for the root "/srv/page".
    if (real.isEmpty() || !real.startsWith(root + u'/')) return {};
    const QFileInfo target(real);
    // A folder named without its final slash ends here.
    if (!target.isFile() || !target.isReadable()) return {};
    return real;
}

QByteArray ContentTypeFor(const QString& fileName) {
    // Keys are in lower case, as the lookup lowers the extension first.
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("html"), "text/html; charset=utf-8"},
        {QStringLiteral("htm"), "text/html; charset=utf-8"},
        {QStringLiteral("js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("mjs"), "text/javascript; charset=utf-8"},
        {QStringLiteral("css"), "text/css; charset=utf-8"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("map"), "application/json"},
        {QStringLiteral("webmanifest"), "application/manifest+json"},
        {QStringLiteral("txt"), "text/plain; charset=utf-8"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("wasm"), "application/wasm"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("ttf"), "font/ttf"},
        {QStringLiteral("wav"), "audio/wav"},
        {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("ogg"), "audio/ogg"},
        {QStringLiteral("oga"), "audio/ogg"},
    };
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // The dot must have a character before it in the last segment: "a/b.css" has slash 1 and dot 3
    // and goes on, while "a/.css", "README" and "v1.2/README" count as having no extension.
    if (dot <= slash + 1) return QByteArrayLiteral("application/octet-stream");
    // Only the part after the last dot counts: "app.min.JS" is looked up as "js".
    return types.value(fileName.mid(dot + 1).toLower(),
                       QByteArrayLiteral("application/octet-stream"));
}

}  // namespace bosstimer
