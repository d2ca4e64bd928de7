#pragma once
// The main window: the tab pages with one row per boss, the bottom panel with the nearest two
// appearances, the clock and the two switches, and the 100 ms tick that drives everything.
//
// The window only wires and shows: every time is computed by the timer model, every alarm
// decision by the alarm logic, and the settings document reads and writes itself. An error
// that leaves a handler is shown in an error box and the program goes on with the next event.

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "AlarmLogic.h"
#include "BossTimers.h"
#include "SettingsDocument.h"
#include "StateFile.h"
#include "TimerHistory.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QTimer;
class QFrame;
class QMenu;
class QToolButton;
class QAction;
class QFileSystemWatcher;
class QPushButton;

namespace bosstimer {

class TAlarmSound;
class TDesktopNotifier;
class TTrayIcon;

struct TForm1Options {
    // The program file: the lamp image, the alarm sound and the settings document are looked
    // for beside it.
    QString ProgramFile;
    // The files themselves; an empty one is looked for beside ProgramFile under its usual
    // name (the settings document: the program's name with ".xml").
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

// Every control carries a whole-number tag: row labels and OK buttons their timer's index,
// grids the index of their page's first timer, the three fixed labels -1000.
void SetTag(QObject* control, std::int32_t tag);
std::int32_t Tag(const QObject* control);

class TForm1 : public QWidget, private IAlarmSwitches, private IAlarmLamp, private IPageBuilder {
    Q_OBJECT
public:
    // Creating the window runs FormCreate; destroying it runs FormDestroy.
    explicit TForm1(TForm1Options options);
    ~TForm1() override;

    // Fixed controls, under their design names.
    QTabWidget* pc = nullptr;
    QWidget* TabSheet1 = nullptr;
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
    // menu and F10 all open this one menu. Features add their actions to it.
    QToolButton* btnMenu = nullptr;
    QMenu* WindowMenu = nullptr;
    // Window commands of the alerts: checkable switches (remembered) and the board copy.
    QAction* actAlwaysOnTop = nullptr;
    QAction* actNotifications = nullptr;
    QAction* actCopyBoard = nullptr;

    // The boss timers, in document order across all pages.
    TBossTimers BossResps;
    QPixmap LampBitmap;

    // One grid per page, in page order; a page whose building stopped early has none
    // (nullptr in its place).
    std::vector<QTableWidget*> Grids() const;
    const TAlarmState& AlarmState() const { return FAlarm; }

    // Where the settings document, the lamp image and the alarm sound are read from.
    QString SettingsFile() const;
    QString LampFile() const;
    QString SoundFile() const;

    // Lets a test watch (and pass on) what the alarm step does with the player.
    void SetAlarmPlayer(IAlarmPlayer* player) { FPlayer = player; }

    // What the program remembers between runs, beside the settings document.
    TStateFile& State() { return FState; }
    // Changes a timer as another player's board says (killMoment 0 stops it): not entered in
    // the undo history, TimerChangedByUser not emitted; remembered as any change is. Undo and
    // redo then pass by this board's own changes of that boss, and say so.
    void ApplyTimerFromOutside(std::int32_t index, TDateTime killMoment);

    // Adds a command to WindowMenu, named for tests and screen readers, its keys working while
    // the menu is closed.
    QAction* AddWindowCommand(const char* name, const QString& text,
                              const QList<QKeySequence>& keys = {});
    // Window commands in WindowMenu (and, for undo and redo, in every row menu).
    QAction* actUndo = nullptr;      // Ctrl+Z
    QAction* actRedo = nullptr;      // Ctrl+Shift+Z, Ctrl+Y
    QAction* actRemember = nullptr;  // the "remember timers" switch, off by default
    // Opens a row's menu for the timer at a point of the screen. Right-click on the row's
    // label, grid row or OK button, and the Menu key or Shift+F10 on its OK button, open it.
    void ShowRowMenu(std::int32_t index, const QPoint& globalPos);
    // Reads the settings file again and rebuilds the board from it, keeping the current tab
    // by caption and the running timers by boss key; a file with an error leaves the board as
    // it is. The window calls it itself when the file changes on disk.
    void ReloadSettings();

