#pragma once
// The window's clan room: the "Комната…" and "Покинуть комнату" commands, the room status, and
// the room client. The player's own timer changes come in through PublishTimer; the room's
// changes go out through TimerFromRoom and KillNoteChanged, named by boss key (the board passes
// by bosses it has not got), each member counting with its own periods. Off until the player
// joins a room. The window places the commands and the status and wires the signals.
//
// The room settings other than the password are remembered in the state file ("clan"). The
// password is kept in the desktop's secret store when one runs; otherwise the dialog asks for
// it again at the next start, and it is never written to a file.

#include <QObject>
#include <QPointer>
#include <memory>

#include "BossList.h"
#include "ClanDialog.h"
#include "ClanModule.h"
#include "ClanSettings.h"
#include "StateFile.h"

class QAction;
class QLabel;

namespace bosstimer {

class TClanRoom : public QObject {
    Q_OBJECT
public:
    // Keeps its settings in this state file; dialogs open over dialogParent.
    TClanRoom(TStateFile& state, QWidget* dialogParent);
    ~TClanRoom() override;

    // When the player was in a room at the last run, goes back into it (asking for the
    // password where none is stored). Called once the signals are wired.
    void ResumeFromState();

    // Leaves the room it is in, then joins this one (the password included).
    void Join(const TClanOptions& options);
    // Leaves the room; the board keeps its timers as they stand.
    void Leave();
    // Opens the join dialog (not modal), filled with the remembered settings.
    void ShowJoinDialog();

    IClanClient* Client() const { return FClient.get(); }
    TClanDialog* Dialog() const { return FDialog; }

    QAction* actJoinRoom = nullptr;   // "Комната…", Ctrl+K
    QAction* actLeaveRoom = nullptr;  // "Покинуть комнату", Ctrl+Shift+K
    // The room's boss list (see ClanList.h): share the player's, take the room's into the
    // settings file, and follow it (a switch, remembered: each newer list taken as it comes).
    QAction* actShareList = nullptr;
    QAction* actTakeList = nullptr;
    QAction* actFollowList = nullptr;

    // The settings file the player's list is read from and the room's list written into.
    void SetSettingsFile(const QString& path) { FSettingsFile = path; }
    // The room's status, hidden while in no room; its tooltip lists who is online. The window
    // places it.
    QPointer<QLabel> lblRoom;

public slots:
    // The player changed a timer (killMoment 0: stopped it).
    void PublishTimer(const bosstimer::TBossKey& key, TDateTime killMoment);
    // The board was made anew from an edited list: bosses new to it get what the room knows.
    void BoardRebuilt(const std::vector<bosstimer::TBossKey>& added);

signals:
    // A clanmate's change, in this member's time (killMoment 0: stopped).
    void TimerFromRoom(const bosstimer::TBossKey& key, TDateTime killMoment);
    // Who did what and when, for the row's tooltip; empty clears it.
    void KillNoteChanged(const bosstimer::TBossKey& key, const QString& note);
    // Every note the room gave goes (the room was left).
    void NotesCleared();
    // The board clock is this member's clock plus correctionMs from now on: the room's
    // majority of clocks calls for it (the kills stay where they are; the countdowns move).
    void BoardClockCorrected(std::int64_t correctionMs);
    // The room's list was written into the settings file: the board is to be rebuilt with the
    // timers following their bosses as changes says.
    void ListTaken(const bosstimer::TKeyChanges& changes);

private:
    void Remember(const TClanOptions& options, bool joined);
    void ShareList();
    void TakeList();
    // The room's list changed: the commands, the status, and the list taken when following.
    void RoomListChanged();
    void UpdateListCommands();
    // Shows a problem of the room's list commands in a box of its own over the window.
    void Tell(const char* name, const QString& text);
    // Opens the join dialog for the password again, saying why; atStart: the room of the last
    // run, which a Cancel then leaves.
    void AskForPassword(const QString& why, bool atStart);
    void ApplyEvent(const TClanKey& key, const TClanEvent& event);
    // Every record of the room's board onto this board (at a join: the own actions that did
    // not reach the room yet are its word from the start).
    void ApplyWholeBoard();
    void ShowStatus();

    TStateFile& FState;
    QWidget* FDialogParent;
    // The room module, loaded at the first join; nullptr (and the reason shown) without it.
    IClanModule* Module();

    std::unique_ptr<IClanClient> FClient;
    QPointer<TClanDialog> FDialog;
    // Own actions waiting for other rooms than the one joined last.
    std::vector<TRoomPending> FElsewhere;
    // The board clock's correction, kept from one room to the next within a run.
    std::int64_t FCorrectionMs = 0;
    // The player was asked for the password after the broker refused it on this join.
    bool FAskedAgain = false;
    QString FSettingsFile;
    // What the status line says of the room's list: the list taken by following it, the
    // room refusing the player's.
    QString FListNote;
    // Counts the joins and leaves: an answer of the secret store for an older one is late.
    int FGeneration = 0;
};

}  // namespace bosstimer
