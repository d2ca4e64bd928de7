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

#include "SafeXml.h"
#include "SwitchWriter.h"
#include "TextForms.h"
#include "XmlTree.h"

namespace bosstimer {

using detail::AttributeText;
using detail::FormError;

struct TSettingsDocument::Impl {
    QString path;           // the file last given to LoadFromFile
    QByteArray bytes;       // the file exactly as read (or as last saved)
    detail::XmlDocPtr doc;  // set only while a document is loaded
};

namespace {

[[noreturn]] void Fail(const QString& text) {
    throw SettingsError(text.toStdString());
}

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
struct Place {
    const QString& path;
    long line;
    QString subject;  // page 2 | boss "Orc King" on page "Forest" | boss 3 on page "Forest"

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
                            .arg(path)
                            .arg(line)
                            .arg(subject, QString::fromLatin1(attribute), tail));
    }
};

// The attribute's text, or a conversion error when it is missing or expands too far.
std::string RequiredText(const xmlNode* element, const char* name, const Place& place) {
    AttributeText value = detail::ReadAttribute(element, name);
    switch (value.status) {
        case AttributeText::Present:
            break;
        case AttributeText::Missing:
            place.Missing(name);
        case AttributeText::TooLong:
            place.TooLong(name);
    }
    return std::move(value.utf8);
}

std::int32_t WholeNumberAttribute(const xmlNode* element, const char* name, const Place& place) {
    const std::string text = RequiredText(element, name, place);
    const detail::WholeNumber number = detail::ParseWholeNumber(text);
    switch (number.error) {
        case FormError::None:
            return number.value;
        case FormError::OutOfRange:
            place.Invalid(name, text, QStringLiteral("is outside -2147483648 to 2147483647"));
        default:
            place.Invalid(name, text, QStringLiteral("is not a whole number"));
    }
}

double SecondsAttribute(const xmlNode* element, const char* name, const Place& place) {
    const std::string text = RequiredText(element, name, place);
    const detail::Seconds seconds = detail::ParseSeconds(text);
    switch (seconds.error) {
        case FormError::None:
            return seconds.value;
        case FormError::Negative:
            place.Invalid(name, text, QStringLiteral("is a negative number of seconds"));
        case FormError::TooLarge:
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
    record.Name = RequiredText(boss, "name",
                               Place{path, line, QStringLiteral("boss %1").arg(position) + onPage});
    const Place place{path, line,
                      QStringLiteral("boss ") + Quoted(QString::fromUtf8(record.Name)) + onPage};
    record.X = WholeNumberAttribute(boss, "x", place);
    record.Y = WholeNumberAttribute(boss, "y", place);
    record.DeltaTime = SecondsAttribute(boss, "deltatime", place) / SecondsPerDay;
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes the new bytes over the file itself, for a folder in which no temporary file can be
// made. Room for the whole new contents is claimed before the first byte is written, so a
// full disk or a size limit fails while the old contents are still whole. Returns "" or the
// reason it failed.
QString SaveInPlace(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ErrnoText(errno);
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
        if (n <= 0) return failWith(n < 0 ? errno : EIO);
        done += n;
    }
    if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) return failWith(errno);
    if (::close(fd) != 0) return ErrnoText(errno);
    return {};
}

void Save(const QString& path, const QByteArray& bytes) {
    const auto fail = [&](const QString& reason) {
        Fail(QStringLiteral("%1: cannot save the settings: %2; the file was left as it was")
                 .arg(path, reason));
    };
    // QSaveFile writes a temporary file beside the target, with the target's permissions, and
    // renames it over the target, so the old file stays whole until the new one is complete.
    // The file is opened unbuffered and synced here because QSaveFile::commit() ignores a
    // failing flush and a failing sync: a full disk would otherwise leave a short file in
    // place of the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // No temporary file beside it (a folder the user may not write in, as in a shared
        // install): the file itself may still be writable.
        const QString reason = file.errorString();
        const QFileInfo info(path);
        if (!info.isFile() || !info.isWritable()) fail(reason);
        const QString inPlace = SaveInPlace(path, bytes);
        if (!inPlace.isEmpty())
            fail(QStringLiteral("%1; writing the file in place failed too: %2")
                     .arg(reason, inPlace));
        return;
    }
    const auto cancel = [&](const QString& reason) {
        file.cancelWriting();
        fail(reason);
    };
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) cancel(file.errorString());
        done += n;
    }
    if (::fsync(file.handle()) != 0) cancel(QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.commit()) fail(file.errorString());
}

}  // namespace

