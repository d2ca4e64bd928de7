#pragma once
// The state file: what the program remembers between runs, kept beside the settings document
// as "<settings file without .xml>.state". It is one JSON object; each part of the program
// owns its top-level keys ("version", "remember", "timers", ...) and leaves the others alone.
// The settings document itself is never touched.
//
// Every change is saved at once and atomically: a temporary file beside it, renamed over it.
// A file that cannot be read or is not a JSON object is damaged: it is renamed aside (kept
// for the user to look at, never overwritten) and the program starts from an empty state.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace bosstimer {

// The state file for a settings file: ".xml" (any case) replaced by ".state", or ".state"
// appended when the name does not end in ".xml".
QString StatePathFor(const QString& settingsFile);

class TStateFile {
public:
    static constexpr int Version = 1;
    // Larger than any state this program writes by far; a bigger file is taken as damaged.
    static constexpr qint64 MaxBytes = 1024 * 1024;

    TStateFile() = default;
    explicit TStateFile(QString path) : FPath(std::move(path)) {}

    // Reads the file. A missing file is an empty state, not an error. Returns "" when the
    // state could be read, else a message for the user that names the file, says what is
    // wrong and where the damaged file was put; the state is then empty.
    QString Load();
    // Puts the file aside as damaged (a value inside it made no sense to its owner), with
    // the reason in the returned message, and starts from an empty state.
    QString SetAside(const QString& reason);

    QString Path() const { return FPath; }
    QJsonValue Value(const QString& key) const { return FObject.value(key); }
    // Sets a key and saves. A failed save is recorded in LastError() and the value is kept
    // in memory; the next change tries again.
    void SetValue(const QString& key, const QJsonValue& value);
    void Remove(const QString& key);
    const QJsonObject& Object() const { return FObject; }

    // "" after a successful save; the reason the last save failed otherwise.
    QString LastError() const { return FLastError; }
    // False while a file that could not be read or put aside is on disk: it is then never
    // overwritten during this run.
    bool Writable() const { return FWritable; }

private:
    bool Save();
    QString PutAside(const QString& what);

    QString FPath;
    QJsonObject FObject;
    QString FLastError;
    bool FWritable = true;
};

}  // namespace bosstimer
