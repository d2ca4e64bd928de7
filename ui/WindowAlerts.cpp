#include "WindowAlerts.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

#include "BoardText.h"
#include "DesktopNotifier.h"
#include "TrayIcon.h"
#include "UiText.h"
#include "WindowCommand.h"

namespace bosstimer {

namespace {

const QString AlwaysOnTopKey = QStringLiteral("alwaysOnTop");
const QString NotificationsKey = QStringLiteral("notifications");

}  // namespace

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
    actNotifications->setChecked(true);
    connect(actNotifications, &QAction::toggled, this, [this](bool on) {
        if (!on) FNotifier->Withdraw();
        FState.SetValue(NotificationsKey, on);
    });

    FNotifier = new TDesktopNotifier(this, notificationBus);
    connect(FNotifier, &TDesktopNotifier::ShowRequested, this, &TWindowAlerts::ShowWindow);
    FTray = new TTrayIcon(this);
    connect(FTray, &TTrayIcon::ShowRequested, this, &TWindowAlerts::ShowWindow);
}

void TWindowAlerts::Restore() {
    const bool onTop = FState.Value(AlwaysOnTopKey).toBool(false);
    const bool notify = FState.Value(NotificationsKey).toBool(true);
    const QSignalBlocker quietTop(actAlwaysOnTop);
    const QSignalBlocker quietNotify(actNotifications);
    actAlwaysOnTop->setChecked(onTop);
    actNotifications->setChecked(notify);
    SetAlwaysOnTop(onTop);
}

void TWindowAlerts::SetAlwaysOnTop(bool on) {
    if (FWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    const bool visible = FWindow->isVisible();
    FWindow->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) FWindow->show();  // changing the flags hides the window
}

void TWindowAlerts::ShowWindow() {
    if (FWindow->isMinimized())
        FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
    FWindow->show();
    FWindow->raise();
    FWindow->activateWindow();
}

void TWindowAlerts::Step(const TAlarmState& alarm, const TNearestPair& np) {
    // Newcomers are few and rare; an idle tick makes no list at all.
    if (!alarm.AlarmingBefore.empty()) {
        const std::vector<std::int32_t> newcomers = AlarmNewcomers(alarm);
        if (!newcomers.empty() && !FWindow->isActiveWindow()) {
            QApplication::alert(FWindow);
            if (actNotifications->isChecked()) {
                // The one that appears first among those that have just come.
                std::int32_t first = newcomers.front();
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
    if (!(shown == FTrayShown)) {
        FTray->SetNearest(Q(NearestText(FTimers, np)));
        FTrayShown = shown;
    }
}

}  // namespace bosstimer
