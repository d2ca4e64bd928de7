#pragma once
// The timers the player owns: kills and stops the player makes (OK, the row menu with kills
// reported late and a kill at a given time), undo and redo of those changes, changes that come
// from elsewhere (a clan room), and the "remember timers" switch with the timers it keeps in
// the state file.
//
// Every change names its boss by key; the change is announced with the key and the new kill
// moment (0: stopped) once the timer model has it. Every time is worked out by the model.

#include <QObject>
#include <QString>
#include <vector>

#include "BossTimers.h"
#include "StateFile.h"
#include "TimerHistory.h"

class QAction;
class QWidget;

namespace bosstimer {

class TOwnTimers : public QObject {
    Q_OBJECT
public:
    // Changes these timers, keeps what it remembers in this state file; dialogs and menus open
    // over dialogParent.
    TOwnTimers(TBossTimers& timers, TStateFile& state, QWidget* dialogParent);

    // The window's commands for them: undo, redo, and the "remember timers" switch.
    QAction* actUndo = nullptr;      // Ctrl+Z
    QAction* actRedo = nullptr;      // Ctrl+Shift+Z, Ctrl+Y
    QAction* actRemember = nullptr;  // off by default

    // The switch as the state file has it, and the timers it remembered (started again by
    // boss key). A damaged list costs only the timers; the returned text says so.
    QString Restore();
    bool Remembering() const;
    // The list was made anew (the same timers carried over by key): the history's indexes
    // and the remembered list follow.
    void ListRebuilt();

public slots:
    // The boss was just dealt with (killMoment 0 stops it), as the player says.
    void ChangeByUser(const bosstimer::TBossKey& key, TDateTime killMoment);
    // The boss was just killed: a row's OK.
    void KillNow(const bosstimer::TBossKey& key);
    // As another player's board says: not entered in the undo history, not announced; undo
    // and redo then pass by this board's own changes of that boss, and say so. False for a
    // boss this board has not got.
    bool ChangeFromOutside(const bosstimer::TBossKey& key, TDateTime killMoment);
    void Undo();
    void Redo();
    // The row menu of a timer at a point of the screen.
    void ShowRowMenu(std::int32_t index, const QPoint& globalPos);

signals:
    // After every change the player makes (OK, row menu, stop, undo, redo).
    void ChangedByUser(const bosstimer::TBossKey& key, TDateTime killMoment);
    // Undo or redo passed by changes overtaken by a clan room: the text says which.
    void Overtaken(const QString& text, const bosstimer::TBossKey& first);
    // A command failed; the text says why.
    void Failed(const QString& text);

private:
    void OpenKillTimeDialog(const TBossKey& key);
    void Step(bool undo);
    void AfterChange();
    void SaveTimers();
    void SetRemember(bool on);

    TBossTimers& FTimers;
    TStateFile& FState;
    QWidget* FDialogParent;
    TTimerHistory FHistory;
};

}  // namespace bosstimer
