#pragma once
// «Взять список комнаты»: what taking the room's boss list into the player's own settings file
// would change (per tab: bosses added, removed, changed with the old and new period, window,
// warning time, x and y; tabs added and removed; the board's warning time; the order), whose
// list it is and when it was shared. «Взять список» writes it into the file (only the list
// changes there, see settings/TakenList.h) and says which timers go with which boss; «Отмена»
// changes nothing. A file changed on disk while the dialog is open is never overwritten: the
// dialog then shows what taking would change in the file as it is now.
//
// The texts of the room's list commands are here too, for the window's room part to use.

#include <QDialog>
#include <QString>
#include <cstdint>

#include "BossList.h"
#include "ClanList.h"

class QDialogButtonBox;
class QLabel;
class QTreeWidget;

namespace bosstimer {

class TRoomListDialog : public QDialog {
    Q_OBJECT

public:
    // Reads the settings file. Throws TSettingsError when it cannot be read; the caller shows
    // the message. `roomOffsetMs` is room time minus this member's clock, for the moment the
    // list was shared to be shown by the member's clock.
    TRoomListDialog(const QString& settingsPath, const TSharedListRecord& room,
                    std::int64_t roomOffsetMs = 0, QWidget* parent = nullptr);
    ~TRoomListDialog() override;

    // What taking the list would change in the file as last read.
    const TListDiff& Diff() const { return FDiff; }
    // After the dialog was accepted: which boss key became which (as the editor gives them).
    const TKeyChanges& KeyChanges() const { return FKeyChanges; }

    // The commands of the room's list, their tooltips, and what the room part says about them.
    static QString ShareCommandText();  // «Поделиться списком с комнатой…»
    static QString ShareCommandTip();
    static QString TakeCommandText();  // «Взять список комнаты»
    static QString TakeCommandTip();
    static QString FollowCommandText();  // «Следовать списку комнаты» (a switch)
    static QString FollowCommandTip();
    // Asking before sharing: the room's name and the list's counts.
    static QString ShareQuestionText(const QString& room, const TSharedList& list);
    static QString ShareButtonText();  // «Поделиться»
    // The broker refused the member's list (its access list lets only some members share).
    static QString ShareRefusedText();  // «комната не принимает ваш список»
    // The member's list cannot be shared: why, naming the tab and boss.
    static QString ShareProblemText(const TListProblem& problem, const TSharedList& list);
    // The status tooltip's line on the room's list: whose and when (nullptr: none yet).
    static QString RoomListText(const TSharedListRecord* room, std::int64_t roomOffsetMs = 0);
    // Said once in the status line when following the room's list took a newer one.
    static QString FollowedText(const TSharedListRecord& room, std::int64_t roomOffsetMs = 0);

    // A span of seconds as the dialog shows it: "2 д 3 ч", "1 ч 30 мин", "45,5 с".
    static QString DurationText(double seconds);

public slots:
    void accept() override;

signals:
    // The file was written; the board is to be rebuilt with the timers carried over by `changes`.
    void ListTaken(const bosstimer::TKeyChanges& changes);

private:
    void Load();
    void ShowDiff();
    void ShowNote(const QString& text);

    QString FPath;
    TSharedListRecord FRoom;
    std::int64_t FRoomOffsetMs = 0;
    QByteArray FBytes;  // the file as last read
    TListDiff FDiff;
    TKeyChanges FKeyChanges;

    QLabel* FSource = nullptr;
    QLabel* FSummary = nullptr;
    QTreeWidget* FChanges = nullptr;
    QLabel* FNote = nullptr;
    QDialogButtonBox* FButtons = nullptr;
};

}  // namespace bosstimer
