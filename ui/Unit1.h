#pragma once
// The main window: the board (tab pages with one row per boss), the bottom panel with the
// nearest two appearances, the clock and the two switches, and the 100 ms tick that drives
// everything. The window wires its parts and shows: the board view draws the rows, the
// player's own timers change the model, the window's alerts reach outside it; every time is
// computed by the timer model, every alarm decision by the alarm logic, and the settings
// document reads and writes itself. An error that leaves a handler is shown in an error box
// and the program goes on with the next event.

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "AlarmLogic.h"
#include "BoardView.h"
#include "BossTimers.h"
#include "SettingsDocument.h"
#include "StateFile.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;
class QFrame;
class QMenu;
class QToolButton;
class QAction;

namespace bosstimer {

class TAlarmSound;
class TBossListDialog;
class TUpcomingWindow;
class TClanRoom;
class TDesktopNotifier;
class TOwnTimers;
class TSettingsWatch;
class TTrayIcon;
class TWindowAlerts;

struct TForm1Options {
    // Where the settings document, the lamp image and the alarm sound are (decided by the
    // program's entry).
    QString SettingsFile;
    QString LampFile;
    QString SoundFile;
    // The source of "now"; the real clock unless a test sets another.
    TClock Clock = SystemNow;
    // Asked now and then while the settings are loaded and the pages built: true stops the
    // building there (a quit signal has come). Never asked when empty.
    std::function<bool()> QuitRequested;
    // Shows the text of an error that left a handler; a message box unless a test sets another.
    std::function<void(const QString&)> ShowError;
    // The bus of the desktop notification service; empty: the session bus.
    QString NotificationBus;
    // The rows of every page but the first are made just after the window's first paint, or at
    // once when one of those pages is brought forward, so that a large board shows sooner.
    // Off: every row is made while the window is built.
    bool RowsOfHiddenPagesLater = false;
};

class TForm1 : public QWidget, private IAlarmSwitches, private IAlarmLamp {
    Q_OBJECT
public:
    // Creating the window runs FormCreate; destroying it runs FormDestroy.
    explicit TForm1(TForm1Options options);
    ~TForm1() override;

    // The boss timers, in document order across all pages; made before the board shows them.
    TBossTimers BossResps;

    // Fixed controls, under their design names.
    TBoardView* pc = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label16 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* eCurrentTime = nullptr;
    QCheckBox* chbSound = nullptr;
    QCheckBox* chbLamp = nullptr;
    QLabel* Image1 = nullptr;
    TAlarmSound* MediaPlayer1 = nullptr;
    QTimer* Timer1 = nullptr;
    // The window's commands: a button in the bottom panel's free corner, the panel's context
    // menu and F10 all open this one menu.
    QToolButton* btnMenu = nullptr;
    QMenu* WindowMenu = nullptr;
    QPixmap LampBitmap;

    // The window's parts, and their commands as the menu holds them.
    TOwnTimers* OwnTimers = nullptr;
    TWindowAlerts* Alerts = nullptr;
    QAction* actUndo = nullptr;         // Ctrl+Z
    QAction* actRedo = nullptr;         // Ctrl+Shift+Z, Ctrl+Y
    QAction* actRemember = nullptr;     // the "remember timers" switch, off by default
    QAction* actAlwaysOnTop = nullptr;  // Ctrl+T
    QAction* actNotifications = nullptr;
    QAction* actVoice = nullptr;      // "Голос", Ctrl+G; off by default
    QAction* actCopyBoard = nullptr;  // Ctrl+C
    QAction* actBossList = nullptr;   // "Список боссов…", Ctrl+E
    QAction* actAlarmLead = nullptr;  // "Время предупреждения…"
    QAction* actUpcoming = nullptr;   // "Что дальше", Ctrl+N
    TDesktopNotifier* Notifier() const;
    TTrayIcon* Tray() const;

    std::vector<QTableWidget*> Grids() const { return pc->Grids(); }
    const TAlarmState& AlarmState() const { return FAlarm; }
    QString SettingsFile() const { return FOptions.SettingsFile; }
    // Lets a test watch (and pass on) what the alarm step does with the player.
    void SetAlarmPlayer(IAlarmPlayer* player) { FPlayer = player; }
    // What the program remembers between runs, beside the settings document; each part keeps
    // its own top-level keys in it.
    TStateFile& State() { return FState; }

