#include "ClanRoom.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "ClanDialog.h"
#include "ClanStatus.h"
#include "ElidedLabel.h"
#include "ModuleLoader.h"
#include "RoomList.h"
#include "RoomListDialog.h"
#include "SettingsError.h"
#include "WindowCommand.h"

namespace bosstimer {

namespace {

const QString StateKey = QStringLiteral("clan");

// "+3 ч 0 мин", "−11 мин": ahead (+) or behind (−) room time.
QString ClockSkewText(std::int64_t skewMs) {
    const QString sign = skewMs < 0 ? QStringLiteral("−") : QStringLiteral("+");
    // To the nearest minute: a clock measured through a message on its way reads a few
    // milliseconds behind.
    const auto minutes = static_cast<int>(std::min<std::int64_t>(
        (std::llabs(skewMs) + 30000) / 60000, std::numeric_limits<int>::max()));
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

    actShareList = NewWindowCommand(this, "actShareList", TRoomListDialog::ShareCommandText());
    actShareList->setToolTip(TRoomListDialog::ShareCommandTip());
    connect(actShareList, &QAction::triggered, this, &TClanRoom::ShareList);
    actTakeList = NewWindowCommand(this, "actTakeList", TRoomListDialog::TakeCommandText());
    actTakeList->setToolTip(TRoomListDialog::TakeCommandTip());
    connect(actTakeList, &QAction::triggered, this, &TClanRoom::TakeList);
    actFollowList = NewWindowCommand(this, "actFollowList", TRoomListDialog::FollowCommandText());
    actFollowList->setToolTip(TRoomListDialog::FollowCommandTip());
    actFollowList->setCheckable(true);
    if (auto settings = ClanSettingsFromJson(FState.Value(StateKey), nullptr))
        actFollowList->setChecked(settings->FollowList);
    connect(actFollowList, &QAction::toggled, this, [this](bool on) {
        if (auto settings = ClanSettingsFromJson(FState.Value(StateKey), nullptr)) {
            Remember(settings->Options, settings->Joined);
        } else {
            Remember({}, false);
        }
        // Switched on: the room's list as it stands now.
        if (on) RoomListChanged();
    });
    UpdateListCommands();

    // Long statuses end in "…" at the window's edge; the tooltip holds them whole.
    lblRoom = new TElidedLabel;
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
                                   // No store, or nothing in it: ask, as at every start, and
                                   // say why.
                                   AskForPassword(
                                       tr("Пароль для комнаты «%1» не сохранён: введите его, "
                                          "чтобы вернуться в комнату.")
                                           .arg(options.Room),
                                       true);
                               }
                           });
}

