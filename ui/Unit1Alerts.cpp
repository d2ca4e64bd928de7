// The window's alerts outside itself (desktop notification, taskbar attention, tray icon),
// its switches for them, the board copy, the row tooltips and what the window tells a screen
// reader. Every text comes from the model; names are plain text wherever they are shown.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include "BoardText.h"
#include "DesktopNotifier.h"
#include "TabAccessibility.h"
#include "TrayIcon.h"
#include "Unit1.h"

namespace bosstimer {

namespace {

constexpr int NameWidth = 80;  // from the label's left edge to the grid
// These keys are where the state file holds the two switches; under another key a saved choice
// would no longer be found.
const QString AlwaysOnTopKey = QStringLiteral("alwaysOnTop");
const QString NotificationsKey = QStringLiteral("notifications");

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Needs the board, the panel, the labels and the boxes to exist already, and the labels to have
// their final captions, since each caption is copied into its box's accessible name.
void TForm1::DescribeControls() {
    setAccessibleName(QStringLiteral("Таймер боссов"));
    pc->setAccessibleName(QStringLiteral("Страницы"));
    DescribeTabsAsSelectable(pc->tabBar());
    Panel1->setAccessibleName(QStringLiteral("Ближайшие появления"));
    // The time boxes are known by the labels beside them.
    for (auto [label, edit] :
         {std::pair{Label14, Edit1}, std::pair{Label15, Edit2}, std::pair{Label16, eCurrentTime}}) {
        label->setBuddy(edit);
        edit->setAccessibleName(label->text());
    }
    for (QLabel* l : {Label14, Label15, Label16}) l->setTextFormat(Qt::PlainText);
    Image1->setAccessibleName(QStringLiteral("Лампа"));
    Image1->setAccessibleDescription(QStringLiteral("нет тревоги"));
}

// Returns the bitmap itself at ratio 1 or when none is loaded, otherwise a cached enlargement. The
// cache key is compared as well as the ratio, so a newly loaded bitmap is not shown through the
// old copy.
const QPixmap& TForm1::SharpLamp() {
    const qreal ratio = devicePixelRatioF();
    if (ratio == 1.0 || LampBitmap.isNull()) return LampBitmap;
    if (FSharpLamp.isNull() || FSharpLamp.devicePixelRatio() != ratio ||
        FSharpLampFrom != LampBitmap.cacheKey()) {
        FSharpLampFrom = LampBitmap.cacheKey();
        FSharpLamp = LampBitmap.scaled(qRound(LampBitmap.width() * ratio),
                                       qRound(LampBitmap.height() * ratio), Qt::IgnoreAspectRatio,
                                       Qt::FastTransformation);
        // Makes Qt draw the copy at the original size: a bitmap 32 pixels wide at ratio 1.5
        // becomes 48 pixels, still laid out as 32.
        FSharpLamp.setDevicePixelRatio(ratio);
    }
    return FSharpLamp;
}

// Prepares the widgets of one timer's row. The timer is an index into BossResps and must not be
// negative, as it also sizes the list of kill notes.
void TForm1::DescribeRow(std::int32_t timer, QLabel* label, QWidget* button, const QString& name) {
    // A name longer than the room before the grid ends in an ellipsis; the whole name is in
    // the tooltip and the accessible name.
    label->setTextFormat(Qt::PlainText);
    // Measured with the label's present font, so the font has to be set before this call.
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, NameWidth));
    label->adjustSize();
    label->setAccessibleName(name);
    button->setAccessibleName(QStringLiteral("OK: ") + name);
    // The filter brings the tooltip events of both widgets to eventFilter, which composes the text
    // at that moment.
    label->installEventFilter(this);
    button->installEventFilter(this);
    // Grows only, so notes already set stay: with two notes held, timer 4 makes the list five
    // long.
    if (FKillNotes.size() <= static_cast<std::size_t>(timer)) FKillNotes.resize(timer + 1);
}

