// The state file is written by the window's tick, at most once a second, and at close (see
// StateFile.h): a timer change only marks it as changed, so neither a burst of changes from a
// clan room nor a failing disk holds up a change.
#include "OwnTimers.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QTime>
#include <stdexcept>

#include "KillTimeDialog.h"
#include "RememberedTimers.h"
#include "UiText.h"
#include "WindowCommand.h"

namespace bosstimer {

namespace {

// The "Убит N мин назад" entries of a row menu.
constexpr int KilledMinutesAgo[] = {1, 2, 5, 10, 15, 30};

const QString TimersKey = QStringLiteral("timers");
const QString RememberKey = QStringLiteral("remember");

}  // namespace

TOwnTimers::TOwnTimers(TBossTimers& timers, TStateFile& state, QWidget* dialogParent)
    : QObject(dialogParent), FTimers(timers), FState(state), FDialogParent(dialogParent) {
    actUndo =
        NewWindowCommand(this, "actUndo", tr("Отменить"), {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    actUndo->setToolTip(tr("Отменить последнее изменение таймера"));
    actRedo = NewWindowCommand(
        this, "actRedo", tr("Повторить"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    actRedo->setToolTip(tr("Вернуть отменённое изменение таймера"));
    connect(actUndo, &QAction::triggered, this, &TOwnTimers::Undo);
    connect(actRedo, &QAction::triggered, this, &TOwnTimers::Redo);
    actUndo->setEnabled(false);
    actRedo->setEnabled(false);

    actRemember = NewWindowCommand(this, "actRemember", tr("Помнить таймеры"),
                                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)});
    actRemember->setCheckable(true);
    actRemember->setChecked(false);
    actRemember->setToolTip(tr("Запоминать идущие таймеры и возвращать их при следующем запуске"));
    connect(actRemember, &QAction::toggled, this, &TOwnTimers::SetRemember);
}

// ---- changes and undo ----

// The change is announced as soon as the model has it.
void TOwnTimers::ChangeByUser(const TBossKey& key, TDateTime killMoment) {
    const std::int32_t index = FTimers.Find(key);
    if (index < 0) return;
    FHistory.Change(FTimers, index, killMoment);
    emit ChangedByUser(key, FTimers[index].KillTime);
    AfterChange();
}

void TOwnTimers::KillNow(const TBossKey& key) {
    ChangeByUser(key, FTimers.Now());
}

bool TOwnTimers::ChangeFromOutside(const TBossKey& key, TDateTime killMoment) {
    const std::int32_t index = FTimers.Find(key);
    if (index < 0) return false;
    FHistory.ChangeElsewhere(FTimers, index, killMoment);
    AfterChange();
    return true;
}

void TOwnTimers::Undo() {
    Step(true);
}

void TOwnTimers::Redo() {
    Step(false);
}

void TOwnTimers::Step(bool undo) {
    std::vector<TBossKey> overtaken;
    const std::int32_t index =
        undo ? FHistory.Undo(FTimers, &overtaken) : FHistory.Redo(FTimers, &overtaken);
    if (index >= 0) emit ChangedByUser(FTimers.KeyOf(index), FTimers[index].KillTime);
    AfterChange();
    if (overtaken.empty()) return;
    // Says which changes were passed by because another player changed the boss since.
    QStringList names;
    for (const TBossKey& key : overtaken) {
        //: A boss in a list of names: %1 is its name, %2 its page
        const QString name = tr("«%1» (%2)").arg(Q(key.Name), Q(key.Page));
        if (!names.contains(name)) names << name;
    }
    const QString what = undo ? tr("Не отменено") : tr("Не повторено");
    const QString text =
        (names.size() == 1
             ? tr("%1: %2 с тех пор изменён в комнате клана; его таймер оставлен как есть.")
             : tr("%1: %2 с тех пор изменены в комнате клана; их таймеры оставлены как "
                  "есть."))
            .arg(what, names.join(QStringLiteral(", ")));
    emit Overtaken(text, overtaken.front());
}

void TOwnTimers::AfterChange() {
    actUndo->setEnabled(FHistory.CanUndo());
    actRedo->setEnabled(FHistory.CanRedo());
    SaveTimers();
}

void TOwnTimers::ListRebuilt() {
    AfterChange();
}

// ---- the row menu ----

void TOwnTimers::ShowRowMenu(std::int32_t index, const QPoint& globalPos) {
    if (index < 0 || index >= FTimers.Count()) return;
    // The menu names the boss by its key: a reload of the list while it is open leaves it
    // pointing at the same boss, or at none.
    const TBossKey key = FTimers.KeyOf(index);
    auto* menu = new QMenu(FDialogParent);
    menu->setObjectName(QStringLiteral("RowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(Q(key.Name));
    for (const int minutes : KilledMinutesAgo) {
        QAction* a = menu->addAction(tr("Убит %n мин назад", nullptr, minutes));
        a->setObjectName(QStringLiteral("actKilled%1").arg(minutes));
        connect(a, &QAction::triggered, this,
                [this, key, minutes] { ChangeByUser(key, MinutesBefore(FTimers.Now(), minutes)); });
    }
    QAction* at = menu->addAction(tr("Убит в…"));
    at->setObjectName(QStringLiteral("actKilledAt"));
    connect(at, &QAction::triggered, this, [this, key] { OpenKillTimeDialog(key); });
    menu->addSeparator();
    QAction* stop = menu->addAction(tr("Остановить"));
    stop->setObjectName(QStringLiteral("actStop"));
    stop->setEnabled(FTimers[index].KillTime != 0);
    connect(stop, &QAction::triggered, this, [this, key] { ChangeByUser(key, 0); });
    menu->addSeparator();
    menu->addAction(actUndo);
    menu->addAction(actRedo);
    menu->popup(globalPos);
}

void TOwnTimers::OpenKillTimeDialog(const TBossKey& key) {
    if (FTimers.Find(key) < 0) return;
    const QTime start = QTime::fromString(TimeText(FTimers.Now()), QStringLiteral("HH:mm:ss"));
    auto preview = [this, key](QTime time) {
        const std::int32_t i = FTimers.Find(key);
        if (i < 0 || !time.isValid()) return QString();
        const TDateTime now = FTimers.Now();
        const std::optional<TDateTime> kill =
            LatestLocalTimeOfDay(time.hour(), time.minute(), time.second(), now);
        if (!kill) return tr("Такого времени не было в последние сутки");
        const TAppearances a = AppearancesAt(FTimers[i].DeltaTime, FTimers[i].Window, *kill, now);
        return tr("Следующее появление: %1, затем %2").arg(TimeText(a.First), TimeText(a.Second));
    };
    auto* dialog = new TKillTimeDialog(FDialogParent, Q(key.Name), start, preview);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, key] {
        const QTime time = dialog->Time();
        const std::optional<TDateTime> kill =
            LatestLocalTimeOfDay(time.hour(), time.minute(), time.second(), FTimers.Now());
        if (!kill) {
            emit Failed(tr("Время %1 не наступало в последние сутки")
                            .arg(time.toString(QStringLiteral("HH:mm:ss"))));
            return;
        }
        ChangeByUser(key, *kill);
    });
    dialog->open();
}

// ---- remembered timers ----

bool TOwnTimers::Remembering() const {
    return actRemember->isChecked();
}

QString TOwnTimers::Restore() {
    {
        const QSignalBlocker quiet(actRemember);
        actRemember->setChecked(FState.Value(RememberKey).toBool(false));
    }
    if (!Remembering()) return {};
    const QJsonValue saved = FState.Value(TimersKey);
    if (saved.isUndefined()) return {};
    QString problem;
    const auto timers = RememberedTimersFromJson(saved, &problem);
    if (!timers)
        // Only the timers are lost; the switches and the clan room stay as they were.
        return FState.SetAside(TimersKey, problem,
                               tr("запомненные таймеры, все таймеры остановлены"));
    FTimers.RestartByKey(*timers);
    return {};
}

void TOwnTimers::SaveTimers() {
    if (!Remembering()) return;
    FState.SetValue(TimersKey, RememberedTimersToJson(FTimers.RunningByKey()));
}

void TOwnTimers::SetRemember(bool on) {
    if (on) {
        FState.SetValue(RememberKey, true);
        SaveTimers();
        return;
    }
    // Forgetting is done at once, not a second later.
    FState.Remove(TimersKey);
    FState.SetValue(RememberKey, false);
    FState.Flush();
}

}  // namespace bosstimer
