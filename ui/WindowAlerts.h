#pragma once
// The window's alerts outside itself: a desktop notification and taskbar attention for a timer
// that has just entered its alarm window while the window is not active, the tray icon's
// colour and tooltip, and the window kept above all others. Its two switches are remembered in
// the state file ("alwaysOnTop", "notifications"), read without writing back so that a user
// who never touches them leaves the file as it is.

#include <QObject>

#include "AlarmLogic.h"
#include "BossTimers.h"
#include "StateFile.h"

class QAction;
class QWidget;

namespace bosstimer {

class TDesktopNotifier;
class TSpokenAlarm;
class TTrayIcon;

class TWindowAlerts : public QObject {
    Q_OBJECT
public:
    // Alerts for this window about these timers; notifications go over the given bus (empty:
    // the session bus).
    TWindowAlerts(QWidget* window, const TBossTimers& timers, TStateFile& state,
                  const QString& notificationBus);

    QAction* actAlwaysOnTop = nullptr;    // Ctrl+T
    QAction* actNotifications = nullptr;  // on by default
    QAction* actVoice = nullptr;          // "Голос", Ctrl+G; off by default
    TSpokenAlarm* Voice() const { return FVoice; }
    TDesktopNotifier* Notifier() const { return FNotifier; }
    TTrayIcon* Tray() const { return FTray; }

    // The switches as the state file remembers them.
    void Restore();
    // Once a tick, after the alarm step; soundPlaying: whether the alarm sound plays now.
    void Step(const TAlarmState& alarm, const TNearestPair& np, bool soundPlaying);
    // A while before the first alarm: the voice (when switched on) is made ready to speak.
    void PrepareVoice();

signals:
    // The voice cannot speak; said once each time it is switched on.
    void VoiceUnavailable(const QString& message);

public slots:
    // Brings the window up from the tray or a notification.
    void ShowWindow();

private:
    void SetAlwaysOnTop(bool on);
    void SetVoice(bool on);
    // The voice's share of a tick: alarms begun and ended, the sound played out.
    void VoiceStep(const TAlarmState& alarm, bool soundPlaying);

    QWidget* FWindow;
    const TBossTimers& FTimers;
    TStateFile& FState;
    TDesktopNotifier* FNotifier = nullptr;
    TTrayIcon* FTray = nullptr;
    TSpokenAlarm* FVoice = nullptr;
    bool FSoundWasPlaying = false;
    bool FVoicePrepared = false;
    // What the tray tooltip was last set for.
    struct TTrayShown {
        TNearestPair Pair{-2, -2};
        TDateTime First = -1;
        TDateTime Second = -1;
        bool operator==(const TTrayShown&) const = default;
    };
    TTrayShown FTrayShown;
};

}  // namespace bosstimer
