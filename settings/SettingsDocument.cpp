#include "SettingsDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "SafeWrite.h"
#include "SafeXml.h"
#include "SwitchWriter.h"
#include "TextForms.h"
#include "XmlTree.h"

namespace bosstimer {

using detail::Fail;
using detail::TAttributeText;
using detail::TFormError;

struct TSettingsDocument::TImpl {
    QString Path;            // the file last given to LoadFromFile
    QByteArray Bytes;        // the file exactly as read (or as last saved)
    detail::TXmlDocPtr Doc;  // set only while a document is loaded
};

namespace {

// An attribute value as shown in a message: quoted, and cut short when it is long.
QString Shown(const std::string& utf8) {
    constexpr qsizetype MaxShown = 60;
    QString text = QString::fromUtf8(utf8);
    if (text.size() > MaxShown) text = text.left(MaxShown) + QStringLiteral("...");
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Names the place in the file where a value could not be converted, in the words of the
// messages "<file>:<line>: <subject>: attribute "<name>" is missing" and
// "<file>:<line>: <subject>: attribute "<name>": "<text>" <problem>".
struct TPlace {
    const QString& Path;
    long Line;
    QString Subject;  // page 2 | boss "Orc King" on page "Forest" | boss 3 on page "Forest"

    [[noreturn]] void Missing(const char* attribute) const {
        Fail(QStringLiteral(" is missing"), attribute);
    }
    [[noreturn]] void Invalid(const char* attribute, const std::string& text,
                              const QString& problem) const {
        Fail(QStringLiteral(": ") + Shown(text) + QLatin1Char(' ') + problem, attribute);
    }
    [[noreturn]] void TooLong(const char* attribute) const {
        Fail(QStringLiteral(": the value is longer than %1 bytes once its entities are expanded")
                 .arg(detail::MaxAttributeBytes),
             attribute);
    }

private:
    [[noreturn]] void Fail(const QString& tail, const char* attribute) const {
        bosstimer::Fail(QStringLiteral("%1:%2: %3: attribute \"%4\"%5")
                            .arg(Path)
                            .arg(Line)
                            .arg(Subject, QString::fromLatin1(attribute), tail));
    }
};

// The attribute's text, or a conversion error when it is missing or expands too far.
std::string RequiredText(const xmlNode* element, const char* name, const TPlace& place) {
    TAttributeText value = detail::ReadAttribute(element, name);
    switch (value.Status) {
        case TAttributeText::Present:
            break;
        case TAttributeText::Missing:
            place.Missing(name);
        case TAttributeText::TooLong:
            place.TooLong(name);
    }
    return std::move(value.Utf8);
}

std::int32_t WholeNumberAttribute(const xmlNode* element, const char* name, const TPlace& place) {
    const std::string text = RequiredText(element, name, place);
    const detail::TWholeNumber number = detail::ParseWholeNumber(text);
    switch (number.Error) {
        case TFormError::None:
            return number.Value;
        case TFormError::OutOfRange:
            place.Invalid(name, text, QStringLiteral("is outside -2147483648 to 2147483647"));
        default:
            place.Invalid(name, text, QStringLiteral("is not a whole number"));
    }
}

double SecondsAttribute(const xmlNode* element, const char* name, const TPlace& place) {
    const std::string text = RequiredText(element, name, place);
    const detail::TSeconds seconds = detail::ParseSeconds(text);
    switch (seconds.Error) {
        case TFormError::None:
            return seconds.Value;
        case TFormError::Negative:
            place.Invalid(name, text, QStringLiteral("is a negative number of seconds"));
        case TFormError::TooLarge:
            place.Invalid(name, text,
                          QStringLiteral("is more than %1 seconds")
                              .arg(static_cast<qint64>(detail::MaxSeconds)));
        default:
            place.Invalid(name, text, QStringLiteral("is not a number of seconds"));
    }
}

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Reads one boss into `record` field by field, in the order name, x, y, deltatime, so that a
// failure leaves the fields read before it in place.
void ReadBoss(const xmlNode* boss, int position, const QString& pageCaption, TBossResp& record,
              const QString& path) {
    const QString onPage = QStringLiteral(" on page ") + Quoted(pageCaption);
    const long line = xmlGetLineNo(boss);
    record.Name = RequiredText(
        boss, "name", TPlace{path, line, QStringLiteral("boss %1").arg(position) + onPage});
    const TPlace place{path, line,
                       QStringLiteral("boss ") + Quoted(QString::fromUtf8(record.Name)) + onPage};
    record.X = WholeNumberAttribute(boss, "x", place);
    record.Y = WholeNumberAttribute(boss, "y", place);
    record.DeltaTime = SecondsAttribute(boss, "deltatime", place) / SecondsPerDay;
}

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

// The file's bytes. Only a regular file is read (a link is followed to its target): a named
// pipe would block the open, a device may never end. The open never waits, and no more than
// the limit and one byte is read from anything, whatever its size says.
QByteArray ReadRegularFile(const QString& path) {
    const auto fail = [&](const QString& what) {
        Fail(QStringLiteral("%1: cannot open the settings: %2").arg(path, what));
    };
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A socket cannot be opened at all; say what it is rather than why the open failed.
        const int error = errno;
        struct stat st {};
        if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            fail(QStringLiteral("it is %1, not a regular file").arg(KindOf(st.st_mode)));
        fail(ErrnoText(error));
    }
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(ErrnoText(errno));
    if (!S_ISREG(st.st_mode))
        fail(QStringLiteral("it is %1, not a regular file").arg(KindOf(st.st_mode)));

    constexpr qsizetype Limit = detail::MaxSettingsBytes;
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(std::min<off_t>(st.st_size, Limit) + 1));
    qsizetype done = 0;
    while (done <= Limit) {
        if (done == bytes.size()) bytes.resize(std::min(Limit + 1, 2 * bytes.size()));
        const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            Fail(QStringLiteral("%1: cannot read the settings: %2").arg(path, ErrnoText(errno)));
        if (n == 0) break;
        done += n;
    }
    detail::CheckSettingsSize(done, path);
    bytes.truncate(done);
    return bytes;
}

// Refuses a document with more pages or bosses than the window is built for. Counted before
// anything is built, so such a file is neither shown in part nor ever written.
void CheckCounts(const xmlDoc* doc, const QString& path) {
    const xmlNode* tabs = detail::FirstChildElement(xmlDocGetRootElement(doc), "tabs");
    if (tabs == nullptr) return;
    const auto tooMany = [&](const char* what, qint64 count, int limit) {
        Fail(QStringLiteral("%1: the file has %2 %3, more than the %4 this program shows; the "
                            "file was not loaded")
                 .arg(path)
                 .arg(count)
                 .arg(QLatin1String(what))
                 .arg(limit));
    };
    qint64 pages = 0;
    qint64 bosses = 0;
    for (const xmlNode* page = tabs->children; page != nullptr; page = page->next) {
        if (page->type != XML_ELEMENT_NODE) continue;
        ++pages;
        for (const xmlNode* boss = page->children; boss != nullptr; boss = boss->next)
            bosses += boss->type == XML_ELEMENT_NODE;
    }
    if (pages > TSettingsDocument::MaxPages) tooMany("pages", pages, TSettingsDocument::MaxPages);
    if (bosses > TSettingsDocument::MaxBosses)
        tooMany("bosses", bosses, TSettingsDocument::MaxBosses);
}

void Save(const QString& path, const QByteArray& bytes) {
    const auto failure = ReplaceFileContents(path, bytes);
    if (!failure) return;
    const QString reason = failure->InPlaceReason.isEmpty()
                               ? failure->Reason
                               : QStringLiteral("%1; writing the file in place failed too: %2")
                                     .arg(failure->Reason, failure->InPlaceReason);
    Fail(QStringLiteral("%1: cannot save the settings: %2; the file was left as it was")
             .arg(path, reason));
}

}  // namespace