TSettingsDocument::TSettingsDocument() : d(std::make_unique<Impl>()) {}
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
    d->doc.reset();
    d->bytes.clear();
    d->path = path;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("%1: cannot open the settings: %2").arg(path, file.errorString()));
    }
    if (file.size() > detail::MaxSettingsBytes) {
        Fail(QStringLiteral("%1: the file is larger than %2 bytes; a settings file is a few "
                            "kilobytes")
                 .arg(path)
                 .arg(detail::MaxSettingsBytes));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Fail(QStringLiteral("%1: cannot read the settings: %2").arg(path, file.errorString()));
    }
    detail::XmlDocPtr doc = detail::ParseSettingsXml(bytes, path);
    d->bytes = std::move(bytes);
    d->doc = std::move(doc);
}

bool TSettingsDocument::Loaded() const {
    return d->doc != nullptr;
}

QString TSettingsDocument::FileName() const {
    return d->path;
}

const QByteArray& TSettingsDocument::Bytes() const {
    return d->bytes;
}

namespace {

std::optional<bool> SwitchState(const xmlDoc* doc, const char* name) {
    if (doc == nullptr) return std::nullopt;
    const xmlNode* element = detail::FirstChildElement(xmlDocGetRootElement(doc), name);
    if (element == nullptr) return std::nullopt;
    const AttributeText on = detail::ReadAttribute(element, "on");
    return on.status == AttributeText::Present && on.utf8 == "1";
}

}  // namespace

std::optional<bool> TSettingsDocument::LampState() const {
    return SwitchState(d->doc.get(), "lamp");
}

std::optional<bool> TSettingsDocument::SoundState() const {
    return SwitchState(d->doc.get(), "sound");
}

void TSettingsDocument::BuildPages(TBossTimers& timers, IPageBuilder& builder) const {
    if (!d->doc) return;
    builder.ClearPages();
    const xmlNode* tabs = detail::FirstChildElement(xmlDocGetRootElement(d->doc.get()), "tabs");
    if (tabs == nullptr) return;

    int page = 0;
    for (const xmlNode* pageElement : detail::ChildElements(tabs)) {
        builder.AddPage(page);
        const std::string captionUtf8 = RequiredText(
            pageElement, "caption",
            Place{d->path, xmlGetLineNo(pageElement), QStringLiteral("page %1").arg(page + 1)});
        const QString caption = QString::fromUtf8(captionUtf8);
        builder.SetPageCaption(page, caption);

        const std::vector<xmlNode*> bosses = detail::ChildElements(pageElement);
        const int bossCount = static_cast<int>(bosses.size());
        builder.AddGrid(page, std::max(1, bossCount), timers.Count(), bossCount);
        for (int row = 0; row < bossCount; ++row) {
            TBossResp record;
            record.Page = captionUtf8;
            try {
                ReadBoss(bosses[static_cast<size_t>(row)], row + 1, caption, record, d->path);
            } catch (const SettingsError&) {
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
    if (!d->doc) return;

    // The file may have been edited since it was read. Then the switches go into the file as
    // it is now, if it reads as a settings document; if it does not, it is left alone: it is
    // someone's work in progress, not ours to overwrite.
    const QFileInfo info(d->path);
    if (info.exists() && !info.isFile()) return;  // not a file any more: nothing to read or write
    QFile disk(d->path);
    if (info.exists()) {
        if (!disk.open(QIODevice::ReadOnly)) return;
        QByteArray now = disk.read(detail::MaxSettingsBytes + 1);
        if (disk.error() != QFileDevice::NoError || now.size() > detail::MaxSettingsBytes) return;
        disk.close();
        if (now != d->bytes) {
            try {
                d->doc = detail::ParseSettingsXml(now, d->path);
            } catch (const SettingsError&) {
                return;
            }
            d->bytes = std::move(now);
        }
    }

    // The switches are written into the file's own bytes; the same change is made to a copy
    // of the tree, and the new bytes must parse to exactly that tree before they are saved.
    // So a file this writer cannot follow is refused rather than damaged.
    QByteArray bytes = d->bytes;
    detail::XmlDocPtr expected(xmlCopyDoc(d->doc.get(), 1));
    bool written = expected != nullptr &&
                   detail::WriteSwitch(bytes, expected.get(), "lamp", lamp) &&
                   detail::WriteSwitch(bytes, expected.get(), "sound", sound);
    detail::XmlDocPtr saved;
    if (written) {
        try {
            saved = detail::ParseSettingsXml(bytes, d->path);
        } catch (const SettingsError&) {
            written = false;
        }
    }
    if (!written || !detail::SameTree(expected.get(), saved.get())) {
        Fail(QStringLiteral("%1: cannot save the settings: the switches cannot be written into "
                            "this file without changing the rest of it; the file was left as "
                            "it was")
                 .arg(d->path));
    }
    Save(d->path, bytes);
    d->bytes = std::move(bytes);
    d->doc = std::move(saved);
}

}  // namespace bosstimer
