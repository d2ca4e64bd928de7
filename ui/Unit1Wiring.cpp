// Where the window's parts meet: the board's requests go to the player's own timers, their
// changes to the clan room and back, the alerts follow the tick; and the board is made anew
// when the settings file is edited on disk.
#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <optional>
#include <set>

#include "ClanRoom.h"
#include "OwnTimers.h"
#include "SpokenAlarm.h"
#include "TrayIcon.h"
#include "Unit1.h"
#include "WindowAlerts.h"
#include "WindowCommand.h"

namespace bosstimer {

namespace {

// Builds nothing: the new file is read through once to find any error before the board is
// touched.
class TNoPages : public IPageBuilder {
public:
    void ClearPages() override {}
    void AddPage(int) override {}
    void SetPageCaption(int, const QString&) override {}
    void AddGrid(int, int, std::int32_t, int) override {}
    void AddRow(int, int, std::int32_t, const QString&) override {}
};

}  // namespace

void TForm1::WireParts() {
    OwnTimers = new TOwnTimers(BossResps, FState, this);
    actUndo = OwnTimers->actUndo;
    actRedo = OwnTimers->actRedo;
    actRemember = OwnTimers->actRemember;
    AddWindowCommand(actUndo);
    AddWindowCommand(actRedo);
    WindowMenu->addSeparator();
    AddWindowCommand(actRemember);
    connect(pc, &TBoardView::KillRequested, OwnTimers, &TOwnTimers::KillNow);
    connect(pc, &TBoardView::RowMenuRequested, this, [this](std::int32_t index, const QPoint& at) {
        if (pc->RowLabel(index)) OwnTimers->ShowRowMenu(index, at);
    });
    connect(OwnTimers, &TOwnTimers::ChangedByUser, this, &TForm1::TimerChangedByUser);
    connect(OwnTimers, &TOwnTimers::Overtaken, this, &TForm1::ShowOvertaken);
    connect(OwnTimers, &TOwnTimers::Failed, this, [this](const QString& e) { ShowError(e); });
    // Forgetting the timers is saved at once; its error, if any, is shown as any save's.
    connect(actRemember, &QAction::toggled, this, [this] { ReportStateSave(false); });

    Alerts = new TWindowAlerts(this, BossResps, FState, FOptions.NotificationBus);
    actAlwaysOnTop = Alerts->actAlwaysOnTop;
    actNotifications = Alerts->actNotifications;
    AddWindowCommand(actAlwaysOnTop);
    AddWindowCommand(actNotifications);
    actVoice = Alerts->actVoice;
    AddWindowCommand(actVoice);
    Alerts->Voice()->SetSoundOn(chbSound->isChecked());
    connect(chbSound, &QCheckBox::toggled, Alerts->Voice(), &TSpokenAlarm::SetSoundOn);
    connect(Alerts, &TWindowAlerts::VoiceUnavailable, this, &TForm1::ShowErrorLater);
    actCopyBoard = NewWindowCommand(this, "actCopyBoard", tr("Копировать доску"),
                                    {QKeySequence(QKeySequence::Copy)});
    AddWindowCommand(actCopyBoard);
    connect(actCopyBoard, &QAction::triggered, this, &TForm1::CopyBoard);
    TTrayIcon* tray = Alerts->Tray();
    tray->SoundAction->setChecked(chbSound->isChecked());
    tray->LampAction->setChecked(chbLamp->isChecked());
    connect(chbSound, &QCheckBox::toggled, tray->SoundAction, &QAction::setChecked);
    connect(chbLamp, &QCheckBox::toggled, tray->LampAction, &QAction::setChecked);
    connect(tray->SoundAction, &QAction::toggled, chbSound, &QCheckBox::setChecked);
    connect(tray->LampAction, &QAction::toggled, chbLamp, &QCheckBox::setChecked);
    // Closing the window, as its own close button does: the settings are written on the way.
    connect(tray, &TTrayIcon::QuitRequested, this, &QWidget::close);
    MakeShapeCommands();
}

TClock TForm1::BoardClock() {
    return [this] { return FOptions.Clock() + FClockCorrection; };
}

void TForm1::AttachRoom(TClanRoom* room) {
    WindowMenu->addSeparator();
    AddWindowCommand(room->actJoinRoom);
    AddWindowCommand(room->actLeaveRoom);
    AddWindowCommand(room->actShareList);
    AddWindowCommand(room->actTakeList);
    AddWindowCommand(room->actFollowList);
    room->SetSettingsFile(SettingsFile());
    FRoomStatus = room->lblRoom;
    FRoomStatus->setParent(Panel1);
    FRoomStatus->hide();
    LayOut();
    connect(this, &TForm1::BoardReloaded, room, &TClanRoom::BoardRebuilt);
    connect(this, &TForm1::TimerChangedByUser, room, &TClanRoom::PublishTimer);
    connect(room, &TClanRoom::TimerFromRoom, OwnTimers, &TOwnTimers::ChangeFromOutside);
    connect(room, &TClanRoom::KillNoteChanged, pc,
            qOverload<const TBossKey&, const QString&>(&TBoardView::SetKillNote));
    connect(room, &TClanRoom::NotesCleared, pc, &TBoardView::ClearKillNotes);
    // The room's list taken into the file: rebuilt now, with the timers following their
    // bosses, as after the boss-list editor; the file watch then finds nothing new.
    connect(room, &TClanRoom::ListTaken, this,
            [this](const TKeyChanges& changes) { Guarded([&] { ReloadSettings(&changes); }); });
    connect(room, &TClanRoom::BoardClockCorrected, this, [this](std::int64_t correctionMs) {
        FClockCorrection = static_cast<double>(correctionMs) / (SecondsPerDay * 1000.0);
    });
    room->ResumeFromState();
}

// Says, without a box to close, which changes undo or redo passed by because another player
// changed the boss since: over the first such boss's row when it is in sight, else over the
// window's menu button.
void TForm1::ShowOvertaken(const QString& text, const TBossKey& first) {
    QWidget* at = btnMenu;
    if (QLabel* label = pc->RowLabel(BossResps.Find(first)); label && label->isVisible())
        at = label;
    QToolTip::showText(at->mapToGlobal(at->rect().center()), text, at);
}

// ---- the list of bosses edited on disk ----

void TForm1::ReloadSettings(const std::vector<std::pair<TBossKey, TBossKey>>* moved) {
    const QString path = SettingsFile();
    if (!QFileInfo::exists(path)) return;  // gone, or half way through a replace: the board stays
    QByteArray bytes;  // stays null when the file cannot be read: loading it below says why
    try {
        bytes = TSettingsDocument::ReadBytes(path);
    } catch (const TSettingsError&) {
    }
    if (FXmlDoc && FXmlDoc->Loaded() && bytes == FXmlDoc->Bytes()) return;  // nothing new

    auto doc = std::make_unique<TSettingsDocument>();
    try {
        doc->LoadFromFile(path);
        TBossTimers scratch(BoardClock());
        TNoPages none;
        doc->BuildPages(scratch, none);
        doc->AlarmLead();  // a bad warning time is an error of the file like any other
    } catch (const std::exception& e) {
        // Shown once for these contents; the board goes on as it was.
        if (FReloadError.Wanted(QString::fromUtf8(e.what()) + QChar(0) +
                                QString::number(qHash(bytes)) +
                                QLatin1Char(bytes.isNull() ? 'n' : 'b')))
            ShowError(QString::fromUtf8(e.what()));
        return;
    }
    FReloadError.Wanted({});
    if (FXmlDoc && FXmlDoc->Loaded() && doc->Bytes() == FXmlDoc->Bytes()) return;

    // What the new board keeps from the old one, by caption and by boss key.
    const QString tab = pc->CurrentCaption();
    const auto keyNow = [&](const TBossKey& key) -> std::optional<TBossKey> {
        if (!moved) return key;
        for (const auto& [from, to] : *moved)
            if (from == key) return to;
        return std::nullopt;  // removed
    };
    std::set<TBossKey> before;
    for (std::int32_t i = 0; i < BossResps.Count(); ++i) before.insert(BossResps.KeyOf(i));
    std::vector<TBossKey> alarming;
    for (const std::int32_t i : FAlarm.AlarmingBefore)
        if (i < BossResps.Count())
            if (const auto key = keyNow(BossResps.KeyOf(i))) alarming.push_back(*key);
    std::optional<TBossKey> lastAlarm;
    if (FAlarm.FLastAlarmIndex >= 0 && FAlarm.FLastAlarmIndex < BossResps.Count())
        lastAlarm = keyNow(BossResps.KeyOf(FAlarm.FLastAlarmIndex));

    FXmlDoc = std::move(doc);
    if (const auto lamp = FXmlDoc->LampState()) chbLamp->setChecked(*lamp);
    if (const auto sound = FXmlDoc->SoundState()) chbSound->setChecked(*sound);
    const TBossTimers previous = std::move(BossResps);
    BossResps = TBossTimers(BoardClock());
    std::exception_ptr failure;
    try {
        FXmlDoc->BuildPages(BossResps, *pc);
        TakeBoardLead();
    } catch (...) {
        failure = std::current_exception();  // the file changed again since the check
    }

    CarryTimers(previous, BossResps, moved ? *moved : TKeyMapping{},
                moved ? TUnmapped::End : TUnmapped::KeepKey);
    FAlarm.AlarmingBefore.clear();
    for (const TBossKey& key : alarming) {
        const std::int32_t index = BossResps.Find(key);
        if (index >= 0) FAlarm.AlarmingBefore.push_back(index);
    }
    std::sort(FAlarm.AlarmingBefore.begin(), FAlarm.AlarmingBefore.end());
    FAlarm.FLastAlarmIndex = lastAlarm ? BossResps.Find(*lastAlarm) : -1;
    pc->ShowPage(tab);
    OwnTimers->ListRebuilt();
    std::vector<TBossKey> added;
    for (std::int32_t i = 0; i < BossResps.Count(); ++i)
        if (!before.contains(BossResps.KeyOf(i))) added.push_back(BossResps.KeyOf(i));
    emit BoardReloaded(added);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace bosstimer
