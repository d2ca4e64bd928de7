#pragma once
// A boss list from elsewhere (a clan room's) taken into the player's own settings file: the
// file's pages and bosses become that list, and its board's warning time that list's, through
// the boss-list writer, so that the file stays the player's (encoding, comments, layout) and
// only the list's content changes.
//
// Bosses are matched by key, as running timers are (the page's caption, the boss's name and its
// place among the bosses of that caption and name): a boss of the list whose key the file has
// keeps that boss's element, byte for byte where its values are the same; a boss the file has
// not got is new; a boss of the file the list has not got goes. Pages are matched by caption
// (the n-th page of a caption in the list keeps the file's n-th page of that caption). The
// list is written from its values alone: nothing of another file's text comes in.

#include <QByteArray>
#include <QString>

#include "BossList.h"

namespace bosstimer {

// The board's warning time the file sets: the "lead" of its "alarm" element, in seconds; 0
// when it sets none (the board then warns two minutes before, as it does for 0). Throws
// TSettingsError when the file cannot be parsed or the value is not a number of seconds.
double ReadBoardLead(const QByteArray& bytes, const QString& path);

// `wanted` (its Originals are not looked at) with every page and boss referring to the page or
// boss of `file` (a list read from the file) it is matched to by the rule above, -1 where none.
TBossList MatchByKey(const TBossList& file, const TBossList& wanted);

struct TTakenList {
    QByteArray Bytes;      // the file with the list taken (the same bytes when nothing changed)
    TBossList List;        // the list as written, referring to the file's elements (MatchByKey)
    TKeyChanges Changes;   // KeyChanges(file's list, List): each kept boss, key before and after
    bool Changed = false;  // Bytes differ from the file's
};

// The file's bytes with `wanted` as its list and `boardLead` (seconds, 0: the default) as its
// board's warning time. The warning time is written (as "Время предупреждения…" writes it)
// only when the one the file gives differs: a file without one keeps none when the list's is
// the default. Throws TSettingsError, nothing given out, when the file cannot be read, a value
// cannot be written (WriteBossList's checks), or the result would not read back as the list
// with the rest of the file unchanged. `path` only names the file in messages.
TTakenList TakeBossList(const QByteArray& bytes, const TBossList& wanted, double boardLead,
                        const QString& path);

// Saves `bytes` over the settings file unless the file on disk no longer holds `read` (then
// nothing is written and false is returned). Throws TSettingsError when saving fails; the file
// is then left as it was.
bool SaveTakenList(const QString& path, const QByteArray& read, const QByteArray& bytes);

// Reads the settings file, takes the list into it and saves it when that changes anything (a
// file changed on disk meanwhile is read again and the list taken into what it holds now).
// Throws TSettingsError, the file left as it was.
TTakenList TakeBossListIntoFile(const QString& path, const TBossList& wanted, double boardLead);

}  // namespace bosstimer
