#pragma once
// A page builder that records its calls as text, so a test compares a whole reading at once.
#include <QString>
#include <QStringList>

#include "SettingsDocument.h"

namespace bosstimer::test {

// Records every call in a compact text form, so a test compares the whole sequence at once.
class TRecordingBuilder : public IPageBuilder {
public:
    QStringList Calls;

    void ClearPages() override { Calls << QStringLiteral("clear"); }
    void AddPage(int page) override { Calls << QStringLiteral("page %1").arg(page); }
    void SetPageCaption(int page, const QString& caption) override {
        Calls << QStringLiteral("caption %1 %2").arg(page).arg(caption);
    }
    void AddGrid(int page, int rowCount, std::int32_t firstTimer, int timerCount) override {
        Calls << QStringLiteral("grid %1 rows %2 first %3 count %4")
                     .arg(page)
                     .arg(rowCount)
                     .arg(firstTimer)
                     .arg(timerCount);
    }
    void AddRow(int page, int row, std::int32_t timer, const QString& name) override {
        Calls << QStringLiteral("row %1 %2 timer %3 %4").arg(page).arg(row).arg(timer).arg(name);
    }
};

}  // namespace bosstimer::test