    // Puts the command into the window (its keys work while the menu is closed) and its menu.
    void AddWindowCommand(QAction* command);
    // Wires a clan room to the board and goes back into the room of the last run.
    void AttachRoom(TClanRoom* room);
    // Reads the settings file again and rebuilds the board from it, keeping the current tab
    // by caption, and the running timers, the alarm going on and the rows' kill notes by boss
    // key; a file with an error leaves the board as it is. The window calls it itself when
    // the file changes on disk. With moved (the boss-list editor's key changes, every boss kept
    // named), a renamed or moved boss keeps its timer and a removed one's ends.
    void ReloadSettings(const std::vector<std::pair<TBossKey, TBossKey>>* moved = nullptr);
    // The boss-list editor, the warning-time dialog and the list of what comes next.
    void OpenBossList();
    void OpenAlarmLead();
    void ShowUpcoming();
    TBossListDialog* BossListDialog() const;
    TUpcomingWindow* Upcoming() const { return FUpcoming; }
    // Puts the running timers on the clipboard, one a line; leaves it alone when none runs.
    void CopyBoard();

signals:
    // After every change the local user makes to a timer (OK, row menu, stop, undo, redo),
    // once the model has changed: the boss and its kill moment (0: stopped).
    void TimerChangedByUser(const bosstimer::TBossKey& key, TDateTime killMoment);
    // After the board was made anew from the edited list of bosses: the bosses new to it.
    void BoardReloaded(const std::vector<bosstimer::TBossKey>& added);

public slots:
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void MakePanel();
    void WireParts();
    void MakeShapeCommands();
    void RememberUpcoming();
    // The board's warning time as the settings document has it.
    void TakeBoardLead();
    void FormCreate();
    void LoadSettings();
    void FormDestroy();
    void OpenSound();
    // OpenSound, with its error shown rather than thrown; true when the sound is open.
    bool TryOpenSound();
    void ShowError(const QString& text) const;
    // Shows the error later, once the handler that met it has finished.
    void ShowErrorLater(const QString& text);
    // Runs a handler; an error that leaves it is shown, and the program goes on.
    template <class F>
    void Guarded(F&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            ShowError(QString::fromUtf8(e.what()));
        } catch (...) {
            ShowError(tr("Unknown error"));
        }
    }
    void LayOut();

    // The tick's steps, in the order it runs them.
    // The nearest two appearances and the clock into the bottom panel's time boxes.
    void ShowNearest(const TNearestPair& np);
    // The lamp and the sound, and when the next tick comes.
    void RunAlarmStep();
    // While no alarm goes on and an alarm window opens before the next tick is due, the next
    // tick comes a moment after the window opens rather than up to 100 ms later, and the
    // 100 ms beat goes on from there: the lamp and the sound start when the window opens.
    // Only while Timer1 runs; ticks driven by hand are left alone.
    void TimeNextTick();
    // Brings the sound output up (its module loaded) a while before the first alarm.
    void PrepareSoundOutput();
    void AlertStep(const TNearestPair& np);
    // The state file is written by the tick, at most once a second, and at close; a failing
    // save is shown once, not at every try.
    void SaveStateIfDue();
    void ReportStateSave(bool atClose);
    void DescribeControls();
    // The lamp bitmap at the screen's pixel ratio, its pixels enlarged without blending, so
    // that it stays sharp on a HiDPI screen; made again only when the ratio changes.
    const QPixmap& SharpLamp();
    void ShowOvertaken(const QString& text, const TBossKey& first);

    // IAlarmSwitches
    bool SoundChecked() const override;
    bool LampChecked() const override;
    // IAlarmLamp
    void ShowLamp() override;
    void ClearLamp() override;
    void Repaint() override;

    // A time box and the whole second (or "none") it was last given, and whether its text has
    // stayed as given since: a tick formats and writes the box only when the second it shows
    // changes, the clock's once a second, or when something else has changed the box's text.
    struct TTimeBox {
        QLineEdit* Edit = nullptr;
        bool Intact = false;
        std::int64_t Key = 0;
        // Puts the time t ("" when there is none) into the box.
        void Show(bool any, TDateTime t);
    };
    // An error shown once for the same cause: a later different one (or none) resets it.
    struct TErrorOnce {
        QString Shown;
        bool Wanted(const QString& error) {
            const bool show = !error.isEmpty() && error != Shown;
            Shown = error;
            return show;
        }
    };

    // The board's clock: the options' clock plus the correction a clan room's majority of
    // clocks calls for (0 outside a room, and for a clock the room agrees with).
    TClock BoardClock();

    TForm1Options FOptions;
    TDateTime FClockCorrection = 0;
    std::unique_ptr<TSettingsDocument> FXmlDoc;
    TAlarmState FAlarm;
    IAlarmPlayer* FPlayer = nullptr;
    TTimeBox FNearestBox;
    TTimeBox FSecondNearestBox;
    TTimeBox FClockBox;
    bool FLampLit = false;
    signed char FLampAlarmShown = -1;  // what the lamp's accessible state was last set for
    QPixmap FSharpLamp;
    qint64 FSharpLampFrom = 0;  // the cache key of the bitmap it was made from
    bool FCentred = false;
    TStateFile FState;
    TSettingsWatch* FWatch = nullptr;
    QPointer<QLabel> FRoomStatus;  // a clan room's status, in the bottom panel
    QPointer<TBossListDialog> FBossList;
    TUpcomingWindow* FUpcoming = nullptr;  // made when first asked for
    TErrorOnce FStateError;
    TErrorOnce FReloadError;
    TErrorOnce FSoundError;
};

}  // namespace bosstimer
