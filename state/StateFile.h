#pragma once
// The state file: what the program remembers between runs, kept beside the settings document
// as "<settings file without .xml>.state". It is one JSON object; each part of the program
// owns its top-level keys ("version", "remember", "timers", "clan", ...) and leaves the others
// alone. The settings document itself is never touched.
//
// Saving. A change is saved soon, not at once: SetValue and Remove only mark the state as
// changed, and SaveIfDue writes it when a second has passed since the last write (or when
// there was none); the window's tick calls it. So the first change after a quiet second goes
// out at the next tick, and a burst of changes (a clan room sending its whole board, say)
// costs one write a second, not one fsync per change. Flush writes what is pending at once;
// the window calls it at close, so a change made within the last second is not lost.
//
// A write is atomic: a temporary file beside it, written unbuffered, every write checked and
// synced before it is renamed over the old file; anything failing on the way removes the
// temporary file and leaves the old one whole. In a folder where no temporary file can be made
// (a shared install) the file is written in place, with room for the new contents claimed
// first so that a full disk fails before the old contents are touched.
//
// Damage. A file that cannot be read, is no JSON object or has a version this program does not
// read is renamed aside (kept for the user to look at, never overwritten) and the program
// starts from an empty state: everything in it is lost, and the message says so. A file whose
// one key holds a value its owner cannot use is renamed aside too, but only that key is lost:
// every other key is kept and written afresh.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace bosstimer {

// The state file for a settings file: ".xml" (any case) replaced by ".state", or ".state"
// appended when the name does not end in ".xml".
QString StatePathFor(const QString& settingsFile);

class TStateFile {
public:
    static constexpr int Version = 1;
    // Larger than any state this program writes by far; a bigger file is taken as damaged.
    static constexpr qint64 MaxBytes = 1024 * 1024;
    // The least time between two writes that SaveIfDue makes.
    static constexpr qint64 SaveGapMs = 1000;

    TStateFile() = default;
    explicit TStateFile(QString path) : FPath(std::move(path)) {}

    // Reads the file. A missing file is an empty state, not an error. Returns "" when the
    // state could be read, else a message for the user that names the file, says what is
    // wrong, that everything in it is lost, and where the damaged file was put; the state is
    // then empty.
    QString Load();
    // Puts the file aside as damaged because the value of `key` made no sense to its owner
    // (`reason` says how): that key is dropped, every other key is kept and, when the file
    // could be put aside, written into a new file at once. `lost` says in the user's words
    // what went with the key. Returns the message for the user: the file, the reason, where
    // the damaged file is, and exactly what was lost and what was kept.
    QString SetAside(const QString& key, const QString& reason, const QString& lost);

    QString Path() const { return FPath; }
    QJsonValue Value(const QString& key) const { return FObject.value(key); }
    // Sets or removes a key; the change is saved soon (above), and kept in memory meanwhile.
    void SetValue(const QString& key, const QJsonValue& value);
    void Remove(const QString& key);
    const QJsonObject& Object() const { return FObject; }

    // Writes the pending changes when there are any and SaveGapMs have passed since the last
    // write SaveIfDue made, by the clock that gives nowMs (a clock set back counts as time
    // passed). Returns true when it wrote, or tried to: LastError() then says how that went.
    // A failed write stays pending and is tried again a second later.
    bool SaveIfDue(qint64 nowMs);
    // Writes the pending changes now; true when nothing was pending or the write succeeded.
    bool Flush();
    // Whether changes are waiting to be written.
    bool Pending() const { return FPending; }

    // "" after a successful save; the reason the last save failed otherwise.
    QString LastError() const { return FLastError; }
    // False while a file that could not be read or put aside is on disk: it is then never
    // overwritten during this run.
    bool Writable() const { return FWritable; }

private:
    bool Save();
    // Renames the file aside under the first free name of "<file>.damaged", "….damaged-2", …,
    // which it puts into `aside`. False when it could not be renamed: it is then left as it
    // is and not written this run.
    bool MoveAside(QString& aside);

    QString FPath;
    QJsonObject FObject;
    QString FLastError;
    bool FWritable = true;
    bool FPending = false;
    std::optional<qint64> FLastSaveMs;  // when SaveIfDue last wrote; none before the first
};

}  // namespace bosstimer
