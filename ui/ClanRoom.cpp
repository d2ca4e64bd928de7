#include "ClanRoom.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "ClanDialog.h"
#include "ClanStatus.h"
#include "ModuleLoader.h"
#include "WindowCommand.h"

namespace bosstimer {

namespace {

const QString StateKey = QStringLiteral("clan");

// "+3 ч 0 мин", "−11 мин": ahead (+) or behind (−) room time.
QString ClockSkewText(std::int64_t skewMs) {
    const QString sign = skewMs < 0 ? QStringLiteral("−") : QStringLiteral("+");
    const auto minutes = static_cast<int>(
        std::min<std::int64_t>(std::llabs(skewMs) / 60000, std::numeric_limits<int>::max()));
    const auto words = [](const char* source, int n) {
        return QCoreApplication::translate("bosstimer::TClanRoom", source, nullptr, n);
    };
    if (minutes < 60)
        return sign + words(QT_TRANSLATE_N_NOOP("bosstimer::TClanRoom", "%n мин"), minutes);
    return sign + words(QT_TRANSLATE_N_NOOP("bosstimer::TClanRoom", "%n ч"), minutes / 60) +
           QLatin1Char(' ') +
           words(QT_TRANSLATE_N_NOOP("bosstimer::TClanRoom", "%n мин"), minutes % 60);
}

}  // namespace

TClanRoom::TClanRoom(TStateFile& state, QWidget* dialogParent)
    : QObject(nullptr), FState(state), FDialogParent(dialogParent) {
    actJoinRoom =
        NewWindowCommand(this, "actJoinRoom", tr("Комната…"), {QKeySequence(Qt::CTRL | Qt::Key_K)});
    actJoinRoom->setToolTip(tr("Делить таймеры с кланом через брокер MQTT"));
    connect(actJoinRoom, &QAction::triggered, this, &TClanRoom::ShowJoinDialog);

    actLeaveRoom = NewWindowCommand(this, "actLeaveRoom", tr("Покинуть комнату"),
                                    {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)});
    actLeaveRoom->setEnabled(false);
    connect(actLeaveRoom, &QAction::triggered, this, &TClanRoom::Leave);

    lblRoom = new QLabel;
    lblRoom->setObjectName(QStringLiteral("lblRoom"));
    lblRoom->setTextFormat(Qt::PlainText);
    QFont small = lblRoom->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lblRoom->setFont(small);
    lblRoom->hide();
}

TClanRoom::~TClanRoom() {
    // Only the client: the window may already be on its way out.
    if (FClient) FClient->Stop();
    // A status the window never took is the room's own.
    if (lblRoom && lblRoom->parent() == nullptr) delete lblRoom.data();
}

IClanModule* TClanRoom::Module() {
    QString error;
    const auto entry = reinterpret_cast<TClanModuleEntry>(
        LoadModuleEntry(QStringLiteral("bosstimer-clan.so"), ClanModuleSymbol, &error));
    IClanModule* module = entry ? entry() : nullptr;
    if (!module) {
        // Said once, where the room's status goes; everything else works as before.
        lblRoom->setText(error);
        lblRoom->setToolTip(error);
        lblRoom->show();
        qWarning().noquote() << error;
    }
    return module;
}

void TClanRoom::ResumeFromState() {
    auto settings = ClanSettingsFromJson(FState.Value(StateKey), nullptr);
    if (!settings || !settings->Joined) return;
    const TClanOptions options = settings->Options;
    if (options.User.isEmpty()) return Join(options);
    // The store may answer late: by then the player may have joined or left a room by hand,
    // and that choice stands.
    const int generation = FGeneration;
    IClanModule* module = Module();
    if (!module) return;
    module->LookupPassword({options.Broker, options.User}, this,
                           [this, options, generation](const TSecretAnswer& answer) {
                               if (generation != FGeneration) return;
                               if (answer.Password) {
                                   TClanOptions withPassword = options;
                                   withPassword.Password = *answer.Password;
                                   Join(withPassword);
                               } else {
                                   // No store, or nothing in it: ask, as at every start.
                                   ShowJoinDialog();
                               }
                           });
}

void TClanRoom::ShowJoinDialog() {
    if (FDialog) {
        FDialog->raise();
        FDialog->activateWindow();
        return;
    }
    TClanOptions initial;
    if (FClient) {
        initial = FClient->Options();
    } else if (auto settings = ClanSettingsFromJson(FState.Value(StateKey), nullptr)) {
        initial = settings->Options;
    }
    FDialog = new TClanDialog(initial, FDialogParent);
    FDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(FDialog, &QDialog::accepted, this, [this] {
        const TClanOptions options = FDialog->Options();
        IClanModule* module = Module();
        if (module && !options.User.isEmpty() && !options.Password.isEmpty())
            module->StorePassword({options.Broker, options.User}, options.Password, this, nullptr);
        Join(options);
    });
    FDialog->open();
}

