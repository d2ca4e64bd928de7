#pragma once
// The boss-list editor: the board's pages and their bosses, to add, rename, remove and reorder,
// and each boss's name, period, x, y, respawn window and warning time. Values are checked as
// the settings file's reader checks them, the problem shown beside the field. OK writes the
// settings file through the boss-list writer (only what was edited changes in it); Cancel
// changes nothing. A file changed on disk while the dialog is open is never overwritten: OK
// then says so and offers to read it again.
//
// Every control has a screen-reader name and the whole dialog works from the keyboard:
// Ctrl+T adds a page, Ctrl+B adds a boss (the name box takes the focus), Delete removes the
// page or boss whose list has the focus, Alt+Up and Alt+Down move it, Enter is OK.

#include <QDialog>
#include <QString>
#include <vector>

#include "BossList.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QPushButton;
class QComboBox;

namespace bosstimer {

class TDurationEdit;

class TBossListDialog : public QDialog {
    Q_OBJECT

public:
    // Reads the settings file. Throws TSettingsError when it cannot be read; the caller shows
    // the message.
    explicit TBossListDialog(const QString& settingsPath, QWidget* parent = nullptr);
    ~TBossListDialog() override;

    // After the dialog was accepted: which boss key became which (TKeyChanges, as the board
    // built from the file before and after numbers them). A running timer follows its boss
    // through a rename or a move; a boss with no pair was removed and its timer ends.
    const TKeyChanges& KeyChanges() const { return FKeyChanges; }

    // The message box offering to read the file again, while it is shown (for tests and
    // screen readers); nullptr otherwise.
    QMessageBox* ConflictBox() const { return FConflict; }

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The file was written; the board is to be rebuilt with the timers carried over by `changes`.
    void BossListSaved(const bosstimer::TKeyChanges& changes);

private:
    struct TDuration {
        double Original = 0;  // the value as read (seconds)
        QString Parts[4];     // the boxes' texts
    };
    struct TBossDraft {
        int Original = -1;
        QString Name, X, Y;
        TDuration Period, Window, Lead;
    };
    struct TTabDraft {
        int Original = -1;
        QString Caption;
        std::vector<TBossDraft> Bosses;
    };

    void BuildControls();
    void Load(const TBossList& list);
    void ShowTabs(int select);
    void ShowBosses(int select);
    void ShowBoss();
    void StoreBoss();
    void CheckBoss();
    int CurrentTab() const;
    int CurrentBoss() const;
    void AddTab();
    void RemoveTab();
    void MoveTab(int by);
    void AddBoss();
    void RemoveBoss();
    void MoveBoss(int by);
    void MoveBossToTab(int tab);
    // The edited list, or false after showing the first problem (tab and boss selected, the
    // field focused).
    bool Collect(TBossList& list);
    void Reload();

    TBossListFile FFile;
    std::vector<TTabDraft> FTabs;
    TKeyChanges FKeyChanges;
    bool FShowing = false;  // the controls are being filled, not edited

    QListWidget* FTabList = nullptr;
    QLineEdit* FCaption = nullptr;
    QLabel* FCaptionError = nullptr;
    QListWidget* FBossList = nullptr;
    QComboBox* FMoveTo = nullptr;
    QWidget* FBossForm = nullptr;
    QLineEdit* FName = nullptr;
    QLabel* FNameError = nullptr;
    TDurationEdit* FPeriod = nullptr;
    QLabel* FPeriodError = nullptr;
    QLineEdit* FX = nullptr;
    QLabel* FXError = nullptr;
    QLineEdit* FY = nullptr;
    QLabel* FYError = nullptr;
    TDurationEdit* FWindow = nullptr;
    QLabel* FWindowError = nullptr;
    TDurationEdit* FLead = nullptr;
    QLabel* FLeadError = nullptr;
    QLabel* FFileError = nullptr;
    QMessageBox* FConflict = nullptr;
};

}  // namespace bosstimer
