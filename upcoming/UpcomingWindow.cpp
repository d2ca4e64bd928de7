/*
 * Shows the running timers as a grid of rows that is kept and reused between ticks. Tick asks
 * FOrder for the order, adds rows when there are too few, has FillRow write what changed and hides
 * the rows left over. Each TRow remembers what its labels were last made from, and FillRow
 * compares against that before it touches a widget. FShown, set at the end of a tick, bounds what
 * IndexAt and the OK buttons accept. The on-top switch has one way in, SetStaysOnTop, used by the
 * checkbox, the owner and RestoreState alike.
 */
#include "UpcomingWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDataStream>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIODevice>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "BoardText.h"

namespace bosstimer {

namespace {

// The first bytes of a saved state, and its layout's number.
constexpr quint32 StateMagic = 0x42555057;  // "BUPW"
// RestoreState refuses any other number, so a change to what SaveState writes needs a new one
// here, or old bytes would be misread.
constexpr quint32 StateVersion = 1;

// Grid columns from the left. The headers in the constructor are listed in this order; ColOk has
// none, which is why that loop stops at 4.
enum TColumn : int { ColName, ColTab, ColWhen, ColLeft, ColOk };

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

void SetTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

}  // namespace

TUpcomingWindow::TUpcomingWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("UpcomingWindow"));
    setWindowTitle(tr("Что дальше"));
    setAccessibleName(tr("Что дальше"));

    auto* layout = new QVBoxLayout(this);
    FOnTop = new QCheckBox(tr("Поверх других окон"), this);
    FOnTop->setObjectName(QStringLiteral("chbOnTop"));
    FOnTop->setAccessibleName(tr("Поверх других окон"));
    connect(FOnTop, &QCheckBox::toggled, this, &TUpcomingWindow::SetStaysOnTop);
    layout->addWidget(FOnTop);

    FEmpty = new QLabel(tr("Ни один таймер не идёт"), this);
    FEmpty->setObjectName(QStringLiteral("lblNothing"));
    layout->addWidget(FEmpty);

    FScroll = new QScrollArea(this);
    FScroll->setWidgetResizable(true);
    FScroll->setFrameShape(QFrame::NoFrame);
    FScroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the OKs, not to the area around them
    FScroll->setAccessibleName(tr("Таймеры по порядку"));
    FList = new QWidget(FScroll);
    FList->setObjectName(QStringLiteral("UpcomingList"));
    FGrid = new QGridLayout(FList);
    FGrid->setContentsMargins(0, 0, 0, 0);
    FGrid->setColumnStretch(ColName, 1);
    const QString headers[] = {tr("Босс"), tr("Вкладка"), tr("Когда"), tr("Осталось")};
    for (int c = 0; c < 4; ++c) {
        auto* header = new QLabel(headers[c], FList);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        FGrid->addWidget(header, 0, c);
    }
    // A few rows stay together at the top instead of spreading over the height of the area.
    FGrid->setAlignment(Qt::AlignTop);
    // The grid must already be on FList here: QScrollArea does not show a widget whose layout is
    // added later.
    FScroll->setWidget(FList);
    layout->addWidget(FScroll, 1);

    // The time left changes every second; a label of a fixed size takes a new text without
    // laying the window out again.
    const QFontMetrics metrics(font());
    // Room for the wider of the two samples plus one average character, measured once and used by
    // AddRow for each Left label; a longer text would be cut off.
    FLeftWidth = std::max(metrics.horizontalAdvance(QStringLiteral("через 8888:88:88")),
                          metrics.horizontalAdvance(QStringLiteral("ещё 8888:88:88"))) +
                 metrics.averageCharWidth();
    FEmpty->setVisible(true);
    FScroll->setVisible(false);
    resize(520, 260);
}

