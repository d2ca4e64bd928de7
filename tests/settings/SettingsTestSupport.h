#pragma once
// Helpers shared by the settings tests: a page builder that records its calls as text, files
// in a temporary folder, and the text of a thrown SettingsError.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "SettingsDocument.h"
#include "TestSupport.h"

namespace bosstimer::test {

// Records every call in a compact text form, so a test compares the whole sequence at once.
class RecordingBuilder : public IPageBuilder {
public:
    QStringList calls;

    void ClearPages() override { calls << QStringLiteral("clear"); }
    void AddPage(int page) override { calls << QStringLiteral("page %1").arg(page); }
    void SetPageCaption(int page, const QString& caption) override {
        calls << QStringLiteral("caption %1 %2").arg(page).arg(caption);
    }
    void AddGrid(int page, int rowCount, std::int32_t firstTimer, int timerCount) override {
        calls << QStringLiteral("grid %1 rows %2 first %3 count %4")
                     .arg(page)
                     .arg(rowCount)
                     .arg(firstTimer)
                     .arg(timerCount);
    }
    void AddRow(int page, int row, std::int32_t timer, const QString& name) override {
        calls << QStringLiteral("row %1 %2 timer %3 %4").arg(page).arg(row).arg(timer).arg(name);
    }
};

inline QString Fixture(const char* name) {
    return QStringLiteral(SETTINGS_FIXTURES "/") + QString::fromLatin1(name);
}

// Puts `bytes` into `dir` as bosstimer.xml and returns its path.
inline QString SettingsFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    if (!WriteFile(path, bytes)) qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The message of the SettingsError `action` throws; a null string when it throws nothing.
inline QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SettingsError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace bosstimer::test
