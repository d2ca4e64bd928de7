#pragma once
// The room's boss list and the player's settings file: the list the player shares, read out of
// the file, and the room's list taken into it. Here, between the two layers: the room
// (clan/ClanList.h) knows nothing of files, the settings (settings/TakenList.h) nothing of
// rooms.

#include <QByteArray>
#include <QString>

#include "BossList.h"
#include "ClanList.h"
#include "TakenList.h"

namespace bosstimer {

// The file's list and board's warning time (seconds, 0: the default) as the room carries them.
TSharedList SharedListOf(const TBossList& list, double boardLead);
// A shared list as the settings' list, its entries referring to nothing.
TBossList BossListOf(const TSharedList& list);

// The list of the settings file's bytes; of the file itself. Throws TSettingsError. (Whether it
// may be shared is CheckList's to say.)
TSharedList ReadSharedList(const QByteArray& bytes, const QString& path);
TSharedList ReadSharedListFile(const QString& path);

// The room's list taken into the file's bytes (TakeBossList: the list and the board's warning
// time; kept bosses keep their elements; Changes carries the timers). A list that CheckList
// refuses is refused here too, so nothing but checked values reach the file. Throws
// TSettingsError, nothing given out.
TTakenList TakeSharedList(const QByteArray& bytes, const TSharedList& list, const QString& path);
// The same into the file on disk, saved when anything changes (TakeBossListIntoFile): what
// following the room's list does with each newer list. Throws TSettingsError, the file left as
// it was.
TTakenList TakeSharedListIntoFile(const QString& path, const TSharedList& list);

}  // namespace bosstimer
