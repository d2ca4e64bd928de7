// What the board shows as the timers run: the two times of each grid row, the colours of the
// row labels, and the rows' tooltips with the clan room's kill notes.
#include <QHelpEvent>
#include <QLabel>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <limits>
#include <optional>

#include "BoardText.h"
#include "BoardView.h"
#include "UiText.h"

namespace bosstimer {

namespace {

// Sets a grid cell's text, on the cell's item when it has one.
void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
    if (QTableWidgetItem* item = grid->item(row, column))
        item->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}

void SetColour(QLabel* label, bool red) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, red ? QColor(255, 0, 0) : QColor(0, 0, 0));
    label->setPalette(p);
}

}  // namespace

// ---- showing ----

void TBoardView::Refresh(const TNearestPair& np) {
    ColourLabels(np);
    RefreshGrids();
}

void TBoardView::ColourLabels(const TNearestPair& np) {
    // A label's colour follows from its timer and the nearest two alone, so the labels are
    // gone through only when those two differ from the ones they were coloured for.
    if (np == FColouredFor) return;
    for (TRowLabel& l : FLabels) {
        const signed char red = l.Timer == np.Nearest || l.Timer == np.Second;
        if (red != l.Red) {
            SetColour(l.Label, red != 0);
            l.Red = red;
        }
    }
    FColouredFor = np;
}

void TBoardView::RefreshGrids() {
    // A grid row shows a boss of its own page only; the rest stay blank.
    const TBossRespArray& items = FTimers.Items();
    const std::int32_t timerCount = FTimers.Count();
    constexpr TDateTime NotShown = std::numeric_limits<double>::quiet_NaN();
    FShownFirst.resize(timerCount, NotShown);
    FShownSecond.resize(timerCount, NotShown);
    FShownOpen.resize(timerCount, -1);
    std::optional<TDateTime> now;  // read once, and only for a boss with a respawn window
    for (const TPage& page : FPages) {
        QTableWidget* grid = page.Grid;
        if (grid == nullptr) continue;
        const std::int32_t end = std::min(timerCount, page.FirstTimer + page.TimerCount);
        for (std::int32_t i = page.FirstTimer; i < end; ++i) {
            const TBossResp& r = items[i];
            const int row = i - page.FirstTimer;
            if (r.Window > 0 && r.FirstTime != 0) {
                // The window's cells change when it opens as well as when it moves on. A row
                // that showed a window shows plain times again once stopped: its times change.
                if (!now) now = FTimers.Now();
                const signed char open = WindowOpen(r, *now);
                if (r.FirstTime == FShownFirst[i] && r.SecondTime == FShownSecond[i] &&
                    open == FShownOpen[i])
                    continue;
                const TRowCells cells = RowCellTexts(r, *now);
                SetCell(grid, row, 0, Q(cells.First));
                SetCell(grid, row, 1, Q(cells.Second));
                FShownFirst[i] = r.FirstTime;
                FShownSecond[i] = r.SecondTime;
                FShownOpen[i] = open;
                continue;
            }
            if (!(r.FirstTime == FShownFirst[i])) {
                SetCell(grid, row, 0, CellText(r.FirstTime));
                FShownFirst[i] = r.FirstTime;
            }
            if (!(r.SecondTime == FShownSecond[i])) {
                SetCell(grid, row, 1, CellText(r.SecondTime));
                FShownSecond[i] = r.SecondTime;
            }
        }
    }
}

// Every never-started timer shows the same text; it is made once and shared.
QString TBoardView::CellText(TDateTime t) {
    if (t != 0) return TimeText(t);
    if (FUnsetText.isNull()) FUnsetText = TimeText(0);
    return FUnsetText;
}

void TBoardView::paintEvent(QPaintEvent* event) {
    QTabWidget::paintEvent(event);
    // This paint reaches the screen before the event loop goes on: the rows held back are
    // made right after it (a second paint meanwhile queues a call that finds nothing left).
    if (FLaterRows.empty()) return;
    QTimer::singleShot(0, this, &TBoardView::MakeLaterRows);
}

// ---- tooltips and notes ----

void TBoardView::SetKillNote(std::int32_t index, const QString& note) {
    if (index < 0 || index >= FTimers.Count()) return;
    SetKillNote(FTimers.KeyOf(index), note);
}

void TBoardView::SetKillNote(const TBossKey& key, const QString& note) {
    if (note.isEmpty())
        FKillNotes.erase(key);
    else
        FKillNotes[key] = note;
}

QString TBoardView::KillNote(std::int32_t index) const {
    if (index < 0 || index >= FTimers.Count()) return {};
    const auto found = FKillNotes.find(FTimers.KeyOf(index));
    return found == FKillNotes.end() ? QString() : found->second;
}

void TBoardView::ClearKillNotes() {
    FKillNotes.clear();
}

QString TBoardView::RowToolTip(std::int32_t index) const {
    if (index < 0 || index >= FTimers.Count()) return {};
    const TBossResp& boss = FTimers[index];
    QString text = Q(RowToolTipText(boss, boss.Page, FTimers.Now()));
    if (const QString note = KillNote(index); !note.isEmpty()) text += QLatin1Char('\n') + note;
    return text;
}

bool TBoardView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) return RowToolTipEvent(watched, event);
    return QTabWidget::eventFilter(watched, event);
}

bool TBoardView::RowToolTipEvent(QObject* watched, QEvent* event) {
    auto* help = static_cast<QHelpEvent*>(event);
    std::int32_t index = -1;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (auto* grid = qobject_cast<QTableWidget*>(widget ? widget->parentWidget() : nullptr))
        index = TimerAt(grid, grid->rowAt(help->pos().y()));
    else
        index = Tag(watched);
    const QString text = RowToolTip(index);
    if (text.isEmpty() || widget == nullptr) {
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
