/*
 * Converts boss lists both ways between the settings form (UTF-8 std::string names, entries with a
 * reference) and the room form (QString names), carrying the board's warning time alongside.
 * Reading takes the list and the warning time from the same bytes. Taking runs the room's check
 * first, then converts the list and hands it to the settings functions.
 */
#include "RoomList.h"

#include <QCoreApplication>

#include "SettingsDocument.h"
#include "SettingsError.h"

namespace bosstimer {

namespace {

// A list in which CheckList finds a problem ends here with an exception, before it is converted
// and before the file is touched, so the message can say that the file is unchanged.
void CheckTaken(const TSharedList& list, const QString& path) {
    if (CheckList(list))
        throw TSettingsError(QCoreApplication::translate(
                                 "bosstimer::RoomList",
                                 "%1: список комнаты не взят: в нём есть то, чего комната не "
                                 "принимает; файл не изменён")
                                 .arg(path)
                                 .toStdString());
}

}  // namespace

TSharedList SharedListOf(const TBossList& list, double boardLead) {
    TSharedList shared;
    shared.Lead = boardLead;
    for (const TTabEntry& tab : list) {
        TSharedTab sharedTab;
        sharedTab.Caption = QString::fromUtf8(tab.Caption);
        for (const TBossEntry& boss : tab.Bosses)
            sharedTab.Bosses.push_back({QString::fromUtf8(boss.Name), boss.X, boss.Y, boss.Period,
                                        boss.Window, boss.Lead});
        shared.Tabs.push_back(std::move(sharedTab));
    }
    return shared;
}

TBossList BossListOf(const TSharedList& list) {
    TBossList bossList;
    for (const TSharedTab& tab : list.Tabs) {
        TTabEntry entry;
        entry.Caption = tab.Caption.toStdString();
        // The leading -1 makes the entry refer to nothing: a shared boss carries no link to an
        // element of this file.
        for (const TSharedBoss& boss : tab.Bosses)
            entry.Bosses.push_back(
                {-1, boss.Name.toStdString(), boss.X, boss.Y, boss.Period, boss.Window, boss.Lead});
        bossList.push_back(std::move(entry));
    }
    return bossList;
}

TSharedList ReadSharedList(const QByteArray& bytes, const QString& path) {
    return SharedListOf(ReadBossList(bytes, path), ReadBoardLead(bytes, path));
}

TSharedList ReadSharedListFile(const QString& path) {
    return ReadSharedList(TSettingsDocument::ReadBytes(path), path);
}

TTakenList TakeSharedList(const QByteArray& bytes, const TSharedList& list, const QString& path) {
    CheckTaken(list, path);
    return TakeBossList(bytes, BossListOf(list), list.Lead, path);
}

TTakenList TakeSharedListIntoFile(const QString& path, const TSharedList& list) {
    CheckTaken(list, path);
    return TakeBossListIntoFile(path, BossListOf(list), list.Lead);
}

}  // namespace bosstimer