    // An extra line in the row's tooltip (plain text); empty clears it.
    void SetKillNote(std::int32_t index, const QString& note);
    QString KillNote(std::int32_t index) const;
    // What the row's tooltip shows now (plain text).
    QString RowToolTip(std::int32_t index) const;
    // Puts the running timers on the clipboard, one a line; leaves it alone when none runs.
    void CopyBoard();
    TDesktopNotifier* Notifier() const { return FNotifier; }
    TTrayIcon* Tray() const { return FTray; }

signals:
    // After every change the local user makes to a timer (OK, row menu, stop, undo, redo),
    // once the model has changed.
    void TimerChangedByUser(std::int32_t index);
    // After the board was made anew from the edited list of bosses (rows renumbered; timers,
    // notes and alarms kept by boss key).
    void BoardReloaded();

public slots:
    void Timer1Timer();
    void ButtonAllOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void LoadSettings();
    void StopIfQuitRequested() const;
    void FormDestroy();
    void OpenSound();
    // OpenSound, with its error shown rather than thrown; true when the sound is open.
    bool TryOpenSound();
    void ShowError(const QString& text) const;
    // Runs a handler; an error that leaves it is shown, and the program goes on.
    template <class F>
    void Guarded(F&& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            ShowError(QString::fromUtf8(e.what()));
        } catch (...) {
            ShowError(QStringLiteral("Unknown error"));
        }
    }
    void LayOut();
    QString CellText(TDateTime t);

    // The tick's steps, in the order it runs them.
    // The nearest two appearances and the clock into the bottom panel's time boxes.
    void ShowNearest(const TNearestPair& np);
    // The nearest two bosses' labels red, every other label black.
    void ColourLabels(const TNearestPair& np);
    // Each grid row's two times, where they have changed.
    void RefreshGrids();
    // The lamp and the sound, and when the next tick comes.
    void RunAlarmStep();
    // While no alarm goes on and an alarm window opens before the next tick is due, the next
    // tick comes a moment after the window opens rather than up to 100 ms later, and the
    // 100 ms beat goes on from there: the lamp and the sound start when the window opens.
    // Only while Timer1 runs; ticks driven by hand are left alone.
    void TimeNextTick();
    // Brings the sound output up (its module loaded) a while before the first alarm.
    void PrepareSoundOutput();
    // Alerts outside the window (Unit1Alerts.cpp): made once; then at every tick after the
    // alarm step: a notification and taskbar attention for a timer that has just entered its
    // alarm window while the window is not active, the tray icon's colour and tooltip.
    void SetUpAlerts();
    // The switches as the state file remembers them ("alwaysOnTop", "notifications").
    void RestoreAlertSwitches();
    void DescribeControls();
    // The lamp bitmap at the screen's pixel ratio, its pixels enlarged without blending, so
    // that it stays sharp on a HiDPI screen; made again only when the ratio changes.
    const QPixmap& SharpLamp();
    void AlertStep(TNearestPair np);
    void ShowFromOutside();
    void SetAlwaysOnTop(bool on);
    // The accessible names and the elided text of a row's controls.
    void DescribeRow(std::int32_t timer, QLabel* label, QWidget* button, const QString& name);
    // Shows the row tooltip a row's label, OK button or grid row asks for.
    bool RowToolTipEvent(QObject* watched, QEvent* event);

    // Timers the user owns (Unit1Timers.cpp): the commands, the row menus, undo, and the
    // remembered timers.
    void MakeTimerCommands();
    void WireRowMenu(QWidget* label, QPushButton* button, std::int32_t timer);
    void WireGridMenu(QTableWidget* grid, int page);
    void ChangeTimerByUser(const TBossKey& key, TDateTime killMoment);
    void AfterTimerChange();
    void OpenKillTimeDialog(const TBossKey& key);
    void UndoTimerChange();
    void RedoTimerChange();
    void ShowOvertaken(const QString& what, const std::vector<TBossKey>& overtaken);
    void SetRemember(bool on);
    bool Remembering() const;
    void LoadState();
    void RestoreTimers();
    void SaveTimers();
    // The state file is written by the tick, at most once a second, and at close.
    void SaveStateIfDue();
    void FlushState();
    void ReportStateSave(bool atClose);
    // Live reload of the settings file (Unit1Reload.cpp).
    void WatchSettings();
    void SettingsFolderTouched();
    void SettingsFileTouched();

