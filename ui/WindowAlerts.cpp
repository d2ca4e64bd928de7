/*
 * Turns each tick's alarm state into signs outside the window's own board: speech, a taskbar
 * alert, a desktop notification and the tray icon's state and tooltip. The constructor makes the
 * switches and the three helpers and ties each switch to both its effect and the state file.
 * Restore then sets the switches from that file with their signals blocked, so reading never
 * causes a write. After that Step is to run once a tick, following the alarm step, because it
 * compares the alarm lists that step leaves behind. Timers are read by index through a reference,
 * so the indices in those lists must belong to the current board.
 */
#include "WindowAlerts.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <algorithm>

#include "BoardText.h"
#include "DesktopNotifier.h"
#include "SpokenAlarm.h"
#include "TrayIcon.h"
#include "UiText.h"
#include "WindowCommand.h"

namespace bosstimer {

namespace {

// These keys are where the switches are found again in the state file: changing one makes a
// remembered choice fall back to its default.
const QString AlwaysOnTopKey = QStringLiteral("alwaysOnTop");
const QString NotificationsKey = QStringLiteral("notifications");
const QString VoiceKey = QStringLiteral("voice");

}  // namespace

// The timers and the state file are held by reference and must outlive this object. Rebuilding the
// board assigns new timers into the same object, so the reference stays good.
TWindowAlerts::TWindowAlerts(QWidget* window, const TBossTimers& timers, TStateFile& state,
                             const QString& notificationBus)
    : QObject(window), FWindow(window), FTimers(timers), FState(state) {
    actAlwaysOnTop = NewWindowCommand(this, "actAlwaysOnTop", tr("Поверх всех окон"),
                                      {QKeySequence(Qt::CTRL | Qt::Key_T)});
    actAlwaysOnTop->setCheckable(true);
    connect(actAlwaysOnTop, &QAction::toggled, this, [this](bool on) {
        SetAlwaysOnTop(on);
        FState.SetValue(AlwaysOnTopKey, on);
    });

    actNotifications =
        NewWindowCommand(this, "actNotifications", tr("Уведомления на рабочем столе"));
    actNotifications->setCheckable(true);
    // Set before the connect below, so the default is neither written to the state file nor
    // handled while FNotifier is still null.
    actNotifications->setChecked(true);
    connect(actNotifications, &QAction::toggled, this, [this](bool on) {
        if (!on) FNotifier->Withdraw();
        FState.SetValue(NotificationsKey, on);
    });

    FNotifier = new TDesktopNotifier(this, notificationBus);
    connect(FNotifier, &TDesktopNotifier::ShowRequested, this, &TWindowAlerts::ShowWindow);
    FTray = new TTrayIcon(this);
    connect(FTray, &TTrayIcon::ShowRequested, this, &TWindowAlerts::ShowWindow);

    // The voice counts the time until an appearance by the board's clock; its speech module is
    // loaded only when it is first to speak.
    FVoice = new TSpokenAlarm([this] { return FTimers.Now(); }, TSpokenAlarm::ModuleEngine(), this);
    connect(FVoice, &TSpokenAlarm::Unavailable, this, &TWindowAlerts::VoiceUnavailable);
    actVoice =
        NewWindowCommand(this, "actVoice", tr("Голос"), {QKeySequence(Qt::CTRL | Qt::Key_G)});
    actVoice->setCheckable(true);
    actVoice->setToolTip(tr("Называть босса и время до появления после звука тревоги"));
    connect(actVoice, &QAction::toggled, this, [this](bool on) {
        SetVoice(on);
        FState.SetValue(VoiceKey, on);
    });
    if (QMenu* menu = FTray->Menu()) menu->insertAction(FTray->QuitAction, actVoice);
}

// Clearing FVoicePrepared makes every switch-on prepare the voice anew, even if it was prepared
// earlier.
void TWindowAlerts::SetVoice(bool on) {
    FVoice->SetEnabled(on);
    FVoicePrepared = false;
    if (on) PrepareVoice();
}

void TWindowAlerts::PrepareVoice() {
    if (FVoicePrepared || !FVoice->Enabled()) return;
    FVoicePrepared = true;
    FVoice->Prepare();
}

void TWindowAlerts::VoiceStep(const TAlarmState& alarm, bool soundPlaying) {
    // The step has swapped its lists: AlarmingBefore holds this tick's alarms, AlarmingNow
    // the previous tick's. An idle tick compares two empty lists.
    if (alarm.AlarmingBefore != alarm.AlarmingNow) {
        QList<TSpokenBoss> begun;
        for (const std::int32_t i : AlarmNewcomers(alarm)) {
            const TBossResp& r = FTimers[i];
            begun.push_back({i, Q(r.Name), r.FirstTime, r.Window > 0});
        }
        QList<int> ended;
        // With 1 and 3 alarming on the previous tick and 3 and 4 now, 1 has ended, 4 has begun and
        // 3 is in neither list. The binary search needs AlarmingBefore in ascending order.
        for (const std::int32_t i : alarm.AlarmingNow)
            if (!std::binary_search(alarm.AlarmingBefore.begin(), alarm.AlarmingBefore.end(), i))
                ended.push_back(i);
        if (!ended.isEmpty()) FVoice->AlarmsEnded(ended);
        if (!begun.isEmpty()) {
            FVoice->AlarmsStarted(begun);
            // A sound that could not start (no file, no output) is not waited for.
            if (!soundPlaying) FVoice->SoundFinished();
        }
    }
    // Acts on the change from playing to silent, so a sound that stays silent is reported once,
    // not on every tick.
    if (FSoundWasPlaying && !soundPlaying) FVoice->SoundFinished();
    FSoundWasPlaying = soundPlaying;
}

void TWindowAlerts::Restore() {
    const bool onTop = FState.Value(AlwaysOnTopKey).toBool(false);
    const bool notify = FState.Value(NotificationsKey).toBool(true);
    const bool voice = FState.Value(VoiceKey).toBool(false);
    // With signals blocked the toggled handlers don't run, so their effects are applied by hand
    // below.
    const QSignalBlocker quietTop(actAlwaysOnTop);
    const QSignalBlocker quietNotify(actNotifications);
    const QSignalBlocker quietVoice(actVoice);
    actAlwaysOnTop->setChecked(onTop);
    actNotifications->setChecked(notify);
    actVoice->setChecked(voice);
    SetAlwaysOnTop(onTop);
    if (voice) FVoice->SetEnabled(true);  // made ready a while before the first alarm
}

void TWindowAlerts::SetAlwaysOnTop(bool on) {
    if (FWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    // Read before the flag changes, so that a window hidden in the tray is not brought up by the
    // switch.
    const bool visible = FWindow->isVisible();
    FWindow->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) FWindow->show();  // changing the flags hides the window
}

void TWindowAlerts::ShowWindow() {
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    if (FWindow->isMinimized())
        FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
    FWindow->show();
    FWindow->raise();
    FWindow->activateWindow();
}

void TWindowAlerts::Step(const TAlarmState& alarm, const TNearestPair& np, bool soundPlaying) {
    if (FVoice->Enabled()) VoiceStep(alarm, soundPlaying);
    // Newcomers are few and rare; an idle tick makes no list at all.
    if (!alarm.AlarmingBefore.empty()) {
        const std::vector<std::int32_t> newcomers = AlarmNewcomers(alarm);
        if (!newcomers.empty() && !FWindow->isActiveWindow()) {
            QApplication::alert(FWindow);
            if (actNotifications->isChecked()) {
                // The one that appears first among those that have just come.
                std::int32_t first = newcomers.front();
                // The comparison is strict: of newcomers with equal times, the earlier in the list
                // is kept.
                for (const std::int32_t i : newcomers)
                    if (FTimers[i].FirstTime < FTimers[first].FirstTime) first = i;
                const TBossResp& r = FTimers[first];
                FNotifier->Show(Q(AlertTitle(r, FTimers.LeadOf(first))), Q(AlertBody(r, r.Page)));
            }
        }
    }
    if (!alarm.FAlarmActive && FNotifier->Wanted()) FNotifier->Withdraw();

    FTray->SetAlarm(alarm.FAlarmActive);
    const TTrayShown shown{np, np.Nearest >= 0 ? FTimers[np.Nearest].FirstTime : 0,
                           np.Second >= 0 ? FTimers[np.Second].FirstTime : 0};
    // The tooltip text is made only when the pair or one of its times changes. FTrayShown starts
    // with times of -1, while an absent boss gives 0, so the first tick sets the tooltip even with
    // no boss to show.
    if (!(shown == FTrayShown)) {
        FTray->SetNearest(Q(NearestText(FTimers, np)));
        FTrayShown = shown;
    }
}

}  // namespace bosstimer
