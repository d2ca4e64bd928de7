#include "SettingsDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "BossReading.h"
#include "SafeXml.h"
#include "SettingsFile.h"
#include "SwitchWriter.h"
#include "TextForms.h"
#include "XmlTree.h"

namespace bosstimer {

using detail::Fail;
using detail::TAttributeText;

struct TSettingsDocument::TImpl {
    QString Path;            // the file last given to LoadFromFile
    QByteArray Bytes;        // the file exactly as read (or as last saved)
    detail::TXmlDocPtr Doc;  // set only while a document is loaded
};

namespace {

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

    QByteArray bytes = detail::ReadRegularFile(path);
    detail::TXmlDocPtr doc = detail::ParseSettingsXml(bytes, path);
    CheckCounts(doc.get(), path);
    FImpl->Bytes = std::move(bytes);
    FImpl->Doc = std::move(doc);
}

QByteArray TSettingsDocument::ReadBytes(const QString& path) {
    return detail::ReadRegularFile(path);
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
        const std::string captionUtf8 = detail::ReadCaption(pageElement, page + 1, FImpl->Path);
        const QString caption = QString::fromUtf8(captionUtf8);
        builder.SetPageCaption(page, caption);

        const std::vector<xmlNode*> bosses = detail::ChildElements(pageElement);
        const int bossCount = static_cast<int>(bosses.size());
        builder.AddGrid(page, std::max(1, bossCount), timers.Count(), bossCount);
        for (int row = 0; row < bossCount; ++row) {
            detail::TBossValues values;
            const auto record = [&] {
                TBossResp r;
                r.Page = captionUtf8;
                r.Name = values.Name;
                r.X = values.X;
                r.Y = values.Y;
                r.DeltaTime = values.Period / SecondsPerDay;
                r.Window = values.Window / SecondsPerDay;
                r.Lead = values.Lead / SecondsPerDay;
                return r;
            };
            try {
                detail::ReadBoss(bosses[static_cast<size_t>(row)], row + 1, caption, values,
                                 FImpl->Path);
            } catch (const TSettingsError&) {
                timers.Append(record());
                throw;
            }
            const std::int32_t timer = timers.Append(record());
            builder.AddRow(page, row, timer, QString::fromUtf8(values.Name));
        }
        ++page;
    }
}

double TSettingsDocument::AlarmLead() const {
    const std::optional<double> seconds = detail::ReadAlarmLead(FImpl->Doc.get(), FImpl->Path);
    return seconds ? *seconds / SecondsPerDay : bosstimer::AlarmLead;
}

void TSettingsDocument::Write(bool lamp, bool sound) {
    WriteRootChildren([&](QByteArray& bytes, xmlDoc* expected) {
        return detail::WriteSwitch(bytes, expected, "lamp", lamp) &&
               detail::WriteSwitch(bytes, expected, "sound", sound);
    });
}

void TSettingsDocument::WriteAlarmLead(double days) {
    if (!FImpl->Doc) return;
    const double seconds = std::round(days * SecondsPerDay);
    if (!(seconds >= 0 && seconds <= detail::MaxSeconds)) {
        detail::Fail(QCoreApplication::translate("bosstimer::TSettingsDocument",
                                                 "%1: время предупреждения должно быть от 0 до "
                                                 "%2 секунд")
                         .arg(FImpl->Path)
                         .arg(static_cast<qint64>(detail::MaxSeconds)));
    }
    const std::string text = std::to_string(static_cast<std::int64_t>(seconds));
    WriteRootChildren([&](QByteArray& bytes, xmlDoc* expected) {
        return detail::WriteRootChildAttribute(bytes, expected, "alarm", "lead", text);
    });
}

void TSettingsDocument::WriteRootChildren(const std::function<bool(QByteArray&, _xmlDoc*)>& write) {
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
    bool written = expected != nullptr && write(bytes, expected.get());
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
    detail::SaveSettingsFile(FImpl->Path, bytes);
    FImpl->Bytes = std::move(bytes);
    FImpl->Doc = std::move(saved);
}

}  // namespace bosstimer