void TClanRoom::Join(const TClanOptions& options) {
    if (FClient) Leave();
    ++FGeneration;
    TClanOptions clientOptions = options;
    // Own actions that had not reached the room when the program last ended (or left) go out
    // now, if they were meant for this very room.
    clientOptions.Pending.clear();
    if (auto settings = ClanSettingsFromJson(FState.Value(StateKey), nullptr)) {
        const TClanOptions& last = settings->Options;
        if (last.Broker == options.Broker && last.Room == options.Room &&
            last.Author() == options.Author())
            clientOptions.Pending = last.Pending;
    }
    IClanModule* module = Module();
    if (!module) return;
    TClanListener listener;
    listener.EventReceived = [this](const TClanKey& key, const TClanEvent& event) {
        ApplyEvent(key, event);
    };
    listener.ClockShifted = [this] { ApplyWholeBoard(); };
    listener.PendingChanged = [this] {
        if (FClient) Remember(FClient->Options(), true);
    };
    listener.StateChanged = [this] { ShowStatus(); };
    listener.PlayersChanged = [this] { ShowStatus(); };
    FClient = module->NewClient(clientOptions, std::move(listener));
    Remember(options, true);
    actLeaveRoom->setEnabled(true);
    lblRoom->show();
    // What this member did before and the room has not heard yet is the board's word from the
    // start: the room's older records do not take it back.
    ApplyWholeBoard();
    FClient->Start();
    ShowStatus();
}

void TClanRoom::Leave() {
    ++FGeneration;
    if (!FClient) return;
    // What did not reach the room yet is kept for the next join of this room.
    TClanOptions options = FClient->Options();
    options.Pending = FClient->Pending();
    FClient->Stop();
    FClient.reset();
    Remember(options, false);
    emit NotesCleared();
    actLeaveRoom->setEnabled(false);
    lblRoom->hide();
}

void TClanRoom::Remember(const TClanOptions& options, bool joined) {
    TClanSettings settings;
    settings.Options = options;
    settings.Options.Password.clear();
    if (FClient) settings.Options.Pending = FClient->Pending();
    settings.Joined = joined;
    FState.SetValue(StateKey, ClanSettingsToJson(settings));
}

void TClanRoom::PublishTimer(const TBossKey& key, TDateTime killMoment) {
    if (!FClient) return;
    const TClanEvent event = FClient->Record(
        key, killMoment != 0 ? TClanAction::Kill : TClanAction::Stop, MsFromDays(killMoment));
    emit KillNoteChanged(key, KillNote(LocalEvent(event)));
}

TClanEvent TClanRoom::LocalEvent(TClanEvent event) const {
    if (event.Action == TClanAction::Kill) event.KillMs = FClient->LocalMs(event.KillMs);
    event.ActionMs = FClient->LocalMs(event.ActionMs);
    return event;
}

void TClanRoom::ApplyEvent(const TClanKey& key, const TClanEvent& event) {
    const TClanEvent local = LocalEvent(event);
    emit TimerFromRoom(key, local.Action == TClanAction::Kill ? DaysFromMs(local.KillMs) : 0);
    emit KillNoteChanged(key, KillNote(local));
}

void TClanRoom::ApplyWholeBoard() {
    if (!FClient) return;
    for (const auto& [key, event] : FClient->Board().Winners()) ApplyEvent(key, event);
    ShowStatus();
}

void TClanRoom::BoardRebuilt(const std::vector<TBossKey>& added) {
    if (!FClient || added.empty()) return;
    const auto& winners = FClient->Board().Winners();
    for (const TBossKey& key : added)
        if (const auto found = winners.find(key); found != winners.end())
            ApplyEvent(key, found->second);
}

void TClanRoom::ShowStatus() {
    if (!FClient) return;
    const QString status =
        ClanStatusText(FClient->State(), FClient->Problem(), FClient->Options().Room);
    lblRoom->setText(status);
    const QStringList players = FClient->OnlinePlayers();
    QString tip = status;
    tip += QLatin1Char('\n');
    tip += players.isEmpty() ? tr("В сети никого")
                             : tr("В сети (%n): %1", nullptr, static_cast<int>(players.size()))
                                   .arg(players.join(QStringLiteral(", ")));
    // Clocks far from the room's: the kills still land right (room time), but the player
    // should know that the clock the window shows is off.
    const std::int64_t ownSkew = FClient->Clock().OwnSkewMs();
    if (std::llabs(ownSkew) >= FarClockMs) {
        const QString off = ClockSkewText(ownSkew);
        lblRoom->setText(status + QStringLiteral(" · ") +
                         tr("часы расходятся с комнатой на %1").arg(off));
        tip += QLatin1Char('\n') + tr("Ваши часы расходятся с комнатой на %1").arg(off);
    }
    for (const auto& [author, skew] : FClient->Clock().Skews())
        if (std::llabs(skew) >= FarClockMs)
            tip += QLatin1Char('\n') +
                   tr("Часы %1 расходятся с комнатой на %2").arg(author, ClockSkewText(skew));
    if (FClient->RejectedCount() > 0)
        tip += QLatin1Char('\n') +
               tr("Отброшено неверных сообщений: %n", nullptr, FClient->RejectedCount());
    lblRoom->setToolTip(tip);
}

}  // namespace bosstimer