TSettingsDocument::TSettingsDocument() : FImpl(std::make_unique<TImpl>()) {}
TSettingsDocument::~TSettingsDocument() = default;

QString TSettingsDocument::PathForProgram(const QString& programPath) {
    // Only the file name part is looked at, so a dot in a folder name is not taken for an
    // extension; a leading dot marks a hidden file, not an extension either.
    const qsizetype slash = programPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = programPath.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > slash + 1 ? programPath.left(dot) : programPath;
    return base + QStringLiteral(".xml");
}

void TSettingsDocument::LoadFromFile(const QString& path) {
    FImpl->Doc.reset();
    FImpl->Bytes.clear();
    FImpl->Path = path;

    QByteArray bytes = ReadRegularFile(path);
    detail::TXmlDocPtr doc = detail::ParseSettingsXml(bytes, path);
    CheckCounts(doc.get(), path);
    FImpl->Bytes = std::move(bytes);
    FImpl->Doc = std::move(doc);
}

QByteArray TSettingsDocument::ReadBytes(const QString& path) {
    return ReadRegularFile(path);
}

bool TSettingsDocument::Loaded() const {
    return FImpl->Doc != nullptr;
}

QString TSettingsDocument::FileName() const {
    return FImpl->Path;
}

const QByteArray& TSettingsDocument::Bytes() const {
    return FImpl->Bytes;
}