// Creates the commands, the notifier and the tray icon and links them. The starting values are set
// before the signals are connected, so that setting up writes nothing to the state file.
void TForm1::SetUpAlerts() {
    actAlwaysOnTop = AddWindowCommand("actAlwaysOnTop", QStringLiteral("Поверх всех окон"),
                                      {QKeySequence(Qt::CTRL | Qt::Key_T)});
    actAlwaysOnTop->setCheckable(true);
    connect(actAlwaysOnTop, &QAction::toggled, this, [this](bool on) {
        SetAlwaysOnTop(on);
        State().SetValue(AlwaysOnTopKey, on);
    });

    actNotifications =
        AddWindowCommand("actNotifications", QStringLiteral("Уведомления на рабочем столе"));
    actNotifications->setCheckable(true);
    actNotifications->setChecked(true);
    connect(actNotifications, &QAction::toggled, this, [this](bool on) {
        if (!on) FNotifier->Withdraw();
        State().SetValue(NotificationsKey, on);
    });

    actCopyBoard = AddWindowCommand("actCopyBoard", QStringLiteral("Копировать доску"),
                                    {QKeySequence(QKeySequence::Copy)});
    connect(actCopyBoard, &QAction::triggered, this, &TForm1::CopyBoard);

    // The notifications switch above uses FNotifier as soon as it is turned off, so nothing may
    // toggle it before this line.
    FNotifier = new TDesktopNotifier(this, FOptions.NotificationBus);
    connect(FNotifier, &TDesktopNotifier::ShowRequested, this, &TForm1::ShowFromOutside);

    FTray = new TTrayIcon(this);
    FTray->SoundAction->setChecked(chbSound->isChecked());
    FTray->LampAction->setChecked(chbLamp->isChecked());
    // Each pair is linked both ways without going round for ever: toggled comes only on a real
    // change, so when the box sets the action and the action sets the box again, the box already
    // has that value and stays silent.
    connect(chbSound, &QCheckBox::toggled, FTray->SoundAction, &QAction::setChecked);
    connect(chbLamp, &QCheckBox::toggled, FTray->LampAction, &QAction::setChecked);
    connect(FTray->SoundAction, &QAction::toggled, chbSound, &QCheckBox::setChecked);
    connect(FTray->LampAction, &QAction::toggled, chbLamp, &QCheckBox::setChecked);
    connect(FTray, &TTrayIcon::ShowRequested, this, &TForm1::ShowFromOutside);
    // Closing the window, as its own close button does: the settings are written on the way.
    connect(FTray, &TTrayIcon::QuitRequested, this, &QWidget::close);
}

void TForm1::RestoreAlertSwitches() {
    // Read without writing back: a user who never touches them leaves the file as it is.
    const bool onTop = State().Value(AlwaysOnTopKey).toBool(false);
    const bool notify = State().Value(NotificationsKey).toBool(true);
    // The blockers hold until the function returns. They also keep the toggled handler from
    // setting the window flag, which is why SetAlwaysOnTop is called directly at the end.
    const QSignalBlocker quietTop(actAlwaysOnTop);
    const QSignalBlocker quietNotify(actNotifications);
    actAlwaysOnTop->setChecked(onTop);
    actNotifications->setChecked(notify);
    SetAlwaysOnTop(onTop);
}

void TForm1::SetAlwaysOnTop(bool on) {
    // Leaving early when the flag is already right spares the window a needless hide and show.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // A window that was not visible stays hidden, so restoring the switch during start-up does not
    // show it early.
    if (visible) show();  // changing the flags hides the window
}

