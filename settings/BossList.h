#pragma once
// The boss list as the player edits it: the pages and their bosses read out of the settings
// file, and written back into the file's own bytes so that only what was edited changes.
//
// Writing keeps the file the user's: its encoding (UTF-8, UTF-16, windows-1251, …), line
// ends, comments, attribute order and quoting, indentation and element names stay. A page or
// boss that is kept keeps its element text byte for byte but for the attributes whose value
// changed; a removed one takes its element text with it (with the comments on the lines
// before it); a moved one takes that text to its new place. A new one is written with the
// element name, indentation and attribute order of its siblings (or of the file's first page
// or boss when it has none). A character the file's encoding cannot hold is written as a
// character reference. The new bytes are read back before they are given out: they must read
// as the edited list with everything outside the pages exactly as it was.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BossTimers.h"
#include "SettingsError.h"

namespace bosstimer {

struct TBossEntry {
    // The boss's place among all bosses of the file it was read from, in document order (its
    // timer index when the whole file was read); -1 for a boss the file has not got yet.
    int Original = -1;
    std::string Name;  // UTF-8
    std::int32_t X = 0;
    std::int32_t Y = 0;
    double Period = 0;  // seconds ("deltatime")
    double Window = 0;  // seconds after the period in which the boss appears; 0: none
    double Lead = 0;    // seconds of warning before an appearance; 0: the board's
    bool operator==(const TBossEntry&) const = default;
};

struct TTabEntry {
    // The page's place among the file's pages; -1 for a new page.
    int Original = -1;
    std::string Caption;  // UTF-8
    std::vector<TBossEntry> Bosses;
    bool operator==(const TTabEntry&) const = default;
};

using TBossList = std::vector<TTabEntry>;

// The pages and bosses of a settings file, every entry referring to its own element. Throws
// TSettingsError, as the reader of the file does, when the file cannot be parsed or a value
// cannot be converted.
TBossList ReadBossList(const QByteArray& bytes, const QString& path);

// The file's bytes with the pages and bosses changed to `edited`, whose entries refer to the
// elements of ReadBossList(bytes) (each at most once) or are new. Throws TSettingsError when a
// value cannot be written (see the checks below), an entry refers to no element, or the result
// would not read back as `edited` with the rest of the file unchanged; nothing is given out
// then. `path` only names the file in messages.
QByteArray WriteBossList(const QByteArray& bytes, const TBossList& edited, const QString& path);

// Which boss key (as TBossTimers::KeyOf gives it for a board built from the list) became which:
// every boss of `before` that `after` keeps (by Original), renamed or moved or not, as the pair
// (key before, key after), in the order of `after`. A removed boss has no pair, a new one
// neither; a boss whose key did not change has the pair (key, key).
using TKeyChanges = std::vector<std::pair<TBossKey, TBossKey>>;
TKeyChanges KeyChanges(const TBossList& before, const TBossList& after);

// The checks of the file's reader for one typed value: the problem in the user's words, or
// nullopt when there is none (then *value holds the value when value is given).
std::optional<QString> WholeNumberProblem(const QString& text, std::int32_t* value = nullptr);
std::optional<QString> SecondsProblem(const QString& text, double* value = nullptr);
// A name or caption: any text an XML attribute can hold (no control characters but tab and
// line ends).
std::optional<QString> TextProblem(const QString& text);

// The settings file as the boss-list editor holds it: the bytes it read, to tell whether the
// file was changed by someone else before the edit is written.
class TBossListFile {
public:
    // Reads the file and its list. Throws TSettingsError.
    explicit TBossListFile(QString path);

    const QString& Path() const { return FPath; }
    const QByteArray& Bytes() const { return FBytes; }
    const TBossList& List() const { return FList; }

    // True while the file on disk holds exactly the bytes read (false when it cannot be read).
    bool UnchangedOnDisk() const;

    enum class TSaveResult { Saved, ChangedOnDisk };
    // Writes `edited` (WriteBossList) over the file, unless the file on disk is no longer the
    // bytes read: then nothing is written and ChangedOnDisk is returned. After Saved, Bytes()
    // and List() are the file as written. Throws TSettingsError when the list cannot be written
    // or the file cannot be saved; the file is then left as it was.
    TSaveResult Save(const TBossList& edited);

    // Reads the file again (after it was changed elsewhere). Throws TSettingsError, and then
    // keeps what it held.
    void Reload();

private:
    QString FPath;
    QByteArray FBytes;
    TBossList FList;
};

}  // namespace bosstimer
