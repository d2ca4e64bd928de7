#include "StateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QVariant>

namespace bosstimer {

QString StatePathFor(const QString& settingsFile) {
    const QString name = QFileInfo(settingsFile).fileName();
    if (name.size() > 4 && name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
        return settingsFile.left(settingsFile.size() - 4) + QStringLiteral(".state");
    return settingsFile + QStringLiteral(".state");
}

QString TStateFile::Load() {
    FObject = {};
    FWritable = true;
    FLastError.clear();
    QFile file(FPath);
    if (!file.exists()) return {};
    // Only a regular file (a link is followed) is opened: a named pipe would hold the start in
    // its open, a device would never end.
    if (!QFileInfo(FPath).isFile()) return PutAside(QStringLiteral("не обычный файл"));
    if (!file.open(QIODevice::ReadOnly))
        return PutAside(QStringLiteral("не читается (%1)").arg(file.errorString()));
    if (file.size() > MaxBytes) return PutAside(QStringLiteral("больше %1 байт").arg(MaxBytes));
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return PutAside(QStringLiteral("не читается (%1)").arg(file.errorString()));
    file.close();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return PutAside(QStringLiteral("испорчен: это не JSON (байт %1: %2)")
                            .arg(error.offset)
                            .arg(error.errorString()));
    if (!doc.isObject()) return PutAside(QStringLiteral("испорчен: в нём не объект JSON"));
    const QJsonValue version = doc.object().value(QStringLiteral("version"));
    if (!version.isUndefined() && version.toInt(-1) != Version)
        return PutAside(QStringLiteral("имеет версию %1, а программа читает версию %2")
                            .arg(version.toVariant().toString())
                            .arg(Version));
    FObject = doc.object();
    return {};
}

QString TStateFile::SetAside(const QString& reason) {
    return PutAside(reason);
}

QString TStateFile::PutAside(const QString& what) {
    FObject = {};
    QString aside = FPath + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = FPath + QStringLiteral(".damaged-%1").arg(n);
    QString text = QStringLiteral("Файл состояния %1 %2. ").arg(FPath, what);
    if (QFile::rename(FPath, aside)) {
        FWritable = true;
        text += QStringLiteral("Он сохранён как %1; все таймеры остановлены.").arg(aside);
    } else {
        // Neither readable nor movable: left exactly as it is, and not written this run.
        FWritable = false;
        text += QStringLiteral(
            "Переименовать его не удалось: он оставлен как есть и в этот раз "
            "не перезаписывается; все таймеры остановлены.");
    }
    return text;
}

void TStateFile::SetValue(const QString& key, const QJsonValue& value) {
    FObject.insert(QStringLiteral("version"), Version);
    FObject.insert(key, value);
    Save();
}

void TStateFile::Remove(const QString& key) {
    if (!FObject.contains(key)) return;
    FObject.remove(key);
    Save();
}

bool TStateFile::Save() {
    if (FPath.isEmpty()) return true;
    if (!FWritable) {
        FLastError = QStringLiteral(
                         "Файл состояния %1 испорчен и оставлен как есть: в этот раз "
                         "в нём ничего не запоминается.")
                         .arg(FPath);
        return false;
    }
    const QByteArray bytes = QJsonDocument(FObject).toJson(QJsonDocument::Indented);
    QSaveFile file(FPath);
    // In a folder the program may not create files in (a shared install), the file itself is
    // written in place rather than not at all.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        FLastError = QStringLiteral("Не удалось сохранить состояние в %1: %2")
                         .arg(FPath, file.errorString());
        return false;
    }
    FLastError.clear();
    return true;
}

}  // namespace bosstimer
