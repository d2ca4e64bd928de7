/*
 * Keeps the program's state as one JSON object in memory and moves it to and from disk. Load fills
 * the object, or leaves it empty and renames an unusable file aside; SetAside drops a single key,
 * renames the file and writes the rest afresh. SetValue and Remove change memory only and raise
 * FPending, which SaveIfDue and Flush act on through Save. A failed rename clears FWritable, and
 * Save then leaves the file alone.
 */
#include "StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStringList>
#include <QVariant>
#include <cerrno>
#include <cstring>

#include "SafeWrite.h"

namespace bosstimer {

namespace {

const QString VersionKey = QStringLiteral("version");

// Replaces the file by the bytes (SafeWrite.h); "" or why it failed.
QString WriteWhole(const QString& path, const QByteArray& bytes) {
    const auto failure = ReplaceFileContents(path, bytes);
    if (!failure) return {};
    // Without an in-place reason there is one cause to name; otherwise the message joins both.
    if (failure->InPlaceReason.isEmpty()) return failure->Reason;
    return QCoreApplication::translate("bosstimer::TStateFile",
                                       "%1; записать его на месте тоже не удалось: %2")
        .arg(failure->Reason, failure->InPlaceReason);
}

// What the state file holds, for a message saying that all of it is lost.
QString EverythingLost() {
    return QCoreApplication::translate(
        "bosstimer::TStateFile",
        "Всё, что в нём было запомнено, потеряно: все таймеры остановлены, переключатели окна и "
        "комната клана — как при первом запуске.");
}

// "Файл состояния <path> <what>. " and what became of it: put aside, or left in place.
QString AboutFile(const QString& path, const QString& what, bool moved, const QString& aside) {
    // Both values go in with one arg call, so a "%2" inside the path is not taken for a
    // placeholder.
    QString text = QCoreApplication::translate("bosstimer::TStateFile", "Файл состояния %1 %2.")
                       .arg(path, what);
    text += QLatin1Char(' ');
    text +=
        moved
            ? QCoreApplication::translate("bosstimer::TStateFile", "Он сохранён как %1.").arg(aside)
            : QCoreApplication::translate(
                  "bosstimer::TStateFile",
                  "Переименовать его не удалось: он оставлен как есть и в этот раз не "
                  "перезаписывается.");
    return text + QLatin1Char(' ');
}

}  // namespace

QString StatePathFor(const QString& settingsFile) {
    const QString name = QFileInfo(settingsFile).fileName();
    // The ending is tested on the file name but cut from the whole path, so the folder stays:
    // "dir/boss.XML" gives "dir/boss.state". A file named just ".xml" fails the size test and
    // gives ".xml.state".
    if (name.size() > 4 && name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        return settingsFile.left(settingsFile.size() - 4) + QStringLiteral(".state");
    return settingsFile + QStringLiteral(".state");
}

QString TStateFile::Load() {
    FObject = {};
    FWritable = true;
    FPending = false;
    FLastError.clear();
    // Nothing of a file that cannot be read as a whole is used: it is put aside, all lost.
    const auto putAside = [this](const QString& what) {
        FObject = {};
        QString aside;
        // This also settles FWritable: after a failed rename, the state emptied here cannot be
        // written over the file.
        const bool moved = MoveAside(aside);
        return AboutFile(FPath, what, moved, aside) + EverythingLost();
    };
    QFile file(FPath);
    // A link whose target is gone counts as missing too.
    if (!file.exists()) return {};
    // Only a regular file (a link is followed) is opened: a named pipe would hold the start in
    // its open, a device would never end.
    if (!QFileInfo(FPath).isFile())
        return putAside(QCoreApplication::translate("bosstimer::TStateFile", "не обычный файл"));
    if (!file.open(QIODevice::ReadOnly))
        return putAside(QCoreApplication::translate("bosstimer::TStateFile", "не читается (%1)")
                            .arg(file.errorString()));
    if (file.size() > MaxBytes)
        return putAside(
            QCoreApplication::translate("bosstimer::TStateFile", "больше %1 байт").arg(MaxBytes));
    // The read has its own limit, so a file that grows after the size check still cannot fill the
    // memory.
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return putAside(QCoreApplication::translate("bosstimer::TStateFile", "не читается (%1)")
                            .arg(file.errorString()));
    file.close();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return putAside(QCoreApplication::translate("bosstimer::TStateFile",
                                                    "испорчен: это не JSON (байт %1: %2)")
                            .arg(error.offset)
                            .arg(error.errorString()));
    if (!doc.isObject())
        return putAside(
            QCoreApplication::translate("bosstimer::TStateFile", "испорчен: в нём не объект JSON"));
    const QJsonValue version = doc.object().value(VersionKey);
    // A file without a version is accepted. One that is not a whole number, such as "1" in quotes,
    // turns into -1 and is refused like version 2.
    if (!version.isUndefined() && version.toInt(-1) != Version)
        return putAside(QCoreApplication::translate("bosstimer::TStateFile",
                                                    "имеет версию %1, а программа читает версию %2")
                            .arg(version.toVariant().toString())
                            .arg(Version));
    FObject = doc.object();
    return {};
}

QString TStateFile::SetAside(const QString& key, const QString& reason, const QString& lost) {
    // The key goes first, so that neither the list of kept keys nor the new file includes it.
    FObject.remove(key);
    QStringList kept;
    // The version is left out because it is no remembered data: a file with "version", "timers"
    // and "clan" that loses "timers" reports only "clan" as kept.
    for (auto it = FObject.begin(); it != FObject.end(); ++it)
        if (it.key() != VersionKey) kept << QStringLiteral("\"%1\"").arg(it.key());
    QString aside;
    const bool moved = MoveAside(aside);
    QString text = AboutFile(FPath, reason, moved, aside);
    text += QCoreApplication::translate("bosstimer::TStateFile", "Потеряно только \"%1\": %2.")
                .arg(key, lost);
    if (kept.isEmpty()) {
        text += QLatin1Char(' ') +
                QCoreApplication::translate("bosstimer::TStateFile", "Другого в нём не было.");
    } else {
        text += QLatin1Char(' ') +
                (moved ? QCoreApplication::translate("bosstimer::TStateFile",
                                                     "Всё остальное (%1) сохранено в новом файле.")
                       : QCoreApplication::translate("bosstimer::TStateFile",
                                                     "Всё остальное (%1) прочитано и действует."))
                    .arg(kept.join(QStringLiteral(", ")));
    }
    // What is kept is on disk again at once: the file it was in has just gone aside.
    if (moved) {
        // No value has changed since the load, so the flag is raised by hand; Flush would
        // otherwise write nothing. If the write fails, the flag stays up and SaveIfDue tries
        // again.
        FPending = true;
        Flush();
    }
    return text;
}

bool TStateFile::MoveAside(QString& aside) {
    aside = FPath + QStringLiteral(".damaged");
    // Earlier damaged files keep their names: with ".damaged" and ".damaged-2" taken, this one
    // gets ".damaged-3". The search stops at 999; if that name is taken as well, the rename fails,
    // because QFile::rename does not overwrite.
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = FPath + QStringLiteral(".damaged-%1").arg(n);
    FWritable = QFile::rename(FPath, aside);
    return FWritable;
}

void TStateFile::SetValue(const QString& key, const QJsonValue& value) {
    // Setting an equal value again causes no write. A state that has no version yet goes on
    // regardless, and so gets one.
    if (FObject.value(key) == value && FObject.contains(VersionKey)) return;  // nothing new
    FObject.insert(VersionKey, Version);
    FObject.insert(key, value);
    FPending = true;
}

void TStateFile::Remove(const QString& key) {
    // Removing an absent key must not mark the state as changed, or it would cost a needless
    // write.
    if (!FObject.contains(key)) return;
    FObject.remove(key);
    FPending = true;
}

bool TStateFile::SaveIfDue(qint64 nowMs) {
    if (!FPending) return false;
    // With a write at 5000, a change at 5400 waits until 6000. A clock now showing 4000 fails the
    // second test, so the write goes out at once instead of waiting for the clock to catch up.
    if (FLastSaveMs && nowMs >= *FLastSaveMs && nowMs - *FLastSaveMs < SaveGapMs) return false;
    // Noted before the outcome is known, so a failing write is also retried at most once per gap
    // and not at every tick. Flush leaves this moment alone.
    FLastSaveMs = nowMs;
    Save();
    return true;
}

bool TStateFile::Flush() {
    return !FPending || Save();
}

bool TStateFile::Save() {
    if (FPath.isEmpty()) {
        // Without a path the state lives in memory only; the change counts as saved, so that
        // callers see no error.
        FPending = false;
        return true;
    }
    if (!FWritable) {
        // Nothing is written this run; a later change reports it again.
        FPending = false;
        FLastError = QCoreApplication::translate(
                         "bosstimer::TStateFile",
                         "Файл состояния %1 испорчен и оставлен как есть: в этот раз "
                         "в нём ничего не запоминается.")
                         .arg(FPath);
        return false;
    }
    FObject.insert(VersionKey, Version);  // a file written says what it is
    const QByteArray bytes = QJsonDocument(FObject).toJson(QJsonDocument::Indented);
    const QString failure = WriteWhole(FPath, bytes);
    if (!failure.isEmpty()) {
        FLastError = QCoreApplication::translate(
                         "bosstimer::TStateFile",
                         "Не удалось сохранить состояние в %1: %2. Прежний файл оставлен как "
                         "был.")
                         .arg(FPath, failure);
        // FPending stays set here, which is what makes the next due SaveIfDue, or a Flush, try
        // again.
        return false;
    }
    FPending = false;
    FLastError.clear();
    return true;
}

}  // namespace bosstimer