void TClanRoom::AskForPassword(const QString& why, bool atStart) {
    ShowJoinDialog();
    FDialog->SetNotice(why);
    FDialog->edPassword->clear();
    FDialog->edPassword->setFocus();
    if (!atStart) return;
    // Cancelled at the start: not in the room, and not at the next start either, unless the
    // player joins again; the panel says so.
    connect(FDialog, &QDialog::rejected, this, [this] {
        if (FClient) return;
        if (auto settings = ClanSettingsFromJson(FState.Value(StateKey), nullptr))
            Remember(settings->Options, false);
        lblRoom->setText(tr("не в комнате (пароль не введён)"));
        lblRoom->setToolTip(tr("Комната… (Ctrl+K), чтобы войти"));
        lblRoom->show();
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
    // OK tests the connection through the room module before the dialog closes.
    FDialog->SetModule([this] { return Module(); });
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
    // The board clock goes on as the last room of this run had set it, until this one says.
    clientOptions.InitialCorrectionMs = FCorrectionMs;
    // Own actions that had not reached the room when the program last ended (or left) go out
    // now, if they were meant for this very room; those meant for another room wait for it.
    clientOptions.Pending.clear();
    if (auto settings = ClanSettingsFromJson(FState.Value(StateKey), nullptr)) {
        FElsewhere = std::move(settings->Elsewhere);
        const TClanOptions& last = settings->Options;
        const auto isRoom = [&options](const QString& broker, const QString& room,
                                       const QString& author) {
            return SameRoom(broker, room, author, options.Broker, options.Room, options.Author());
        };
        const auto same = [&last](const TRoomPending& waiting) {
            return SameRoom(waiting.Broker, waiting.Room, waiting.Author, last.Broker, last.Room,
                            last.Author());
        };
        if (isRoom(last.Broker, last.Room, last.Author())) {
            clientOptions.Pending = last.Pending;
        } else if (!last.Pending.empty()) {
            std::erase_if(FElsewhere, same);
            FElsewhere.push_back({last.Broker, last.Room, last.Author(), last.Pending});
        }
        for (auto it = FElsewhere.begin(); it != FElsewhere.end(); ++it) {
            if (!isRoom(it->Broker, it->Room, it->Author)) continue;
            clientOptions.Pending.insert(clientOptions.Pending.end(), it->Pending.begin(),
                                         it->Pending.end());
            FElsewhere.erase(it);
            break;
        }
    }
    IClanModule* module = Module();
    if (!module) return;
    FAskedAgain = false;
    TClanListener listener;
    listener.EventReceived = [this](const TClanKey& key, const TClanEvent& event) {
        ApplyEvent(key, event);
    };
    listener.ClockShifted = [this] {
        FCorrectionMs = FClient->CorrectionMs();
        emit BoardClockCorrected(FCorrectionMs);
        ShowStatus();
    };
    listener.PendingChanged = [this] {
        if (FClient) Remember(FClient->Options(), true);
    };
    listener.RoomListChanged = [this] { RoomListChanged(); };
    listener.ListRefused = [this] {
        FListNote = TRoomListDialog::ShareRefusedText();
        ShowStatus();
    };
    listener.StateChanged = [this] {
        UpdateListCommands();
        ShowStatus();
        // A refused login is not tried again (ClanClient.h): the player is asked once.
        const TClanProblem problem = FClient->Problem();
        if (FClient->State() == TClanState::Offline &&
            problem.Reason == TClanReason::BrokerRefused && IsLoginRefusal(problem.Code) &&
            !std::exchange(FAskedAgain, true))
            AskForPassword(tr("Брокер не принял пользователя или пароль. Проверьте их и "
                              "войдите снова."),
                           false);
    };
    listener.PlayersChanged = [this] { ShowStatus(); };
    FClient = module->NewClient(clientOptions, std::move(listener));
    Remember(options, true);
    actLeaveRoom->setEnabled(true);
    lblRoom->show();
    // What this member did before and the room has not heard yet is the board's word from the
    // start: the room's older records do not take it back.
    ApplyWholeBoard();
    FClient->Start();
    FListNote.clear();
    UpdateListCommands();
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
    UpdateListCommands();
    lblRoom->hide();
}

void TClanRoom::UpdateListCommands() {
    const bool in = FClient && FClient->State() == TClanState::Connected;
    actShareList->setEnabled(in && !FSettingsFile.isEmpty());
    actTakeList->setEnabled(FClient && FClient->Lists().Newest() && !FSettingsFile.isEmpty());
    actFollowList->setEnabled(FClient != nullptr);
}

void TClanRoom::Tell(const char* name, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, TRoomListDialog::ShareCommandText(), text,
                                QMessageBox::Ok, FDialogParent);
    box->setObjectName(QLatin1StringView(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TClanRoom::ShareList() {
    if (!FClient || FSettingsFile.isEmpty()) return;
    TSharedList list;
    try {
        list = ReadSharedListFile(FSettingsFile);
    } catch (const TSettingsError& e) {
        return Tell("ShareListProblem", QString::fromUtf8(e.what()));
    }
    if (const auto problem = CheckList(list))
        return Tell("ShareListProblem", TRoomListDialog::ShareProblemText(*problem, list));
    // Asked first: the list replaces the room's for everyone who follows it.
    auto* box = new QMessageBox(QMessageBox::Question, TRoomListDialog::ShareCommandText(),
                                TRoomListDialog::ShareQuestionText(FClient->Options().Room, list),
                                QMessageBox::Cancel, FDialogParent);
    box->setObjectName(QStringLiteral("ShareListQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* share =
        box->addButton(TRoomListDialog::ShareButtonText(), QMessageBox::AcceptRole);
    box->setDefaultButton(share);
    connect(box, &QMessageBox::buttonClicked, this, [this, box, share, list](QAbstractButton* b) {
        if (b != share || !FClient) return;
        box->hide();
        auto shared = FClient->ShareList(list);
        if (const auto* why = std::get_if<TListReject>(&shared))
            return Tell("ShareListProblem",
                        TRoomListDialog::ShareProblemText(TListProblem{*why, -1, -1}, list));
        FListNote.clear();
        ShowStatus();
    });
    box->open();
}

void TClanRoom::TakeList() {
    if (!FClient || !FClient->Lists().Newest() || FSettingsFile.isEmpty()) return;
    TRoomListDialog* dialog = nullptr;
    try {
        dialog = new TRoomListDialog(FSettingsFile, *FClient->Lists().Newest(), 0, FDialogParent);
    } catch (const TSettingsError& e) {
        return Tell("TakeListProblem", QString::fromUtf8(e.what()));
    }
    dialog->setObjectName(QStringLiteral("RoomListDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &TRoomListDialog::ListTaken, this, &TClanRoom::ListTaken);
    dialog->open();
}

void TClanRoom::RoomListChanged() {
    UpdateListCommands();
    const TSharedListRecord* room = FClient ? FClient->Lists().Newest() : nullptr;
    if (room && actFollowList->isChecked() && !FSettingsFile.isEmpty()) {
        // Following: each newer list goes into the file as it comes, the timers carried over
        // by key; said once in the status line.
        try {
            const TTakenList taken = TakeSharedListIntoFile(FSettingsFile, room->List);
            if (taken.Changed) {
                FListNote = TRoomListDialog::FollowedText(*room);
                emit ListTaken(taken.Changes);
            }
        } catch (const TSettingsError& e) {
            FListNote = tr("список комнаты не взят: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    ShowStatus();
}

void TClanRoom::Remember(const TClanOptions& options, bool joined) {
    TClanSettings settings;
    settings.Options = options;
    settings.Options.Password.clear();
    if (FClient) settings.Options.Pending = FClient->Pending();
    settings.Joined = joined;
    settings.FollowList = actFollowList->isChecked();
    settings.Elsewhere = FElsewhere;
    FState.SetValue(StateKey, ClanSettingsToJson(settings));
}

void TClanRoom::PublishTimer(const TBossKey& key, TDateTime killMoment) {
    if (!FClient) return;
    const TClanEvent event = FClient->Record(
        key, killMoment != 0 ? TClanAction::Kill : TClanAction::Stop, MsFromDays(killMoment));
    emit KillNoteChanged(key, KillNote(event));
}

void TClanRoom::ApplyEvent(const TClanKey& key, const TClanEvent& event) {
    // The record's moments are the board's as they are: a kill shows where it was recorded.
    emit TimerFromRoom(key, event.Action == TClanAction::Kill ? DaysFromMs(event.KillMs) : 0);
    emit KillNoteChanged(key, KillNote(event));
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
    QString line = status;
    QString tip = status;
    tip += QLatin1Char('\n');
    const QStringList players = FClient->OnlinePlayers();
    if (FClient->State() != TClanState::Connected)
        tip += tr("Кто в сети, неизвестно: связи с комнатой нет");
    else
        tip += players.isEmpty() ? tr("В сети никого")
                                 : tr("В сети (%n): %1", nullptr, static_cast<int>(players.size()))
                                       .arg(players.join(QStringLiteral(", ")));
    // Clocks far apart: the kills stay where they were recorded, but the player should know
    // which clock the countdowns follow, and whose clock is off.
    const std::int64_t correction = FClient->CorrectionMs();
    if (std::llabs(correction) >= FarClockMs) {
        const QString off = ClockSkewText(-correction);
        line += QStringLiteral(" · ") + tr("часы компьютера %1 от комнаты").arg(off);
        tip += QLatin1Char('\n') +
               tr("Часы компьютера расходятся с часами большинства в комнате на %1; таймеры "
                  "идут по часам комнаты")
                   .arg(off);
    }
    QStringList farOff;
    for (const auto& [author, skew] : FClient->Clock().Skews()) {
        if (std::llabs(skew) < FarClockMs) continue;
        farOff << author;
        tip += QLatin1Char('\n') +
               tr("Часы %1 расходятся с вашими на %2").arg(author, ClockSkewText(skew));
    }
    // No majority agrees, so nobody's clock moved, yet they differ: each side is told.
    if (!FClient->Clock().Agreed() && !farOff.isEmpty())
        line +=
            QStringLiteral(" · ") +
            tr("часы расходятся с %1 на %2")
                .arg(farOff.front(), ClockSkewText(FClient->Clock().Skews().at(farOff.front())));
    if (FClient->Unsent()) {
        const QString shown = QDateTime::fromMSecsSinceEpoch(FClient->BoardNowMs())
                                  .toString(QStringLiteral("dd.MM.yyyy"));
        line += QStringLiteral(" · ") + tr("действия не уходят в комнату");
        tip += QLatin1Char('\n') +
               tr("Действия не уходят в комнату: часы компьютера показывают %1").arg(shown);
    }
    if (!FListNote.isEmpty()) line += QStringLiteral(" · ") + FListNote;
    if (const QString list = TRoomListDialog::RoomListText(FClient->Lists().Newest());
        !list.isEmpty())
        tip += QLatin1Char('\n') + list;
    if (FClient->RejectedCount() > 0)
        tip += QLatin1Char('\n') +
               tr("Отброшено неверных сообщений: %n", nullptr, FClient->RejectedCount());
    lblRoom->setText(line);
    lblRoom->setToolTip(tip);
}

}  // namespace bosstimer
