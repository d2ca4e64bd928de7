#include "BossList.h"

#include <QCoreApplication>
#include <map>
#include <tuple>

#include "BossReading.h"
#include "SafeXml.h"
#include "SettingsFile.h"
#include "TextForms.h"
#include "XmlTree.h"

namespace bosstimer {

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("bosstimer::TBossList", text);
}

// The key of every boss of the list, in list order, as TBossTimers::KeyOf numbers them.
std::vector<TBossKey> KeysOf(const TBossList& list) {
    std::vector<TBossKey> keys;
    std::map<std::pair<std::string, std::string>, std::int32_t> seen;
    for (const TTabEntry& tab : list) {
        for (const TBossEntry& boss : tab.Bosses) {
            std::int32_t& ordinal = seen[{tab.Caption, boss.Name}];
            keys.push_back({tab.Caption, boss.Name, ordinal++});
        }
    }
    return keys;
}

}  // namespace

TBossList ReadBossList(const QByteArray& bytes, const QString& path) {
    const detail::TXmlDocPtr doc = detail::ParseSettingsXml(bytes, path);
    TBossList list;
    const xmlNode* tabs = detail::FirstChildElement(xmlDocGetRootElement(doc.get()), "tabs");
    if (tabs == nullptr) return list;
    int boss = 0;
    for (const xmlNode* pageElement : detail::ChildElements(tabs)) {
        TTabEntry tab;
        tab.Original = static_cast<int>(list.size());
        tab.Caption = detail::ReadCaption(pageElement, tab.Original + 1, path);
        const QString caption = QString::fromUtf8(tab.Caption);
        int row = 0;
        for (const xmlNode* bossElement : detail::ChildElements(pageElement)) {
            detail::TBossValues values;
            detail::ReadBoss(bossElement, ++row, caption, values, path);
            tab.Bosses.push_back({boss++, std::move(values.Name), values.X, values.Y, values.Period,
                                  values.Window, values.Lead});
        }
        list.push_back(std::move(tab));
    }
    return list;
}

TKeyChanges KeyChanges(const TBossList& before, const TBossList& after) {
    const std::vector<TBossKey> oldKeys = KeysOf(before);
    const std::vector<TBossKey> newKeys = KeysOf(after);
    // The old key of each original boss, by its Original.
    std::map<int, const TBossKey*> byOriginal;
    std::size_t i = 0;
    for (const TTabEntry& tab : before) {
        for (const TBossEntry& boss : tab.Bosses) {
            if (boss.Original >= 0) byOriginal[boss.Original] = &oldKeys[i];
            ++i;
        }
    }
    TKeyChanges changes;
    i = 0;
    for (const TTabEntry& tab : after) {
        for (const TBossEntry& boss : tab.Bosses) {
            const auto old = byOriginal.find(boss.Original);
            if (boss.Original >= 0 && old != byOriginal.end())
                changes.emplace_back(*old->second, newKeys[i]);
            ++i;
        }
    }
    return changes;
}

std::optional<QString> WholeNumberProblem(const QString& text, std::int32_t* value) {
    const detail::TWholeNumber number = detail::ParseWholeNumber(text.toStdString());
    switch (number.Error) {
        case detail::TFormError::None:
            if (value != nullptr) *value = number.Value;
            return std::nullopt;
        case detail::TFormError::OutOfRange:
            return Tr("Число вне пределов от -2147483648 до 2147483647");
        default:
            return Tr("Нужно целое число");
    }
}

std::optional<QString> SecondsProblem(const QString& text, double* value) {
    const detail::TSeconds seconds = detail::ParseSeconds(text.toStdString());
    switch (seconds.Error) {
        case detail::TFormError::None:
            if (value != nullptr) *value = seconds.Value;
            return std::nullopt;
        case detail::TFormError::Negative:
            return Tr("Время не может быть отрицательным");
        case detail::TFormError::TooLarge:
            return Tr("Больше %1 секунд").arg(static_cast<qint64>(detail::MaxSeconds));
        default:
            return Tr("Нужно число секунд");
    }
}

std::optional<QString> TextProblem(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed) return Tr("Управляющие символы в тексте недопустимы");
    }
    if (text.toUtf8().size() > static_cast<qsizetype>(detail::MaxAttributeBytes))
        return Tr("Слишком длинный текст");
    return std::nullopt;
}

TBossListFile::TBossListFile(QString path) : FPath(std::move(path)) {
    Reload();
}

bool TBossListFile::UnchangedOnDisk() const {
    try {
        return detail::ReadRegularFile(FPath) == FBytes;
    } catch (const TSettingsError&) {
        return false;
    }
}

TBossListFile::TSaveResult TBossListFile::Save(const TBossList& edited) {
    QByteArray bytes = WriteBossList(FBytes, edited, FPath);
    if (!UnchangedOnDisk()) return TSaveResult::ChangedOnDisk;
    detail::SaveSettingsFile(FPath, bytes);
    FList = ReadBossList(bytes, FPath);
    FBytes = std::move(bytes);
    return TSaveResult::Saved;
}

void TBossListFile::Reload() {
    QByteArray bytes = detail::ReadRegularFile(FPath);
    TBossList list = ReadBossList(bytes, FPath);
    FBytes = std::move(bytes);
    FList = std::move(list);
}

}  // namespace bosstimer
