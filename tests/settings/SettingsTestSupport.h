#pragma once
// Helpers shared by the settings tests: fixtures, files in a temporary folder, and the text of
// a thrown TSettingsError.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "RecordingBuilder.h"
#include "SettingsDocument.h"
#include "TestSupport.h"

namespace bosstimer::test {

inline QString Fixture(const char* name) {
    return QStringLiteral(SETTINGS_FIXTURES "/") + QString::fromLatin1(name);
}

// Puts `bytes` into `dir` as bosstimer.xml and returns its path.
inline QString SettingsFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    if (!WriteFile(path, bytes)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The message of the TSettingsError `action` throws; a null string when it throws nothing.
inline QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TSettingsError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace bosstimer::test