void TForm1::ShowFromOutside() {
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Runs on each tick after the alarm step, whose state it reads. Attention is asked for only when a
// timer has newly joined the alarm while another window is active; the tray and the lamp's
// description are brought up to date in either case.
void TForm1::AlertStep(TNearestPair np) {
    // Newcomers are few and rare; an idle tick makes no list at all.
    if (!FAlarm.AlarmingBefore.empty()) {
        const std::vector<std::int32_t> newcomers = AlarmNewcomers(FAlarm);
        if (!newcomers.empty() && !isActiveWindow()) {
            QApplication::alert(this);
            if (actNotifications->isChecked()) {
                // The one that appears first among those that have just come.
                std::int32_t first = newcomers.front();
                // With newcomers due at 21:05 and 21:03 the second is announced; on equal times
                // the earlier one in the list stays.
                for (const std::int32_t i : newcomers)
                    if (BossResps[i].FirstTime < BossResps[first].FirstTime) first = i;
                const TBossResp& r = BossResps[first];
                FNotifier->Show(Q(AlertTitle(r)), Q(AlertBody(r, r.Page)));
            }
        }
    }
    // A notification does not outlast the alarm it told of.
    if (!FAlarm.FAlarmActive && FNotifier->Wanted()) FNotifier->Withdraw();

    FTray->SetAlarm(FAlarm.FAlarmActive);
    // Indexes and times are compared instead of texts, so the tray text is composed only when one
    // of the two nearest changes. An index below zero means there is no such timer, and its time
    // is put as 0.
    const TTrayShown shown{np, np.Nearest >= 0 ? BossResps[np.Nearest].FirstTime : 0,
                           np.Second >= 0 ? BossResps[np.Second].FirstTime : 0};
    if (!(shown == FTrayShown)) {
        FTray->SetNearest(Q(NearestText(BossResps, np)));
        FTrayShown = shown;
    }
    const signed char lampAlarm = FAlarm.FAlarmActive && chbLamp->isChecked();
    // FLampAlarmShown starts at -1, which equals neither 0 nor 1, so the first tick sets the
    // description whatever the state.
    if (lampAlarm != FLampAlarmShown) {
        Image1->setAccessibleDescription(lampAlarm ? QStringLiteral("мигает: тревога")
                                                   : QStringLiteral("нет тревоги"));
        FLampAlarmShown = lampAlarm;
    }
}

void TForm1::CopyBoard() {
    const std::string text = BoardText(BossResps.Items());
    if (!text.empty()) QGuiApplication::clipboard()->setText(Q(text));
}

// An index outside the board is ignored. The list may be shorter than the board and is lengthened
// here; an empty note removes the row's line from the tooltip.
void TForm1::SetKillNote(std::int32_t index, const QString& note) {
    if (index < 0 || index >= BossResps.Count()) return;
    if (FKillNotes.size() <= static_cast<std::size_t>(index)) FKillNotes.resize(index + 1);
    FKillNotes[index] = note;
}

// An index with no entry gives an empty text, the same as a row without a note.
QString TForm1::KillNote(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < FKillNotes.size() ? FKillNotes[index]
                                                                             : QString();
}

// An empty result means that no tooltip is to be shown.
QString TForm1::RowToolTip(std::int32_t index) const {
    if (index < 0 || index >= BossResps.Count()) return {};
    const TBossResp& boss = BossResps[index];
    QString text = Q(RowToolTipText(boss, boss.Page, BossResps.Now()));
    if (const QString note = KillNote(index); !note.isEmpty()) text += QLatin1Char('\n') + note;
    return text;
}

// Expects a tooltip event, as eventFilter ensures, because the event is cast unchecked. It returns
// true on both paths, so the watched widget never handles the event itself.
bool TForm1::RowToolTipEvent(QObject* watched, QEvent* event) {
    auto* help = static_cast<QHelpEvent*>(event);
    std::int32_t index = -1;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Events over the cells arrive at the grid's viewport, whose parent is the grid; the position
    // is in the viewport's coordinates, as rowAt expects.
    if (auto* grid = qobject_cast<QTableWidget*>(widget ? widget->parentWidget() : nullptr)) {
        const int row = grid->rowAt(help->pos().y());
        // Turns a row of the page into an index on the whole board: with FirstTimer 12 and
        // TimerCount 5, row 3 is timer 15. Below the last row rowAt gives -1 and the index stays
        // -1.
        for (const TPage& page : FPages)
            if (page.Grid == grid && row >= 0 && row < page.TimerCount)
                index = page.FirstTimer + row;
    } else {
        index = Tag(watched);
    }
    const QString text = RowToolTip(index);
    if (text.isEmpty() || widget == nullptr) {
        // Takes away a tooltip still showing from the row the pointer was on before.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Plain text made into the tooltip's rich text, so that a name is never read as markup.
    QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal),
                       widget);
    return true;
}

}  // namespace bosstimer

namespace bosstimer {

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) return RowToolTipEvent(watched, event);
    return QWidget::eventFilter(watched, event);
}

}  // namespace bosstimer
