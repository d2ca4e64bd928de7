/*
 * Merges a list of bosses into settings bytes held in memory, then puts the result on disk if the
 * file there is still the one that was read. The file's own list is read, the wanted entries are
 * tied to its elements by key, the list is written through those ties, and the warning time is
 * edited last, on the bytes so produced. The merge touches no file, so a refused save is answered
 * by reading and merging again from the start.
 */
#include "TakenList.h"

#include <QCoreApplication>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "BossReading.h"
#include "BossTimers.h"
#include "SafeXml.h"
#include "SettingsFile.h"
#include "SwitchWriter.h"
#include "TextForms.h"
#include "XmlTree.h"

namespace bosstimer {

using detail::SecondsText;

namespace {

// The board's warning time a value gives: 0 (or less) is the default.
double Effective(double seconds) {
    // AlarmLead is a fraction of a day, and turning it into seconds can leave a tiny
    // floating-point error. Rounding to milliseconds removes it, so the default compares equal to
    // the same number read from a file.
    return seconds > 0 ? seconds : std::round(AlarmLead * SecondsPerDay * 1000) / 1000;
}

[[noreturn]] void Refuse(const QString& path, const char* reason) {
    detail::Fail(QCoreApplication::translate("bosstimer::TTakenList",
                                             "%1: список не взят: %2; файл не изменён")
                     .arg(path, QCoreApplication::translate("bosstimer::TTakenList", reason)));
}

// The bytes with the board's warning time set to `seconds`, checked as the window's own writer
// checks it: the new bytes must parse to the old tree with only that attribute changed.
QByteArray WithBoardLead(const QByteArray& bytes, double seconds, const QString& path) {
    const detail::TXmlDocPtr doc = detail::ParseSettingsXml(bytes, path);
    const detail::TXmlDocPtr expected(xmlCopyDoc(doc.get(), 1));
    QByteArray out = bytes;
    const std::string text = SecondsText(seconds);
    // The order matters: the edit needs a tree to change, and an empty text means the number could
    // not be written as a decimal.
    bool written = expected != nullptr && !text.empty() &&
                   detail::WriteRootChildAttribute(out, expected.get(), "alarm", "lead", text);
    detail::TXmlDocPtr saved;
    if (written) {
        try {
            saved = detail::ParseSettingsXml(out, path);
        } catch (const TSettingsError&) {
            written = false;
        }
    }
    // SameTree follows both pointers, so it must stay behind the test of `written`, which holds
    // only when the copy exists and the new bytes were parsed.
    if (!written || !detail::SameTree(expected.get(), saved.get()))
        Refuse(path, QT_TRANSLATE_NOOP("bosstimer::TTakenList",
                                       "время предупреждения не записать, не изменив остального"));
    return out;
}

}  // namespace

double ReadBoardLead(const QByteArray& bytes, const QString& path) {
    const detail::TXmlDocPtr doc = detail::ParseSettingsXml(bytes, path);
    return detail::ReadAlarmLead(doc.get(), path).value_or(0);
}

TBossList MatchByKey(const TBossList& file, const TBossList& wanted) {
    // The file's pages by (caption, how many pages of that caption came before), its bosses by
    // key.
    std::map<std::pair<std::string, int>, int> pages;
    std::map<std::tuple<std::string, std::string, int>, int> bosses;
    {
        std::map<std::string, int> pageCount;
        std::map<std::pair<std::string, std::string>, int> bossCount;
        for (const TTabEntry& tab : file) {
            // The counter is read, then raised: captions A, B, A give the keys (A,0), (B,0),
            // (A,1). Bosses are counted per caption, not per page, so a second page A continues
            // the numbers of the first.
            pages.emplace(std::pair(tab.Caption, pageCount[tab.Caption]++), tab.Original);
            for (const TBossEntry& boss : tab.Bosses)
                bosses.emplace(
                    std::tuple(tab.Caption, boss.Name, bossCount[{tab.Caption, boss.Name}]++),
                    boss.Original);
        }
    }
    TBossList matched = wanted;
    // Counting starts afresh and rises even where nothing is found, so no two wanted entries look
    // up the same key.
    std::map<std::string, int> pageCount;
    std::map<std::pair<std::string, std::string>, int> bossCount;
    for (TTabEntry& tab : matched) {
        const auto page = pages.find({tab.Caption, pageCount[tab.Caption]++});
        tab.Original = page != pages.end() ? page->second : -1;
        for (TBossEntry& boss : tab.Bosses) {
            const auto kept =
                bosses.find({tab.Caption, boss.Name, bossCount[{tab.Caption, boss.Name}]++});
            boss.Original = kept != bosses.end() ? kept->second : -1;
        }
    }
    return matched;
}

TTakenList TakeBossList(const QByteArray& bytes, const TBossList& wanted, double boardLead,
                        const QString& path) {
    const TBossList file = ReadBossList(bytes, path);
    TTakenList taken;
    taken.List = MatchByKey(file, wanted);
    taken.Bytes = WriteBossList(bytes, taken.List, path);
    const double lead = Effective(boardLead);
    // Effective times are compared: a file without a lead and a boardLead of 0 agree, and nothing
    // is written. With 60 in the file and 0 asked for, the default is written out as a number. The
    // edit goes onto taken.Bytes, because starting from `bytes` would lose the list.
    if (Effective(ReadBoardLead(bytes, path)) != lead)
        taken.Bytes = WithBoardLead(taken.Bytes, lead, path);
    taken.Changes = KeyChanges(file, taken.List);
    taken.Changed = taken.Bytes != bytes;
    return taken;
}

bool SaveTakenList(const QString& path, const QByteArray& read, const QByteArray& bytes) {
    QByteArray now;
    try {
        now = detail::ReadRegularFile(path);
    } catch (const TSettingsError&) {
        // An unreadable file counts as changed; a retry reads it again, and there the error is not
        // caught.
        return false;
    }
    if (now != read) return false;
    detail::SaveSettingsFile(path, bytes);
    return true;
}

TTakenList TakeBossListIntoFile(const QString& path, const TBossList& wanted, double boardLead) {
    // A file saved by someone else between the reading and the saving is read again: the list
    // goes into what the file holds then, never over it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray read = detail::ReadRegularFile(path);
        TTakenList taken = TakeBossList(read, wanted, boardLead, path);
        // The Originals belong to the bytes read in this attempt, so a refused save discards the
        // whole merge, not just the bytes.
        if (!taken.Changed || SaveTakenList(path, read, taken.Bytes)) return taken;
    }
    Refuse(path, QT_TRANSLATE_NOOP("bosstimer::TTakenList", "файл всё время меняется на диске"));
}

}  // namespace bosstimer