namespace {

std::optional<bool> SwitchState(const xmlDoc* doc, const char* name) {
    if (doc == nullptr) return std::nullopt;
    const xmlNode* element = detail::FirstChildElement(xmlDocGetRootElement(doc), name);
    if (element == nullptr) return std::nullopt;
    const TAttributeText on = detail::ReadAttribute(element, "on");
    return on.Status == TAttributeText::Present && on.Utf8 == "1";
}

}  // namespace

std::optional<bool> TSettingsDocument::LampState() const {
    return SwitchState(FImpl->Doc.get(), "lamp");
}

std::optional<bool> TSettingsDocument::SoundState() const {
    return SwitchState(FImpl->Doc.get(), "sound");
}

void TSettingsDocument::BuildPages(TBossTimers& timers, IPageBuilder& builder) const {
    if (!FImpl->Doc) return;
    builder.ClearPages();
    const xmlNode* tabs = detail::FirstChildElement(xmlDocGetRootElement(FImpl->Doc.get()), "tabs");
    if (tabs == nullptr) return;

    int page = 0;
    for (const xmlNode* pageElement : detail::ChildElements(tabs)) {
        builder.AddPage(page);
        const std::string captionUtf8 =
            RequiredText(pageElement, "caption",
                         TPlace{FImpl->Path, xmlGetLineNo(pageElement),
                                QStringLiteral("page %1").arg(page + 1)});
        const QString caption = QString::fromUtf8(captionUtf8);
        builder.SetPageCaption(page, caption);

        const std::vector<xmlNode*> bosses = detail::ChildElements(pageElement);
        const int bossCount = static_cast<int>(bosses.size());
        builder.AddGrid(page, std::max(1, bossCount), timers.Count(), bossCount);
        for (int row = 0; row < bossCount; ++row) {
            TBossResp record;
            record.Page = captionUtf8;
            try {
                ReadBoss(bosses[static_cast<size_t>(row)], row + 1, caption, record, FImpl->Path);
            } catch (const TSettingsError&) {
                timers.Append(std::move(record));
                throw;
            }
            const QString name = QString::fromUtf8(record.Name);
            const std::int32_t timer = timers.Append(std::move(record));
            builder.AddRow(page, row, timer, name);
        }
        ++page;
    }
}

void TSettingsDocument::Write(bool lamp, bool sound) {
    if (!FImpl->Doc) return;

    // The file may have been edited since it was read. Then the switches go into the file as
    // it is now, if it reads as a settings document; if it does not, it is left alone: it is
    // someone's work in progress, not ours to overwrite.
    const QFileInfo info(FImpl->Path);
    if (info.exists() && !info.isFile()) return;  // not a file any more: nothing to read or write
    QFile disk(FImpl->Path);
    if (info.exists()) {
        if (!disk.open(QIODevice::ReadOnly)) return;
        QByteArray now = disk.read(detail::MaxSettingsBytes + 1);
        if (disk.error() != QFileDevice::NoError || now.size() > detail::MaxSettingsBytes) return;
        disk.close();
        if (now != FImpl->Bytes) {
            try {
                FImpl->Doc = detail::ParseSettingsXml(now, FImpl->Path);
            } catch (const TSettingsError&) {
                return;
            }
            FImpl->Bytes = std::move(now);
        }
    }

    // The switches are written into the file's own bytes; the same change is made to a copy
    // of the tree, and the new bytes must parse to exactly that tree before they are saved.
    // So a file this writer cannot follow is refused rather than damaged.
    QByteArray bytes = FImpl->Bytes;
    detail::TXmlDocPtr expected(xmlCopyDoc(FImpl->Doc.get(), 1));
    bool written = expected != nullptr &&
                   detail::WriteSwitch(bytes, expected.get(), "lamp", lamp) &&
                   detail::WriteSwitch(bytes, expected.get(), "sound", sound);
    detail::TXmlDocPtr saved;
    if (written) {
        try {
            saved = detail::ParseSettingsXml(bytes, FImpl->Path);
        } catch (const TSettingsError&) {
            written = false;
        }
    }
    if (!written || !detail::SameTree(expected.get(), saved.get())) {
        Fail(QStringLiteral("%1: cannot save the settings: the switches cannot be written into "
                            "this file without changing the rest of it; the file was left as "
                            "it was")
                 .arg(FImpl->Path));
    }
    Save(FImpl->Path, bytes);
    FImpl->Bytes = std::move(bytes);
    FImpl->Doc = std::move(saved);
}

}  // namespace bosstimer
