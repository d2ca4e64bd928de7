/*
 * Shows what taking a room's boss list would change in the settings file and, once the player
 * agrees, writes it. Load reads the file, compares it with the room's list and has ShowDiff draw
 * the result; the bytes it read are kept, because accept builds the new contents from them and
 * hands them to the save for comparison. When the file has changed meanwhile, accept goes back to
 * Load and leaves the dialog open for another decision. The static functions at the end build
 * texts and need no dialog object.
 */
#include "RoomListDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "RoomList.h"
#include "SettingsDocument.h"
#include "SettingsError.h"
#include "TakenList.h"

namespace bosstimer {

namespace {

// Subtracting the offset turns room time into this member's clock: room time 10000 ms with an
// offset of 2000 ms is the moment 8000 ms, which is then shown in the local time zone.
QString When(std::int64_t roomMs, std::int64_t roomOffsetMs) {
    return QDateTime::fromMSecsSinceEpoch(roomMs - roomOffsetMs)
        .toLocalTime()
        .toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// A name in the quotation marks of the program's language.
QString Quoted(const QString& text) {
    return QCoreApplication::translate("bosstimer::TRoomListDialog", "«%1»").arg(text);
}

}  // namespace

TRoomListDialog::TRoomListDialog(const QString& settingsPath, const TSharedListRecord& room,
                                 std::int64_t roomOffsetMs, QWidget* parent)
    : QDialog(parent), FPath(settingsPath), FRoom(room), FRoomOffsetMs(roomOffsetMs) {
    setWindowTitle(tr("Список комнаты"));
    setAccessibleName(tr("Список комнаты"));
    auto* layout = new QVBoxLayout(this);
    FSource = new QLabel(this);
    FSource->setObjectName(QStringLiteral("RoomListSource"));
    FSource->setWordWrap(true);
    layout->addWidget(FSource);
    FSummary = new QLabel(this);
    FSummary->setObjectName(QStringLiteral("RoomListSummary"));
    FSummary->setWordWrap(true);
    layout->addWidget(FSummary);
    FChanges = new QTreeWidget(this);
    FChanges->setObjectName(QStringLiteral("RoomListChanges"));
    FChanges->setAccessibleName(tr("Что изменится"));
    FChanges->setHeaderHidden(true);
    FChanges->setColumnCount(1);
    FChanges->setRootIsDecorated(true);
    // A line is never cut short: the column is as wide as its longest line, scrolled when the
    // window is narrower.
    FChanges->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The single column is also the last one, and stretching the last section would override the
    // resize mode set above: the column would follow the window's width instead of its longest
    // line.
    FChanges->header()->setStretchLastSection(false);
    layout->addWidget(FChanges, 1);
    FNote = new QLabel(this);
    FNote->setObjectName(QStringLiteral("RoomListNote"));
    FNote->setStyleSheet(QStringLiteral("color: #c00000;"));
    FNote->setWordWrap(true);
    FNote->setAccessibleName(tr("Сообщение"));
    FNote->hide();
    layout->addWidget(FNote);
    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FButtons->button(QDialogButtonBox::Ok)->setText(tr("Взять список"));
    FButtons->button(QDialogButtonBox::Cancel)->setText(tr("Отмена"));
    // Reaches the override below, which keeps the dialog open when the list cannot be taken or the
    // file has changed.
    connect(FButtons, &QDialogButtonBox::accepted, this, &TRoomListDialog::accept);
    connect(FButtons, &QDialogButtonBox::rejected, this, &TRoomListDialog::reject);
    layout->addWidget(FButtons);

    // Both values go into one arg call, so a "%2" inside the author's name stays text and is not
    // replaced by the date.
    FSource->setText(tr("Список боссов комнаты от %1, %2.")
                         .arg(FRoom.Author, When(FRoom.ActionMs, FRoomOffsetMs)));
    // Has to come after the widgets are made, because ShowDiff fills the tree and the summary and
    // switches the OK button, and before the width is measured from the filled tree. An exception
    // from reading the file leaves the constructor.
    Load();
    // Wide enough for the lines, within the screen.
    FChanges->resizeColumnToContents(0);
    const int lines = FChanges->columnWidth(0) + 2 * FChanges->frameWidth() +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FChanges) +
                      layout->contentsMargins().left() + layout->contentsMargins().right();
    const QScreen* screen = this->screen();
    // The width is what the lines need, at least 560 and at most nine tenths of the screen. A 1920
    // pixel wide screen allows 560 to 1728; a 500 pixel one gives 450 for both bounds. Taking the
    // smaller of 560 and the limit keeps the lower bound from exceeding the upper one, which
    // std::clamp requires.
    const int most = screen ? screen->availableGeometry().width() * 9 / 10 : 1000;
    resize(std::clamp(lines, std::min(560, most), std::max(most, 320)), 420);
}

TRoomListDialog::~TRoomListDialog() = default;

// The bytes and the diff must come from the same read, since accept writes from FBytes what the
// player saw in FDiff. Both members are replaced after reading and parsing have succeeded; an
// exception before that leaves the previous pair and the lines on display as they were.
void TRoomListDialog::Load() {
    QByteArray bytes = TSettingsDocument::ReadBytes(FPath);
    FDiff = DiffLists(ReadSharedList(bytes, FPath), FRoom.List);
    FBytes = std::move(bytes);
    ShowDiff();
}

// Runs again when accept reloads the file, so it clears the old lines first and sets the summary,
// the tree's visibility and the button anew each time.
void TRoomListDialog::ShowDiff() {
    FChanges->clear();
    // Ordinals count from 0: ordinal 0 shows the bare name, ordinal 1 shows the name with "№2".
    const auto boss = [](const TSharedBoss& b, std::int32_t ordinal) {
        return ordinal == 0 ? b.Name : tr("%1 №%2").arg(b.Name).arg(ordinal + 1);
    };
    const auto details = [](const TSharedBoss& b) {
        QStringList parts{tr("период %1").arg(DurationText(b.Period))};
        if (b.Window != 0) parts << tr("окно %1").arg(DurationText(b.Window));
        if (b.Lead != 0) parts << tr("предупреждение %1").arg(DurationText(b.Lead));
        parts << QStringLiteral("x %1, y %2").arg(b.X).arg(b.Y);
        return parts.join(QStringLiteral(", "));
    };
    // Zero is a setting of its own in these two fields, no window and the board's own warning
    // time, so it gets words; DurationText would show it as "0 с".
    const auto window = [](double s) { return s == 0 ? tr("нет") : DurationText(s); };
    const auto lead = [](double s) { return s == 0 ? tr("как у доски") : DurationText(s); };
    const QString arrow = QStringLiteral(" → ");

    if (FDiff.Lead) {
        new QTreeWidgetItem(FChanges, {tr("Время предупреждения доски: %1")
                                           .arg(DurationText(FDiff.Lead->first) + arrow +
                                                DurationText(FDiff.Lead->second))});
    }
    for (const TTabDiff& tab : FDiff.Tabs) {
        QString title;
        switch (tab.Kind) {
            case TTabDiff::TKind::Added:
                title = tr("Новая вкладка %1").arg(Quoted(tab.Caption));
                break;
            case TTabDiff::TKind::Removed:
                title = tr("Вкладка %1 удалится").arg(Quoted(tab.Caption));
                break;
            case TTabDiff::TKind::Kept:
                title = tr("Вкладка %1").arg(Quoted(tab.Caption));
                break;
        }
        auto* item = new QTreeWidgetItem(FChanges, {title});
        for (const TListedBoss& b : tab.Added)
            new QTreeWidgetItem(
                item, {tr("Добавится: %1 (%2)").arg(boss(b.Boss, b.Ordinal), details(b.Boss))});
        // Fields is a set of bits, so one boss can have several changes in its line. A period
        // going from 3600 to 7200 together with x going from 10 to 20 reads "период 1 ч → 2 ч, x
        // 10 → 20". The heading uses the new entry's name.
        for (const TBossChange& c : tab.Changed) {
            QStringList what;
            if (c.Fields & FieldPeriod)
                what << tr("период %1")
                            .arg(DurationText(c.Old.Period) + arrow + DurationText(c.New.Period));
            if (c.Fields & FieldWindow)
                what << tr("окно %1").arg(window(c.Old.Window) + arrow + window(c.New.Window));
            if (c.Fields & FieldLead)
                what << tr("предупреждение %1").arg(lead(c.Old.Lead) + arrow + lead(c.New.Lead));
            if (c.Fields & FieldX)
                what << QStringLiteral("x %1").arg(c.Old.X) + arrow + QString::number(c.New.X);
            if (c.Fields & FieldY)
                what << QStringLiteral("y %1").arg(c.Old.Y) + arrow + QString::number(c.New.Y);
            new QTreeWidgetItem(
                item, {tr("Изменится: %1: %2")
                           .arg(boss(c.New, c.Ordinal), what.join(QStringLiteral(", ")))});
        }
        for (const TListedBoss& b : tab.Removed)
            new QTreeWidgetItem(item, {tr("Удалится: %1").arg(boss(b.Boss, b.Ordinal))});
    }
    if (FDiff.Reordered)
        new QTreeWidgetItem(FChanges, {tr("Порядок вкладок и боссов станет как в списке комнаты")});
    // Tree items start collapsed; without this the player would see the tab titles but not the
    // changes under them.
    FChanges->expandAll();

    // With nothing to change there is nothing to agree to, so the tree is hidden and OK disabled.
    // This can also come about on a reload, if the other edit made the file match the room's list.
    const bool empty = FDiff.Empty();
    FSummary->setText(empty ? tr("Ваш список уже такой же, как список комнаты.")
                            : tr("Если взять его, в вашем списке изменится вот что (таймеры "
                                 "оставшихся боссов продолжат идти):"));
    FChanges->setVisible(!empty);
    FButtons->button(QDialogButtonBox::Ok)->setEnabled(!empty);
}

void TRoomListDialog::ShowNote(const QString& text) {
    FNote->setText(text);
    FNote->setVisible(!text.isEmpty());
}

// Works on the bytes kept by Load, not on a fresh read, so what is written matches the list of
// changes on display. The dialog closes only at the end: a changed file or a TSettingsError
// returns early with a note, and neither ListTaken nor QDialog::accept is reached.
void TRoomListDialog::accept() {
    try {
        const TTakenList taken = TakeSharedList(FBytes, FRoom.List, FPath);
        // When taking the list changes nothing, the save is skipped and the dialog still finishes
        // as accepted. A false result from SaveTakenList means the file no longer holds FBytes.
        if (taken.Changed && !SaveTakenList(FPath, FBytes, taken.Bytes)) {
            // Someone else saved the file meanwhile: their edit stands, and what taking the
            // list would change is shown again for the file as it is now.
            Load();
            // Shown after Load, which can itself throw; the handler below then shows the reading
            // error in place of this note.
            ShowNote(
                tr("Файл настроек изменился на диске, пока это окно было открыто. Список "
                   "изменений показан заново; нажмите «Взять список» ещё раз, если "
                   "согласны."));
            return;
        }
        FKeyChanges = taken.Changes;
    } catch (const TSettingsError& e) {
        ShowNote(QString::fromUtf8(e.what()));
        return;
    }
    // Sent after the file is written and FKeyChanges is set, so a directly connected receiver can
    // already read the new file and KeyChanges().
    emit ListTaken(FKeyChanges);
    QDialog::accept();
}

QString TRoomListDialog::ShareCommandText() {
    return tr("Поделиться списком с комнатой…");
}

QString TRoomListDialog::ShareCommandTip() {
    return tr("Отправить свой список боссов в комнату, чтобы остальные могли его взять");
}

QString TRoomListDialog::TakeCommandText() {
    return tr("Взять список комнаты");
}

QString TRoomListDialog::TakeCommandTip() {
    return tr("Показать, что изменится, и взять список боссов комнаты в свой файл настроек");
}

QString TRoomListDialog::FollowCommandText() {
    return tr("Следовать списку комнаты");
}

QString TRoomListDialog::FollowCommandTip() {
    return tr("Брать каждый новый список комнаты сразу; таймеры остаются у своих боссов");
}

QString TRoomListDialog::ShareQuestionText(const QString& room, const TSharedList& list) {
    std::size_t bosses = 0;
    for (const TSharedTab& tab : list.Tabs) bosses += tab.Bosses.size();
    return tr("Отправить ваш список боссов в комнату %1 (вкладок: %2, боссов: %3)? Каждый в "
              "комнате сможет взять его в свой файл.")
        .arg(Quoted(room))
        .arg(list.Tabs.size())
        .arg(bosses);
}

QString TRoomListDialog::ShareButtonText() {
    return tr("Поделиться");
}

QString TRoomListDialog::ShareRefusedText() {
    return tr("комната не принимает ваш список");
}

// The problem's indexes are checked against the list before use; one outside it leaves its text
// empty. Names are cut to MaxListTextChars because an overlong name may be the very problem
// reported.
QString TRoomListDialog::ShareProblemText(const TListProblem& problem, const TSharedList& list) {
    QString caption;
    QString name;
    if (problem.Tab >= 0 && static_cast<std::size_t>(problem.Tab) < list.Tabs.size()) {
        const TSharedTab& tab = list.Tabs[static_cast<std::size_t>(problem.Tab)];
        caption = Quoted(tab.Caption.left(MaxListTextChars));
        if (problem.Boss >= 0 && static_cast<std::size_t>(problem.Boss) < tab.Bosses.size())
            name = Quoted(
                tab.Bosses[static_cast<std::size_t>(problem.Boss)].Name.left(MaxListTextChars));
    }
    QString why;
    switch (problem.Why) {
        case TListReject::TooManyTabs:
            why = tr("в нём больше %1 вкладок").arg(MaxListTabs);
            break;
        case TListReject::TooManyBosses:
            why = tr("в нём больше %1 боссов").arg(MaxListBosses);
            break;
        case TListReject::Empty:
            why = tr("в нём нет ни одного босса");
            break;
        case TListReject::TooLarge:
            why = tr("он длиннее %1 КиБ").arg(MaxListBytes / 1024);
            break;
        // An empty name here means that no boss was found for the problem. A boss whose own name
        // is empty still gives «», since Quoted adds the marks, and so gets the wording for a
        // boss.
        case TListReject::BadText:
            why = !name.isEmpty()
                      ? tr("имя босса %1 на вкладке %2: нужно от 1 до %3 символов в одну строку, "
                           "без управляющих символов")
                            .arg(name, caption)
                            .arg(MaxListTextChars)
                      : tr("название вкладки %1: нужно от 1 до %2 символов в одну строку, без "
                           "управляющих символов")
                            .arg(caption)
                            .arg(MaxListTextChars);
            break;
        // Without a boss the number at fault is taken to be the board's warning time, so no tab is
        // named.
        case TListReject::BadNumber:
            why = !name.isEmpty()
                      ? tr("у босса %1 на вкладке %2 время меньше 0,001 с или больше %3 с")
                            .arg(name, caption)
                            .arg(static_cast<qint64>(MaxListSeconds))
                      : tr("время предупреждения доски меньше 0,001 с или больше %1 с")
                            .arg(static_cast<qint64>(MaxListSeconds));
            break;
        default:
            why = tr("комната не примет его");
            break;
    }
    return tr("Список не отправлен: %1.").arg(why);
}

QString TRoomListDialog::RoomListText(const TSharedListRecord* room, std::int64_t roomOffsetMs) {
    if (room == nullptr) return tr("Общего списка в комнате ещё нет");
    return tr("Список комнаты: от %1, %2").arg(room->Author, When(room->ActionMs, roomOffsetMs));
}

QString TRoomListDialog::FollowedText(const TSharedListRecord& room, std::int64_t roomOffsetMs) {
    return tr("Взят новый список комнаты от %1, %2")
        .arg(room.Author, When(room.ActionMs, roomOffsetMs));
}

// Infinite, NaN, zero and negative values give "0 с"; this has to come before the cast, as
// converting NaN or infinity to an integer is undefined.
QString TRoomListDialog::DurationText(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return tr("%1 с").arg(0);
    const double whole = std::floor(seconds);
    const auto total = static_cast<std::int64_t>(whole);
    const double fraction = seconds - whole;
    // Each unit is what the larger ones leave over. For 93784.5 s, total is 93784: 1 day, 26 % 24
    // = 2 hours, 1563 % 60 = 3 minutes and 4 + 0.5 seconds, shown as "1 д 2 ч 3 мин 4.5 с".
    const std::int64_t d = total / 86400;
    const std::int64_t h = total / 3600 % 24;
    const std::int64_t m = total / 60 % 60;
    const double s = static_cast<double>(total % 60) + fraction;
    // Units that are zero are left out, so 3600 gives "1 ч". The result cannot be empty, because a
    // value above zero has a whole unit or a fraction left in the seconds.
    QStringList parts;
    if (d > 0) parts << tr("%1 д").arg(d);
    if (h > 0) parts << tr("%1 ч").arg(h);
    if (m > 0) parts << tr("%1 мин").arg(m);
    if (s > 0) parts << tr("%1 с").arg(QString::number(s, 'g', 6));
    return parts.join(QLatin1Char(' '));
}

}  // namespace bosstimer
