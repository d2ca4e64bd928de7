#pragma once
// The window's clan room: the "Комната…" and "Покинуть комнату" commands, the room status in
// the bottom panel, and the wiring between the board and the room client. The user's own
// timer changes go to the room; the room's changes come back to the board through
// ApplyTimerFromOutside, matched by boss key (bosses this board has not got are passed by),
// each member counting with its own periods. Off until the user joins a room.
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

class QAction;
class QLabel;

namespace bosstimer {

class TForm1;

class TClanRoom : public QObject {
    Q_OBJECT
public:
    // Adds the commands and the status to the window and, when the window was in a room at
    // its last run, goes back into it (asking for the password where none is stored).
    explicit TClanRoom(TForm1* form);
    ~TClanRoom() override;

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
    QLabel* lblRoom = nullptr;        // the room's status; its tooltip lists who is online

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ResumeFromState();
    void Remember(const TClanOptions& options, bool joined);
    void PublishTimer(std::int32_t index);
    void ApplyEvent(const TClanKey& key, const TClanEvent& event);
    // Every record again, after room time moved against this member's clock.
    void ApplyWholeBoard();
    // The record with its moments on this member's clock.
    TClanEvent LocalEvent(TClanEvent event) const;
    // After the list of bosses was edited: gives a boss new to the board what the room knows
    // of it, and notes the rows anew.
    void ApplyBoard();
    void ShowStatus();
    void FitStatus();
    void ClearNotes();

    TForm1* FForm;
    // The room module, loaded at the first join; nullptr (and the reason shown) without it.
    IClanModule* Module();

    std::unique_ptr<IClanClient> FClient;
    QPointer<TClanDialog> FDialog;
    std::vector<std::int32_t> FNoted;  // rows given a kill note
    // Counts the joins and leaves: an answer of the secret store for an older one is late.
    int FGeneration = 0;
};

}  // namespace bosstimer
