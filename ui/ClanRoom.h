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

private:
    void Remember(const TClanOptions& options, bool joined);
    void ApplyEvent(const TClanKey& key, const TClanEvent& event);
    // Every record again, after room time moved against this member's clock.
    void ApplyWholeBoard();
    // The record with its moments on this member's clock.
    TClanEvent LocalEvent(TClanEvent event) const;
    void ShowStatus();

    TStateFile& FState;
    QWidget* FDialogParent;
    // The room module, loaded at the first join; nullptr (and the reason shown) without it.
    IClanModule* Module();

    std::unique_ptr<IClanClient> FClient;
    QPointer<TClanDialog> FDialog;
    // Counts the joins and leaves: an answer of the secret store for an older one is late.
    int FGeneration = 0;
};

}  // namespace bosstimer