void TUpcomingWindow::AddRow() {
    const int gridRow = static_cast<int>(FRows.size()) + 1;  // row 0 holds the headers
    TRow row;
    row.Name = new QLabel(FList);
    row.Tab = new QLabel(FList);
    row.When = new QLabel(FList);
    row.Left = new QLabel(FList);
    row.Left->setFixedSize(FLeftWidth, row.Left->sizeHint().height());
    row.Ok = new QPushButton(QStringLiteral("OK"), FList);
    // The position is captured, not a pointer to the row, because push_back may move FRows in
    // memory. The third row has gridRow 3 and number 2, and its key is looked up at the click, so
    // it is that of the timer shown by then.
    const int number = gridRow - 1;
    connect(row.Ok, &QPushButton::clicked, this, [this, number] {
        if (number < FShown) emit OkClicked(FRows[number].Key);
    });
    FGrid->addWidget(row.Name, gridRow, ColName);
    FGrid->addWidget(row.Tab, gridRow, ColTab);
    FGrid->addWidget(row.When, gridRow, ColWhen);
    FGrid->addWidget(row.Left, gridRow, ColLeft);
    FGrid->addWidget(row.Ok, gridRow, ColOk);
    FRows.push_back(row);
}

void TUpcomingWindow::ShowRow(TRow& row, bool visible) {
    if (row.Visible == visible) return;
    row.Visible = visible;
    for (QWidget* w : {static_cast<QWidget*>(row.Name), static_cast<QWidget*>(row.Tab),
                       static_cast<QWidget*>(row.When), static_cast<QWidget*>(row.Left),
                       static_cast<QWidget*>(row.Ok)})
        w->setVisible(visible);
}

// True once when the local date differs from the one last seen. The first call only records the
// day. Hidden ticks do not come here, so a midnight passed while hidden is noticed at the first
// tick after.
bool TUpcomingWindow::NewDay(TDateTime now) {
    // The date in front of a time depends on today's date: looked at once a second.
    const auto second = TimeOfDayKey(now);
    if (!second || (FNowSecondValid && *second == FNowSecond)) return false;
    FNowSecond = *second;
    FNowSecondValid = true;
    const auto t = static_cast<std::time_t>(*second);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return false;
    // tm_yday is at most 365, so days of different years cannot collide: 2 January 2025 gives 2025
    // * 1000 + 1 = 2025001.
    const int day = (tm.tm_year + 1900) * 1000 + tm.tm_yday;
    const bool changed = FDay != -1 && day != FDay;
    FDay = day;
    return changed;
}

void TUpcomingWindow::Tick(const TBossTimers& timers, TDateTime now) {
    if (!isVisible()) return;
    // Asked once per tick and handed to each row: a second call within the same second would
    // return false.
    const bool newDay = NewDay(now);
    const std::vector<std::int32_t>& order = FOrder.Update(timers.Items());
    const int shown = static_cast<int>(order.size());
    while (static_cast<int>(FRows.size()) < shown) AddRow();
    // Only the rows in sight follow the seconds; the others are brought up to date once the
    // list is scrolled to them, at the next tick.
    const int top = FScroll->verticalScrollBar()->value();
    // Button positions are relative to FList, as the scroll value is. Scrolled to 100 with a
    // viewport of 200, the range is 100 to 300; a button at 80 with height 25 ends at 105 and
    // counts as in sight.
    const int bottom = top + FScroll->viewport()->height();
    for (int r = 0; r < shown; ++r) {
        TRow& row = FRows[r];
        const bool inSight =
            !row.Visible || (row.Ok->y() + row.Ok->height() >= top && row.Ok->y() <= bottom);
        FillRow(row, timers, order[r], now, newDay, inSight);
        ShowRow(row, true);
    }
    for (int r = shown; r < static_cast<int>(FRows.size()); ++r) {
        // Makes the row count as moved when it is next used, so its texts and Key are taken anew.
        FRows[r].Index = -1;
        ShowRow(FRows[r], false);
    }
    if (const bool any = shown != 0; FScroll->isHidden() == any) {
        FScroll->setVisible(any);
        FEmpty->setVisible(!any);
    }
    FShown = shown;
}

