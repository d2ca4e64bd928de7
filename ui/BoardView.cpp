#include "BoardView.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <limits>

#include "BoardText.h"
#include "TabAccessibility.h"
#include "UiText.h"

namespace bosstimer {

namespace {

// Grid geometry within a page: each row is 20 pixels plus the one-pixel line below it.
constexpr int GridLeft = 100;
constexpr int GridWidth = 140;
constexpr int ColumnWidth = 64;
constexpr int RowPitch = 21;
constexpr int LabelLeft = 20;
constexpr int ButtonLeft = GridLeft + GridWidth + 10;
constexpr int ButtonWidth = 50;
constexpr int ButtonHeight = 20;
constexpr int NameWidth = 80;  // from the label's left edge to the grid

const char* const TagProperty = "tag";

bool OpensRowMenu(const QKeyEvent* key) {
    return key->key() == Qt::Key_Menu ||
           (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
}

// The Menu key and Shift+F10 on a focused OK button open its row's menu.
class TRowMenuKeys : public QObject {
public:
    explicit TRowMenuKeys(TBoardView* board) : QObject(board), FBoard(board) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && OpensRowMenu(static_cast<QKeyEvent*>(event))) {
            if (auto* button = qobject_cast<QPushButton*>(watched)) {
                emit FBoard->RowMenuRequested(Tag(button),
                                              button->mapToGlobal(button->rect().center()));
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TBoardView* FBoard;
};

}  // namespace

void SetTag(QObject* control, std::int32_t tag) {
    control->setProperty(TagProperty, tag);
}

std::int32_t Tag(const QObject* control) {
    return control->property(TagProperty).toInt();
}

TBoardView::TBoardView(const TBossTimers& timers, QWidget* parent)
    : QTabWidget(parent), FTimers(timers) {
    setObjectName(QStringLiteral("pc"));
    setAccessibleName(tr("Страницы"));
    DescribeTabsAsSelectable(tabBar());
    FRowMenuKeys = new TRowMenuKeys(this);
    // A page brought forward has all its rows before it is painted.
    connect(this, &QTabWidget::currentChanged, this, &TBoardView::MakeLaterRows);
    TabSheet1 = new QWidget(this);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    addTab(TabSheet1, QStringLiteral("TabSheet1"));
}

TBoardView::~TBoardView() {
    // The pages go last first: a tab widget losing its current page from the front would show
    // (and lay out) every following page on the way.
    disconnect(this, &QTabWidget::currentChanged, this, nullptr);
    ClearPages();
}

void TBoardView::StopIfQuitRequested() const {
    if (FQuitRequested && FQuitRequested()) throw TBuildingStopped{};
}

// ---- building ----

void TBoardView::ClearPages() {
    // First: removing the tabs changes the current page, which makes the rows held back.
    FLaterRows.clear();
    while (count() > 0) {
        QWidget* page = widget(count() - 1);
        removeTab(count() - 1);
        delete page;
    }
    TabSheet1 = nullptr;
    FPages.clear();
    FTabBarHeight = -1;
    FLabels.clear();
    FLabelOf.clear();
    FShownFirst.clear();
    FShownSecond.clear();
    FShownOpen.clear();
    FColouredFor = NotColoured;
}

void TBoardView::AddPage(int page) {
    StopIfQuitRequested();
    // A page scrolls as one: labels, grid rows and buttons stay level at every position.
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("page%1").arg(page));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("content%1").arg(page));
    // The labels get a layer of their own, made before the grid and so beneath it: stacking
    // each label under the grid one by one costs a search of all the page's controls per row.
    auto* labels = new QWidget(content);
    labels->setObjectName(QStringLiteral("labels%1").arg(page));
    area->setWidget(content);
    addTab(area, QString());
    FPages.push_back({.Caption = QString(), .Area = area, .Content = content, .Labels = labels});
}

std::vector<QTableWidget*> TBoardView::Grids() const {
    std::vector<QTableWidget*> grids;
    grids.reserve(FPages.size());
    for (const TPage& p : FPages) grids.push_back(p.Grid);
    return grids;
}

void TBoardView::SetPageCaption(int page, const QString& caption) {
    // A caption is plain text: an "&" in it is shown, not taken as a mnemonic. Page n is tab
    // n: the pages are built in order after every tab is gone.
    TPage& parts = FPages.at(page);
    setTabText(page, QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
    parts.Area->setAccessibleName(caption);
    parts.Caption = caption;
}

void TBoardView::AddGrid(int page, int rowCount, std::int32_t firstTimer, int timerCount) {
    TPage& parts = FPages.at(page);
    auto* grid = new QTableWidget(rowCount, 2, parts.Content);
    grid->setObjectName(QStringLiteral("sg%1").arg(page));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setDefaultSectionSize(ColumnWidth);
    grid->verticalHeader()->setDefaultSectionSize(RowPitch);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setFocusPolicy(Qt::NoFocus);
    QPalette p = grid->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    grid->setPalette(p);
    // Tall enough for every row, and at least as tall as the visible page. The tab bar is
    // measured once per build: measuring it lays out every tab so far.
    if (FTabBarHeight < 0) FTabBarHeight = tabBar()->sizeHint().height();
    const int visible = height() - FTabBarHeight - 4;
    const int gridHeight = std::max(visible, rowCount * RowPitch + 1);
    grid->setGeometry(GridLeft, 0, GridWidth, gridHeight);
    SetTag(grid, firstTimer);
    parts.Grid = grid;
    parts.FirstTimer = firstTimer;
    parts.TimerCount = timerCount;
    parts.Content->resize(ButtonLeft + ButtonWidth + 10, gridHeight + 2);
    parts.Labels->resize(parts.Content->size());
    WireGrid(grid, page);
    grid->setAccessibleName(parts.Caption);
    grid->viewport()->installEventFilter(this);
}

void TBoardView::AddRow(int page, int row, std::int32_t timer, const QString& name) {
    StopIfQuitRequested();
    if (FRowsLater && page > 0) {
        FLaterRows.push_back({.Page = page, .Row = row, .Timer = timer, .Name = name});
        return;
    }
    MakeRow(page, row, timer, name);
}

void TBoardView::MakeLaterRows() {
    if (FLaterRows.empty()) return;
    const TNearestPair coloured = FColouredFor;
    const std::vector<TLaterRow> rows = std::move(FLaterRows);
    FLaterRows.clear();
    for (const TLaterRow& r : rows) MakeRow(r.Page, r.Row, r.Timer, r.Name);
    // The new labels take the colours the others show now, not those of the next refresh.
    if (coloured != NotColoured) ColourLabels(coloured);
}

void TBoardView::MakeRow(int page, int row, std::int32_t timer, const QString& name) {
    const TPage& parts = FPages.at(page);
    QWidget* content = parts.Content;
    auto* label = new QLabel(parts.Labels);
    label->setObjectName(QStringLiteral("label%1").arg(timer));
    label->move(LabelLeft, RowPitch * row + 4);
    SetTag(label, timer);
    FLabels.push_back({label, timer, -1});
    FColouredFor = NotColoured;

    auto* button = new QPushButton(tr("OK"), content);
    button->setObjectName(QStringLiteral("ok%1").arg(timer));
    button->setGeometry(ButtonLeft, RowPitch * row + 2, ButtonWidth, ButtonHeight);
    SetTag(button, timer);
    connect(button, &QPushButton::clicked, this, &TBoardView::ButtonAllOKClick);
    WireRow(label, button, timer, name);
    // Made after its page was shown: shown with it.
    if (content->isVisible()) {
        label->show();
        button->show();
    }
}

void TBoardView::WireRow(QLabel* label, QPushButton* button, std::int32_t timer,
                         const QString& name) {
    if (timer >= 0) {
        if (FLabelOf.size() <= static_cast<std::size_t>(timer))
            FLabelOf.resize(static_cast<std::size_t>(timer) + 1, nullptr);
        FLabelOf[static_cast<std::size_t>(timer)] = label;
    }
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(button)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w, timer](const QPoint& at) {
            emit RowMenuRequested(timer, w->mapToGlobal(at));
        });
        w->installEventFilter(this);
    }
    button->installEventFilter(FRowMenuKeys);
    // A name longer than the room before the grid ends in an ellipsis; the whole name is in
    // the tooltip and the accessible name.
    label->setTextFormat(Qt::PlainText);
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, NameWidth));
    label->adjustSize();
    label->setAccessibleName(name);
    button->setAccessibleName(tr("OK: %1").arg(name));
}