    // IAlarmSwitches
    bool SoundChecked() const override;
    bool LampChecked() const override;
    // IAlarmLamp
    void ShowLamp() override;
    void ClearLamp() override;
    void Repaint() override;
    // IPageBuilder
    void ClearPages() override;
    void AddPage(int page) override;
    void SetPageCaption(int page, const QString& caption) override;
    void AddGrid(int page, int rowCount, std::int32_t firstTimer, int timerCount) override;
    void AddRow(int page, int row, std::int32_t timer, const QString& name) override;
    void MakeRow(int page, int row, std::int32_t timer, const QString& name);
    void MakeLaterRows();

    // One tab page: the scroll area the tab shows, the widget inside it that carries the
    // labels, the grid and the buttons, and the grid with the timers its rows show (no grid
    // while the page's building has not come that far).
    struct TPage {
        QString Caption;
        QScrollArea* Area = nullptr;
        QWidget* Content = nullptr;
        // Beneath the grid, where the row labels go: a long name runs under the grid's times.
        QWidget* Labels = nullptr;
        QTableWidget* Grid = nullptr;
        std::int32_t FirstTimer = 0;
        int TimerCount = 0;
    };
    // A label, its tag, and the colour it shows now (-1 before the first tick).
    struct TRowLabel {
        QLabel* Label;
        std::int32_t Tag;
        signed char Red;
    };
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

    TForm1Options FOptions;
    std::unique_ptr<TSettingsDocument> FXmlDoc;
    TAlarmState FAlarm;
    IAlarmPlayer* FPlayer = nullptr;
    std::vector<TPage> FPages;
    int FTabBarHeight = -1;          // the tab bar's height, measured at the first grid of a build
    std::vector<TRowLabel> FLabels;  // every label the window made, in the order made
    // The nearest two the labels were last coloured for; none before the first tick and after
    // a label is added.
    static constexpr TNearestPair NotColoured{-2, -2};
    TNearestPair FColouredFor = NotColoured;
    std::vector<TDateTime> FShownFirst;  // per timer: the times its grid row shows
    std::vector<TDateTime> FShownSecond;
    QString FUnsetText;  // what a cell of a never-started timer shows, made at the first need
    TTimeBox FNearestBox;
    TTimeBox FSecondNearestBox;
    TTimeBox FClockBox;
    bool FLampLit = false;
    TDesktopNotifier* FNotifier = nullptr;
    TTrayIcon* FTray = nullptr;
    std::vector<QString> FKillNotes;  // per timer; empty: none
    // What the tray tooltip and the lamp's accessible state were last set for.
    struct TTrayShown {
        TNearestPair Pair{-2, -2};
        TDateTime First = -1;
        TDateTime Second = -1;
        bool operator==(const TTrayShown&) const = default;
    };
    TTrayShown FTrayShown;
    signed char FLampAlarmShown = -1;
    QPixmap FSharpLamp;
    qint64 FSharpLampFrom = 0;  // the cache key of the bitmap it was made from
    bool FCentred = false;

    TStateFile FState;
    TTimerHistory FHistory;
    std::vector<char> FHasRow;  // per timer: whether it has a label and an OK button
    // Rows held back while the window is built (RowsOfHiddenPagesLater), in building order.
    struct TLaterRow {
        int Page = 0;
        int Row = 0;
        std::int32_t Timer = 0;
        QString Name;
    };
    std::vector<TLaterRow> FLaterRows;
    bool FRowsLater = false;   // rows of pages but the first are held back now
    QString FStateErrorShown;  // the last state-saving error shown, so it is shown once
    QFileSystemWatcher* FWatcher = nullptr;
    QTimer* FReloadDelay = nullptr;   // lets an editor finish writing before the file is read
    QByteArray FSettingsSeen;         // the settings file as the watch last saw it (inode, time)
    QByteArray FReloadErrorFor;       // the file contents whose error was last shown
    QObject* FRowMenuKeys = nullptr;  // opens a row menu from the keyboard on an OK button
};

}  // namespace bosstimer
