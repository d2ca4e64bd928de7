// The board the player shapes from the window: the list of bosses edited in a dialog, the
// board's warning time, and the list of what comes next beside the game. Each is a part of its
// own; the window opens it, and rebuilds the board or changes the timers as it says.
#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <cmath>

#include "BoardText.h"
#include "BossListDialog.h"
#include "OwnTimers.h"
#include "SettingsError.h"
#include "Unit1.h"
#include "UpcomingWindow.h"
#include "WindowCommand.h"

namespace bosstimer {

namespace {

const QString UpcomingKey = QStringLiteral("upcoming");

}  // namespace

void TForm1::MakeShapeCommands() {
    WindowMenu->addSeparator();
    actBossList = NewWindowCommand(this, "actBossList", tr("Список боссов…"),
                                   {QKeySequence(Qt::CTRL | Qt::Key_E)});
    actBossList->setToolTip(tr("Добавить, переименовать, убрать и переставить вкладки и боссов"));
    connect(actBossList, &QAction::triggered, this,
            [this] { Guarded([this] { OpenBossList(); }); });
    AddWindowCommand(actBossList);

    actAlarmLead = NewWindowCommand(this, "actAlarmLead", tr("Время предупреждения…"));
    actAlarmLead->setToolTip(tr("За сколько до появления загораются лампа и звук"));
    connect(actAlarmLead, &QAction::triggered, this, &TForm1::OpenAlarmLead);
    AddWindowCommand(actAlarmLead);

    actUpcoming = NewWindowCommand(this, "actUpcoming", tr("Что дальше"),
                                   {QKeySequence(Qt::CTRL | Qt::Key_N)});
    actUpcoming->setToolTip(tr("Все идущие таймеры по всем вкладкам, ближайший первым"));
    connect(actUpcoming, &QAction::triggered, this, &TForm1::ShowUpcoming);
    AddWindowCommand(actUpcoming);
}

TBossListDialog* TForm1::BossListDialog() const {
    return FBossList;
}

void TForm1::OpenBossList() {
    // One editor at a time: asking again brings it forward.
    if (FBossList) {
        FBossList->raise();
        FBossList->activateWindow();
        return;
    }
    FBossList = new TBossListDialog(SettingsFile(), this);
    FBossList->setAttribute(Qt::WA_DeleteOnClose);
    connect(FBossList, &TBossListDialog::BossListSaved, this, [this](const TKeyChanges& changes) {
        // Rebuilt now, with the timers following their bosses; the file watch then finds
        // nothing new.
        Guarded([&] { ReloadSettings(&changes); });
    });
    FBossList->open();
}

void TForm1::OpenAlarmLead() {
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("AlarmLeadDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Время предупреждения"));
    dialog->setLabelText(
        tr("Минут до появления, когда загораются лампа и звук\n(у босса со своим "
           "временем — его время):"));
    dialog->setInputMode(QInputDialog::DoubleInput);
    dialog->setDoubleDecimals(1);
    dialog->setDoubleRange(0.1, 24 * 60);
    dialog->setDoubleValue(std::round(BossResps.BoardLead() * 24 * 60 * 10) / 10);
    connect(dialog, &QInputDialog::doubleValueSelected, this, [this](double minutes) {
        Guarded([this, minutes] {
            const double days = std::round(minutes * 60) / SecondsPerDay;
            // Written at once, and only that attribute, as the switches are at close.
            if (FXmlDoc && FXmlDoc->Loaded()) FXmlDoc->WriteAlarmLead(days);
            BossResps.SetBoardLead(days);
        });
    });
    dialog->open();
}

void TForm1::ShowUpcoming() {
    if (!FUpcoming) {
        FUpcoming = new TUpcomingWindow(this);
        FUpcoming->setObjectName(QStringLiteral("Upcoming"));
        FUpcoming->RestoreState(
            QByteArray::fromBase64(FState.Value(UpcomingKey).toString().toLatin1()));
        connect(FUpcoming, &TUpcomingWindow::OkClicked, OwnTimers, &TOwnTimers::KillNow);
        connect(FUpcoming, &TUpcomingWindow::Closed, this, &TForm1::RememberUpcoming);
        connect(FUpcoming, &TUpcomingWindow::StaysOnTopChanged, this, &TForm1::RememberUpcoming);
    }
    FUpcoming->show();
    FUpcoming->raise();
    FUpcoming->activateWindow();
    FUpcoming->Tick(BossResps, BossResps.Now());
}

// Its size, place and the stay-on-top switch, for the next time it opens.
void TForm1::RememberUpcoming() {
    if (FUpcoming)
        FState.SetValue(UpcomingKey, QString::fromLatin1(FUpcoming->SaveState().toBase64()));
}

}  // namespace bosstimer
