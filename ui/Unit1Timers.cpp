// The timers the player owns: the row menus (kills reported late, a kill at a given time, stop),
// undo and redo of timer changes, and the "remember timers" switch with its state file. The
// window wires and shows; every time is worked out by the timer model.
//
// The state file is written by the tick, at most once a second, and at close (see
// StateFile.h): a timer change only marks it as changed, so neither a burst of changes from a
// clan room nor a failing disk holds up a change, and a save error is shown on its own, after
// the change has been announced.
#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTime>
#include <QToolButton>
#include <QToolTip>
#include <cmath>

#include "KillTimeDialog.h"
#include "RememberedTimers.h"
#include "Unit1.h"

namespace bosstimer {

namespace {

// The "Убит N мин назад" entries of a row menu.
constexpr int KilledMinutesAgo[] = {1, 2, 5, 10, 15, 30};

const QString TimersKey = QStringLiteral("timers");
const QString RememberKey = QStringLiteral("remember");

QString Text(TDateTime t) {
    return QString::fromStdString(FormatTimeOfDay(t));
}

bool OpensRowMenu(const QKeyEvent* key) {
    return key->key() == Qt::Key_Menu ||
           (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
}

// The Menu key and Shift+F10 on a focused OK button open its row's menu.
class TRowMenuKeys : public QObject {
public:
    explicit TRowMenuKeys(TForm1* form) : QObject(form), FForm(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && OpensRowMenu(static_cast<QKeyEvent*>(event))) {
            if (auto* button = qobject_cast<QPushButton*>(watched)) {
                FForm->ShowRowMenu(Tag(button), button->mapToGlobal(button->rect().center()));
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm1* FForm;
};

}  // namespace

QAction* TForm1::AddWindowCommand(const char* name, const QString& text,
                                  const QList<QKeySequence>& keys) {
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    WindowMenu->addAction(action);
    return action;
}

void TForm1::MakeTimerCommands() {
    FRowMenuKeys = new TRowMenuKeys(this);
    actUndo = AddWindowCommand("actUndo", QStringLiteral("Отменить"),
                               {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    actUndo->setToolTip(QStringLiteral("Отменить последнее изменение таймера"));
    actRedo = AddWindowCommand(
        "actRedo", QStringLiteral("Повторить"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    actRedo->setToolTip(QStringLiteral("Вернуть отменённое изменение таймера"));
    connect(actUndo, &QAction::triggered, this, [this] { Guarded([this] { UndoTimerChange(); }); });
    connect(actRedo, &QAction::triggered, this, [this] { Guarded([this] { RedoTimerChange(); }); });
    actUndo->setEnabled(false);
    actRedo->setEnabled(false);

    WindowMenu->addSeparator();
    actRemember = AddWindowCommand("actRemember", QStringLiteral("Помнить таймеры"),
                                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)});
    actRemember->setCheckable(true);
    actRemember->setChecked(false);
    actRemember->setToolTip(
        QStringLiteral("Запоминать идущие таймеры и возвращать их при следующем запуске"));
    connect(actRemember, &QAction::toggled, this,
            [this](bool on) { Guarded([this, on] { SetRemember(on); }); });
}

// ---- row menus ----

void TForm1::WireRowMenu(QWidget* label, QPushButton* button, std::int32_t timer) {
    if (timer >= 0) {
        if (FHasRow.size() <= static_cast<std::size_t>(timer))
            FHasRow.resize(static_cast<std::size_t>(timer) + 1, 0);
        FHasRow[static_cast<std::size_t>(timer)] = 1;
    }
    for (QWidget* w : {label, static_cast<QWidget*>(button)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w, timer](const QPoint& at) { ShowRowMenu(timer, w->mapToGlobal(at)); });
    }
    button->installEventFilter(FRowMenuKeys);
}

void TForm1::WireGridMenu(QTableWidget* grid, int page) {
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid, page](const QPoint& at) {
        // The point is in the grid's viewport, as for every scroll area.
        const int row = grid->rowAt(at.y());
        if (row < 0 || static_cast<std::size_t>(page) >= FPages.size()) return;
        const TPage& p = FPages[static_cast<std::size_t>(page)];
        if (row >= p.TimerCount) return;
        ShowRowMenu(p.FirstTimer + row, grid->viewport()->mapToGlobal(at));
    });
}

void TForm1::ShowRowMenu(std::int32_t index, const QPoint& globalPos) {
    if (index < 0 || index >= BossResps.Count()) return;
    if (static_cast<std::size_t>(index) >= FHasRow.size() || !FHasRow[index]) return;
    // The menu names the boss by its key: a reload of the list while it is open leaves it
    // pointing at the same boss, or at none.
    const TBossKey key = BossResps.KeyOf(index);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("RowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(QString::fromStdString(key.Name));
    for (const int minutes : KilledMinutesAgo) {
        QAction* a = menu->addAction(QStringLiteral("Убит %1 мин назад").arg(minutes));
        a->setObjectName(QStringLiteral("actKilled%1").arg(minutes));
        connect(a, &QAction::triggered, this, [this, key, minutes] {
            Guarded([&] { ChangeTimerByUser(key, MinutesBefore(BossResps.Now(), minutes)); });
        });
    }
    QAction* at = menu->addAction(QStringLiteral("Убит в…"));
    at->setObjectName(QStringLiteral("actKilledAt"));
    connect(at, &QAction::triggered, this,
            [this, key] { Guarded([&] { OpenKillTimeDialog(key); }); });
    menu->addSeparator();
    QAction* stop = menu->addAction(QStringLiteral("Остановить"));
    stop->setObjectName(QStringLiteral("actStop"));
    stop->setEnabled(BossResps[index].KillTime != 0);
    connect(stop, &QAction::triggered, this,
            [this, key] { Guarded([&] { ChangeTimerByUser(key, 0); }); });
    menu->addSeparator();
    menu->addAction(actUndo);
    menu->addAction(actRedo);
    menu->popup(globalPos);
}

void TForm1::OpenKillTimeDialog(const TBossKey& key) {
    const std::int32_t index = BossResps.Find(key);
    if (index < 0) return;
    const QTime start = QTime::fromString(Text(BossResps.Now()), QStringLiteral("HH:mm:ss"));
    auto preview = [this, key](QTime time) {
        const std::int32_t i = BossResps.Find(key);
        if (i < 0 || !time.isValid()) return QString();
        const TDateTime now = BossResps.Now();
        const std::optional<TDateTime> kill =
            LatestLocalTimeOfDay(time.hour(), time.minute(), time.second(), now);
        if (!kill) return QStringLiteral("Такого времени не было в последние сутки");
        const TAppearances a = AppearancesAt(BossResps[i].DeltaTime, *kill, now);
        return QStringLiteral("Следующее появление: %1, затем %2")
            .arg(Text(a.First), Text(a.Second));
    };
    auto* dialog = new TKillTimeDialog(this, QString::fromStdString(key.Name), start, preview);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, key] {
        Guarded([&] {
            const QTime time = dialog->Time();
            const std::optional<TDateTime> kill =
                LatestLocalTimeOfDay(time.hour(), time.minute(), time.second(), BossResps.Now());
            if (!kill)
                throw std::runtime_error(QStringLiteral("Время %1 не наступало в последние сутки")
                                             .arg(time.toString(QStringLiteral("HH:mm:ss")))
                                             .toStdString());
            ChangeTimerByUser(key, *kill);
        });
    });
    dialog->open();
}

// ---- changes and undo ----

// The change is announced as soon as the model has it, while its index still names its boss.
void TForm1::ChangeTimerByUser(const TBossKey& key, TDateTime killMoment) {
    const std::int32_t index = BossResps.Find(key);
    if (index < 0) return;
    FHistory.Change(BossResps, index, killMoment);
    emit TimerChangedByUser(index);
    AfterTimerChange();
}

void TForm1::ApplyTimerFromOutside(std::int32_t index, TDateTime killMoment) {
    if (index < 0 || index >= BossResps.Count()) return;
    FHistory.ChangeElsewhere(BossResps, index, killMoment);
    AfterTimerChange();
}

void TForm1::UndoTimerChange() {
    std::vector<TBossKey> overtaken;
    const std::int32_t index = FHistory.Undo(BossResps, &overtaken);
    if (index >= 0) emit TimerChangedByUser(index);
    AfterTimerChange();
    if (!overtaken.empty()) ShowOvertaken(QStringLiteral("Не отменено"), overtaken);
}

void TForm1::RedoTimerChange() {
    std::vector<TBossKey> overtaken;
    const std::int32_t index = FHistory.Redo(BossResps, &overtaken);
    if (index >= 0) emit TimerChangedByUser(index);
    AfterTimerChange();
    if (!overtaken.empty()) ShowOvertaken(QStringLiteral("Не повторено"), overtaken);
}

// Says, without a box to close, which changes undo or redo passed by because another player
// changed the boss since: over the first such boss's row when it is in sight, else over the
// window's menu button.
void TForm1::ShowOvertaken(const QString& what, const std::vector<TBossKey>& overtaken) {
    QStringList names;
    for (const TBossKey& key : overtaken) {
        const QString name =
            QStringLiteral("«%1» (%2)")
                .arg(QString::fromStdString(key.Name), QString::fromStdString(key.Page));
        if (!names.contains(name)) names << name;
    }
    const QString text =
        (names.size() == 1
             ? QStringLiteral("%1: %2 с тех пор изменён в комнате клана; его таймер оставлен "
                              "как есть.")
             : QStringLiteral("%1: %2 с тех пор изменены в комнате клана; их таймеры оставлены "
                              "как есть."))
            .arg(what, names.join(QStringLiteral(", ")));
    QWidget* at = btnMenu;
    const std::int32_t first = BossResps.Find(overtaken.front());
    if (first >= 0)
        if (auto* label = findChild<QLabel*>(QStringLiteral("label%1").arg(first));
            label != nullptr && label->isVisible())
            at = label;
    QToolTip::showText(at->mapToGlobal(at->rect().center()), text, at);
}

void TForm1::AfterTimerChange() {
    actUndo->setEnabled(FHistory.CanUndo());
    actRedo->setEnabled(FHistory.CanRedo());
    SaveTimers();
}

// ---- remembered timers ----

bool TForm1::Remembering() const {
    return actRemember->isChecked();
}

void TForm1::LoadState() {
    FState = TStateFile(StatePathFor(SettingsFile()));
    const QString problem = FState.Load();
    if (!problem.isEmpty()) ShowError(problem);
    const QSignalBlocker quiet(actRemember);
    actRemember->setChecked(FState.Value(RememberKey).toBool(false));
}

void TForm1::RestoreTimers() {
    if (!Remembering()) return;
    const QJsonValue saved = FState.Value(TimersKey);
    if (saved.isUndefined()) return;
    QString problem;
    const auto timers = RememberedTimersFromJson(saved, &problem);
    if (!timers) {
        // Only the timers are lost; the switches and the clan room stay as they were.
        ShowError(FState.SetAside(TimersKey, problem,
                                  QStringLiteral("запомненные таймеры, все таймеры остановлены")));
        return;
    }
    BossResps.RestartByKey(*timers);
}

void TForm1::SaveTimers() {
    if (!Remembering()) return;
    FState.SetValue(TimersKey, RememberedTimersToJson(BossResps.RunningByKey()));
}

void TForm1::SetRemember(bool on) {
    if (on) {
        FState.SetValue(RememberKey, true);
        SaveTimers();
        return;
    }
    // Forgetting is done at once, not a second later.
    FState.Remove(TimersKey);
    FState.SetValue(RememberKey, false);
    FState.Flush();
    ReportStateSave(false);
}

void TForm1::SaveStateIfDue() {
    if (!FState.Pending()) return;  // an idle tick reads no clock for it
    const auto nowMs = static_cast<qint64>(std::llround(BossResps.Now() * SecondsPerDay * 1000.0));
    if (FState.SaveIfDue(nowMs)) ReportStateSave(false);
}

void TForm1::FlushState() {
    FState.Flush();
    ReportStateSave(true);
}

// A failing save is shown once, not at every try; a later success resets that. The box comes
// after whatever handler saved has finished (at close, at once: nothing comes later), so that
// nothing is left half done under it.
void TForm1::ReportStateSave(bool atClose) {
    const QString error = FState.LastError();
    const bool show = !error.isEmpty() && error != FStateErrorShown;
    FStateErrorShown = error;
    if (!show) return;
    if (atClose)
        ShowError(error);
    else
        QMetaObject::invokeMethod(
            this, [this, error] { ShowError(error); }, Qt::QueuedConnection);
}

}  // namespace bosstimer