void TBoardView::WireGrid(QTableWidget* grid, int page) {
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& at) {
        // The point is in the grid's viewport, as for every scroll area.
        const std::int32_t timer = TimerAt(grid, grid->rowAt(at.y()));
        if (timer >= 0) emit RowMenuRequested(timer, grid->viewport()->mapToGlobal(at));
    });
    Q_UNUSED(page);
}

std::int32_t TBoardView::TimerAt(const QTableWidget* grid, int row) const {
    for (const TPage& page : FPages)
        if (page.Grid == grid && row >= 0 && row < page.TimerCount) return page.FirstTimer + row;
    return -1;
}

QLabel* TBoardView::RowLabel(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < FLabelOf.size() ? FLabelOf[index]
                                                                           : nullptr;
}

QString TBoardView::CurrentCaption() const {
    return count() > 0 ? tabText(currentIndex()) : QString();
}

void TBoardView::ShowPage(const QString& caption) {
    for (int t = 0; t < count(); ++t) {
        if (tabText(t) == caption) {
            setCurrentIndex(t);
            return;
        }
    }
}

void TBoardView::ButtonAllOKClick() {
    const std::int32_t index = Tag(sender());
    if (index < 0 || index >= FTimers.Count()) return;  // a button of a board being rebuilt
    emit KillRequested(FTimers.KeyOf(index));
}

}  // namespace bosstimer