void TUpcomingWindow::FillRow(TRow& row, const TBossTimers& timers, std::int32_t index,
                              TDateTime now, bool newDay, bool inSight) {
    const TBossResp& boss = timers[index];
    // The index alone is not enough: another boss may have come to stand at the same place in the
    // timers.
    const bool moved = row.Index != index || row.BossName != boss.Name || row.Page != boss.Page;
    if (moved) {
        row.Index = index;
        row.BossName = boss.Name;
        row.Page = boss.Page;
        row.Key = timers.KeyOf(index);
        const QString name = Q(OneLine(boss.Name));
        const QString page = Q(OneLine(boss.Page));
        SetTextIfChanged(row.Name, name);
        SetTextIfChanged(row.Tab, page);
        row.Ok->setAccessibleName(tr("OK: %1 (%2)").arg(name, page));
    }
    const bool open = WindowOpen(boss, now);
    const TDateTime end = WindowEnd(boss);
    // The window may open or close with both times unchanged, so open is compared as well.
    if (moved || newDay || boss.FirstTime != row.First || end != row.End || open != row.Open) {
        SetTextIfChanged(row.When, Q(UpcomingWhenText(boss, now)));
        if (open != row.Open || moved) {
            QFont font = row.When->font();
            if (font.bold() != open) {
                font.setBold(open);  // an open window stands out in the list
                row.When->setFont(font);
            }
        }
        row.First = boss.FirstTime;
        row.End = end;
        row.Open = open;
        // LeftKey holds only a difference: 60 seconds to the opening and 60 to the close look the
        // same, though the target has changed.
        row.LeftValid = false;
    }
    if (!inSight) {
        row.LeftValid = false;
        return;
    }
    // The time left follows whole seconds: new text only when the second shown changes.
    const auto target = TimeOfDayKey(open ? end : boss.FirstTime);
    const auto clock = TimeOfDayKey(now);
    // Without both keys there is nothing to compare, so the text is worked out again at each tick.
    if (!target || !clock) {
        SetTextIfChanged(row.Left, Q(UpcomingLeftText(boss, now)));
        row.LeftValid = false;
        return;
    }
    // With a target of 36000 and a clock of 35990 this is 10; further ticks in that second give 10
    // again and stop at the next line.
    const std::int64_t left = *target - *clock;
    if (row.LeftValid && left == row.LeftKey) return;
    SetTextIfChanged(row.Left, Q(UpcomingLeftText(boss, now)));
    row.LeftKey = left;
    row.LeftValid = true;
}

std::int32_t TUpcomingWindow::IndexAt(int row) const {
    return row >= 0 && row < FShown ? FRows[row].Index : -1;
}

bool TUpcomingWindow::StaysOnTop() const {
    return FOnTop->isChecked();
}

// When the checkbox disagrees, the first call only flips it; toggled then calls again with both
// equal, and that inner call changes the flag and emits the signal, once.
void TUpcomingWindow::SetStaysOnTop(bool on) {
    if (FOnTop->isChecked() != on) {
        FOnTop->setChecked(on);  // comes back here through toggled
        return;
    }
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    // Changing a window's flags hides it; a window that was up comes back where it was.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible) show();
    emit StaysOnTopChanged(on);
}

QByteArray TUpcomingWindow::SaveState() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixed so that the bytes read the same whichever Qt 6 wrote them; RestoreState must set the
    // same version.
    out.setVersion(QDataStream::Qt_6_0);
    out << StateMagic << StateVersion << saveGeometry() << StaysOnTop();
    return bytes;
}

bool TUpcomingWindow::RestoreState(const QByteArray& state) {
    QDataStream in(state);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    QByteArray geometry;
    bool onTop = false;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != StateMagic || version != StateVersion)
        return false;
    in >> geometry >> onTop;
    // Everything is read before anything is applied, so bytes cut short change nothing.
    if (in.status() != QDataStream::Ok) return false;
    if (!geometry.isEmpty() && !restoreGeometry(geometry)) return false;
    // Goes through the setter so the checkbox follows; StaysOnTopChanged is emitted if the flag
    // changes.
    SetStaysOnTop(onTop);
    return true;
}

void TUpcomingWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // close() leads to closeEvent, so Esc emits Closed just as the title bar does.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TUpcomingWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    emit Closed();
}

}  // namespace bosstimer
