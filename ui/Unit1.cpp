#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>

#include "AlarmSound.h"
#include "BoardText.h"

namespace bosstimer {

namespace {

constexpr std::int32_t FixedLabelTag = -1000;
constexpr int TickMs = 100;
// How long before the next alarm window opens the sound output is brought up.
constexpr double SoundLeadMs = 60'000.0;
constexpr int PanelHeight = 100;
// Grid geometry within a page: each row is 20 pixels plus the one-pixel line below it.
constexpr int GridLeft = 100;
constexpr int GridWidth = 140;
constexpr int ColumnWidth = 64;
constexpr int RowPitch = 21;
constexpr int LabelLeft = 20;
constexpr int ButtonLeft = GridLeft + GridWidth + 10;
constexpr int ButtonWidth = 50;
constexpr int ButtonHeight = 20;

const char* const TagProperty = "tag";

// Thrown out of the page building when a quit has been asked for; LoadSettings stops there.
struct TBuildingStopped {};

QString Text(TDateTime t) {
    return QString::fromStdString(FormatTimeOfDay(t));
}

void SetTextIfChanged(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

// Key for a box that shows no time at all.
constexpr std::int64_t NoTimeKey = std::numeric_limits<std::int64_t>::max();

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

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    SetTag(label, FixedLabelTag);
    return label;
}

// Ctrl+C in a time box copies its selected text; with nothing selected, the box lets the key go
// to the window, which copies the board.
class TCopyWithoutSelection : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* edit = qobject_cast<QLineEdit*>(watched);
            if (edit && key->matches(QKeySequence::Copy) && !edit->hasSelectedText()) {
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry) {
    auto* edit = new QLineEdit(QLatin1String(name), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    edit->setPalette(p);
    return edit;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, bool checked,
                        QRect geometry) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setChecked(checked);
    return box;
}

}  // namespace

void SetTag(QObject* control, std::int32_t tag) {
    control->setProperty(TagProperty, tag);
}

std::int32_t Tag(const QObject* control) {
    return control->property(TagProperty).toInt();
}

TForm1::TForm1(TForm1Options options)
    : QWidget(nullptr), BossResps(options.Clock), FOptions(std::move(options)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Timer"));
    QFont regular = QApplication::font();
    regular.setPointSize(8);
    setFont(regular);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);

    pc = new QTabWidget(this);
    pc->setObjectName(QStringLiteral("pc"));
    // A page brought forward has all its rows before it is painted.
    connect(pc, &QTabWidget::currentChanged, this,
            [this] { Guarded([this] { MakeLaterRows(); }); });
    TabSheet1 = new QWidget(pc);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    pc->addTab(TabSheet1, QStringLiteral("TabSheet1"));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);

    Label14 = MakeLabel(Panel1, "Label14", QStringLiteral("первый"), {38, 14, 45, 13});
    Label15 = MakeLabel(Panel1, "Label15", QStringLiteral("второй"), {38, 39, 42, 13});
    Label16 = MakeLabel(Panel1, "Label16", QStringLiteral("текущее"), {38, 65, 51, 13});
    for (QLabel* l : {Label14, Label15, Label16}) {
        l->adjustSize();
        FLabels.push_back({l, FixedLabelTag, -1});
    }
    Edit1 = MakeEdit(Panel1, "Edit1", {105, 14, 121, 21});
    Edit2 = MakeEdit(Panel1, "Edit2", {105, 38, 121, 21});
    eCurrentTime = MakeEdit(Panel1, "eCurrentTime", {105, 62, 121, 21});
    // Any change of a time box's text that the tick did not just make (typing, say) is
    // noticed here, so that the next tick writes the box again.
    FNearestBox.Edit = Edit1;
    FSecondNearestBox.Edit = Edit2;
    FClockBox.Edit = eCurrentTime;
    auto* copyKeys = new TCopyWithoutSelection(this);
    for (TTimeBox* box : {&FNearestBox, &FSecondNearestBox, &FClockBox}) {
        connect(box->Edit, &QLineEdit::textChanged, this, [box] { box->Intact = false; });
        box->Edit->installEventFilter(copyKeys);
    }
    chbSound = MakeCheckBox(Panel1, "chbSound", QStringLiteral("Звук"), true, {255, 13, 97, 17});
    chbLamp = MakeCheckBox(Panel1, "chbLamp", QStringLiteral("Лампа"), false, {255, 37, 97, 17});
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(2, 85, 17, 16);
    Image1->setAttribute(Qt::WA_TranslucentBackground);

    WindowMenu = new QMenu(this);
    WindowMenu->setObjectName(QStringLiteral("WindowMenu"));
    btnMenu = new QToolButton(Panel1);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->setText(QStringLiteral("Меню"));
    btnMenu->setToolTip(QStringLiteral("Команды окна (F10)"));
    btnMenu->setGeometry(255, 62, 97, 21);
    btnMenu->setPopupMode(QToolButton::InstantPopup);
    btnMenu->setMenu(WindowMenu);
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { WindowMenu->popup(Panel1->mapToGlobal(at)); });
    auto* openMenu = new QAction(this);
    openMenu->setShortcut(Qt::Key_F10);
    openMenu->setShortcutContext(Qt::WindowShortcut);
    addAction(openMenu);
    connect(openMenu, &QAction::triggered, btnMenu, &QToolButton::showMenu);
    MakeTimerCommands();
    DescribeControls();
    SetUpAlerts();

    MediaPlayer1 = new TAlarmSound(this);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    FPlayer = MediaPlayer1;

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(TickMs);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    // The outer size is 400 x 502 with the frame; the client area is what Qt sizes.
    resize(392, 475);
    LayOut();
    Timer1->start();
    LoadState();
    RestoreAlertSwitches();
    Guarded([this] { FormCreate(); });
    Guarded([this] { RestoreTimers(); });
    WatchSettings();
}

TForm1::~TForm1() {
    Timer1->stop();
    Guarded([this] { FormDestroy(); });
    MediaPlayer1->Shutdown();
    // Every control asks to be polished when it is made; until the event loop has handled that
    // request (never, when a quit came during start-up), destroying the control searches the
    // whole queue of posted events for it. They are dropped at once here instead.
    QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
    // The pages go last first: a tab widget losing its current page from the front would show
    // (and lay out) every following page on the way. Nothing of the window's own is run for
    // the tab widget's changes from here on.
    disconnect(pc, nullptr, this, nullptr);
    ClearPages();
}

void TForm1::ShowError(const QString& text) const {
    if (FOptions.ShowError) {
        FOptions.ShowError(text);
        return;
    }
    // Plain text: a name or a path in the message shows exactly as it is.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Timer"), text);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

namespace {
QString BesideProgram(const QString& programFile, const char* name) {
    return QFileInfo(programFile).absolutePath() + QLatin1Char('/') + QLatin1String(name);
}
}  // namespace

QString TForm1::SettingsFile() const {
    return FOptions.SettingsFile.isEmpty() ? TSettingsDocument::PathForProgram(FOptions.ProgramFile)
                                           : FOptions.SettingsFile;
}

QString TForm1::LampFile() const {
    return FOptions.LampFile.isEmpty() ? BesideProgram(FOptions.ProgramFile, "t_red_small.bmp")
                                       : FOptions.LampFile;
}

QString TForm1::SoundFile() const {
    return FOptions.SoundFile.isEmpty() ? BesideProgram(FOptions.ProgramFile, "signal.wav")
                                        : FOptions.SoundFile;
}

void TForm1::FormCreate() {
    FAlarm.FAlarmActive = false;
    const QString lampFile = LampFile();
    if (!LampBitmap.load(lampFile, "BMP"))
        throw std::runtime_error(
            QStringLiteral("Cannot load the lamp image %1: the file is missing or not a BMP "
                           "image.")
                .arg(lampFile)
                .toStdString());
    FRowsLater = FOptions.RowsOfHiddenPagesLater;
    const auto rowsNow = qScopeGuard([this] { FRowsLater = false; });
    LoadSettings();
    Edit1->clear();
    Edit2->clear();
}

void TForm1::OpenSound() {
    MediaPlayer1->SetFileName(SoundFile());
    MediaPlayer1->Open();
}

bool TForm1::TryOpenSound() {
    try {
        OpenSound();
        return true;
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
}

void TForm1::LoadSettings() {
    FAlarm.FBlinkCount = 10;
    FAlarm.FLastAlarmIndex = -1;
    // A sound that cannot be opened costs the alarm its sound, not the board: its error is
    // shown and the settings are read all the same; the player then does nothing.
    const bool soundOpen = TryOpenSound();
    FXmlDoc = std::make_unique<TSettingsDocument>();
    const QString path = SettingsFile();
    if (!QFileInfo::exists(path)) return;
    try {
        FXmlDoc->LoadFromFile(path);
        if (const auto lamp = FXmlDoc->LampState()) chbLamp->setChecked(*lamp);
        if (const auto sound = FXmlDoc->SoundState()) chbSound->setChecked(*sound);
        StopIfQuitRequested();
        FXmlDoc->BuildPages(BossResps, *this);
    } catch (const TBuildingStopped&) {
        // The document is whole; the pages built so far stay, and the window closes next.
        return;
    } catch (...) {
        if (soundOpen) TryOpenSound();
        throw;
    }
}

void TForm1::StopIfQuitRequested() const {
    if (FOptions.QuitRequested && FOptions.QuitRequested()) throw TBuildingStopped{};
}

void TForm1::FormDestroy() {
    LampBitmap = QPixmap();
    FlushState();
    if (FXmlDoc) FXmlDoc->Write(chbLamp->isChecked(), chbSound->isChecked());
}

// ---- pages ----

void TForm1::ClearPages() {
    // First: removing the tabs changes the current page, which makes the rows held back.
    FLaterRows.clear();
    while (pc->count() > 0) {
        QWidget* page = pc->widget(pc->count() - 1);
        pc->removeTab(pc->count() - 1);
        delete page;
    }
    TabSheet1 = nullptr;
    FPages.clear();
    FTabBarHeight = -1;
    FHasRow.clear();
    // The row labels went with their pages; the three fixed labels stay.
    std::erase_if(FLabels, [](const TRowLabel& l) { return l.Tag != FixedLabelTag; });
}

void TForm1::AddPage(int page) {
    StopIfQuitRequested();
    // A page scrolls as one: labels, grid rows and buttons stay level at every position.
    auto* area = new QScrollArea(pc);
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
    pc->addTab(area, QString());
    FPages.push_back({.Caption = QString(), .Area = area, .Content = content, .Labels = labels});
}

std::vector<QTableWidget*> TForm1::Grids() const {
    std::vector<QTableWidget*> grids;
    grids.reserve(FPages.size());
    for (const TPage& p : FPages) grids.push_back(p.Grid);
    return grids;
}

void TForm1::SetPageCaption(int page, const QString& caption) {
    // A caption is plain text: an "&" in it is shown, not taken as a mnemonic. Page n is tab
    // n: the pages are built in order after every tab is gone.
    TPage& parts = FPages.at(page);
    pc->setTabText(page, QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
    parts.Area->setAccessibleName(caption);
    parts.Caption = caption;
}

void TForm1::AddGrid(int page, int rowCount, std::int32_t firstTimer, int timerCount) {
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
    if (FTabBarHeight < 0) FTabBarHeight = pc->tabBar()->sizeHint().height();
    const int visible = pc->height() - FTabBarHeight - 4;
    const int height = std::max(visible, rowCount * RowPitch + 1);
    grid->setGeometry(GridLeft, 0, GridWidth, height);
    SetTag(grid, firstTimer);
    parts.Grid = grid;
    parts.FirstTimer = firstTimer;
    parts.TimerCount = timerCount;
    parts.Content->resize(ButtonLeft + ButtonWidth + 10, height + 2);
    parts.Labels->resize(parts.Content->size());
    WireGridMenu(grid, page);
    grid->setAccessibleName(parts.Caption);
    grid->viewport()->installEventFilter(this);
}

void TForm1::AddRow(int page, int row, std::int32_t timer, const QString& name) {
    StopIfQuitRequested();
    if (FRowsLater && page > 0) {
        FLaterRows.push_back({.Page = page, .Row = row, .Timer = timer, .Name = name});
        return;
    }
    MakeRow(page, row, timer, name);
}

void TForm1::MakeLaterRows() {
    if (FLaterRows.empty()) return;
    const TNearestPair coloured = FColouredFor;
    const std::vector<TLaterRow> rows = std::move(FLaterRows);
    FLaterRows.clear();
    for (const TLaterRow& r : rows) MakeRow(r.Page, r.Row, r.Timer, r.Name);
    // The new labels take the colours the others show now, not those of the next tick.
    if (coloured != NotColoured) ColourLabels(coloured);
}

void TForm1::MakeRow(int page, int row, std::int32_t timer, const QString& name) {
    const TPage& parts = FPages.at(page);
    QWidget* content = parts.Content;
    auto* label = new QLabel(parts.Labels);
    label->setObjectName(QStringLiteral("label%1").arg(timer));
    label->move(LabelLeft, RowPitch * row + 4);
    SetTag(label, timer);
    FLabels.push_back({label, timer, -1});
    FColouredFor = NotColoured;

    auto* button = new QPushButton(QStringLiteral("OK"), content);
    button->setObjectName(QStringLiteral("ok%1").arg(timer));
    button->setGeometry(ButtonLeft, RowPitch * row + 2, ButtonWidth, ButtonHeight);
    SetTag(button, timer);
    connect(button, &QPushButton::clicked, this, &TForm1::ButtonAllOKClick);
    WireRowMenu(label, button, timer);
    DescribeRow(timer, label, button, name);
    // Made after its page was shown: shown with it.
    if (content->isVisible()) {
        label->show();
        button->show();
    }
}

void TForm1::ButtonAllOKClick() {
    Guarded([this] {
        const std::int32_t index = Tag(sender());
        if (index < 0 || index >= BossResps.Count())
            throw std::out_of_range("OK pressed for a boss that does not exist");
        ChangeTimerByUser(BossResps.KeyOf(index), BossResps.Now());
    });
}

// ---- the tick ----

void TForm1::TTimeBox::Show(bool any, TDateTime t) {
    const std::optional<std::int64_t> key = any ? TimeOfDayKey(t) : NoTimeKey;
    // Nothing to do while the box holds what it was given for this same second: the box is
    // not even read, so an idle tick touches none of its memory.
    if (key && Intact && *key == Key) return;
    SetTextIfChanged(Edit, any ? Text(t) : QString());
    Key = key.value_or(0);
    Intact = key.has_value();
}

void TForm1::Timer1Timer() {
    Guarded([this] {
        const TNearestPair np = BossResps.AdvanceTimers();
        ShowNearest(np);
        ColourLabels(np);
        RefreshGrids();
        RunAlarmStep();
        AlertStep(np);
        SaveStateIfDue();
    });
}

void TForm1::ShowNearest(const TNearestPair& np) {
    FNearestBox.Show(np.Nearest >= 0, np.Nearest >= 0 ? BossResps[np.Nearest].FirstTime : 0);
    FSecondNearestBox.Show(np.Second >= 0, np.Second >= 0 ? BossResps[np.Second].FirstTime : 0);
    FClockBox.Show(true, BossResps.Now());
}

void TForm1::ColourLabels(const TNearestPair& np) {
    // A label's colour follows from its tag and the nearest two alone, so the labels are gone
    // through only when those two differ from the ones they were coloured for.
    if (np == FColouredFor) return;
    for (TRowLabel& l : FLabels) {
        const signed char red = l.Tag == np.Nearest || l.Tag == np.Second;
        if (red != l.Red) {
            SetColour(l.Label, red != 0);
            l.Red = red;
        }
    }
    FColouredFor = np;
}

void TForm1::RefreshGrids() {
    // A grid row shows a boss of its own page only; the rest stay blank.
    const TBossRespArray& items = BossResps.Items();
    const std::int32_t count = BossResps.Count();
    constexpr TDateTime NotShown = std::numeric_limits<double>::quiet_NaN();
    FShownFirst.resize(count, NotShown);
    FShownSecond.resize(count, NotShown);
    for (const TPage& page : FPages) {
        QTableWidget* grid = page.Grid;
        if (grid == nullptr) continue;
        const std::int32_t end = std::min(count, page.FirstTimer + page.TimerCount);
        for (std::int32_t i = page.FirstTimer; i < end; ++i) {
            const TBossResp& r = items[i];
            const int row = i - page.FirstTimer;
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

void TForm1::RunAlarmStep() {
    AlarmStep(FAlarm, BossResps, *this, *FPlayer, *this);
    TimeNextTick();
}

void TForm1::PrepareSoundOutput() {
    if (MediaPlayer1->OutputChosen()) return;
    MediaPlayer1->PrepareOutput();
    // A missing sound module is said once; the board goes on, the alarm silent.
    if (const QString error = MediaPlayer1->OutputError(); !error.isEmpty()) ShowError(error);
}

void TForm1::TimeNextTick() {
    // Only the start of an alarm is hurried: while one goes on, another window opening just
    // rewinds the sound, which can wait for the beat. A millisecond past the moment, so that
    // the window is open when the tick looks.
    const double ms = FAlarm.FAlarmActive ? std::numeric_limits<double>::infinity()
                                          : BossResps.MillisecondsToNextAlarmWindow() + 1.0;
    // The sound system comes up a while before the first alarm can sound, not at start-up:
    // a board with no timer near its alarm never loads it.
    if (ms < SoundLeadMs) PrepareSoundOutput();
    if (!Timer1->isActive()) return;  // ticks driven by hand (as in tests) are left alone
    const int interval = ms < TickMs ? static_cast<int>(std::ceil(ms)) : TickMs;
    if (interval != TickMs || Timer1->interval() != TickMs) Timer1->start(interval);
}

// Every never-started timer shows the same text; it is made once and shared.
QString TForm1::CellText(TDateTime t) {
    if (t != 0) return Text(t);
    if (FUnsetText.isNull()) FUnsetText = Text(0);
    return FUnsetText;
}

bool TForm1::SoundChecked() const {
    return chbSound->isChecked();
}
bool TForm1::LampChecked() const {
    return chbLamp->isChecked();
}

void TForm1::ShowLamp() {
    Image1->setPixmap(SharpLamp());
    FLampLit = true;
}

void TForm1::ClearLamp() {
    if (!FLampLit) return;
    Image1->clear();
    FLampLit = false;
}

void TForm1::Repaint() {
    // The screen shows the new state now, as after repainting the whole window; but only what
    // changed since the last paint is painted (the lamp, and the boxes and cells this tick
    // wrote): the window's pending update is handled right here instead of by the event loop.
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

// ---- geometry ----

void TForm1::LayOut() {
    pc->setGeometry(0, 0, width(), std::max(0, height() - PanelHeight));
    Panel1->setGeometry(0, height() - PanelHeight, width(), PanelHeight);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void TForm1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // This paint reaches the screen before the event loop goes on: the rows held back are
    // made right after it (a second paint meanwhile queues a call that finds nothing left).
    if (FLaterRows.empty()) return;
    QTimer::singleShot(0, this, [this] { Guarded([this] { MakeLaterRows(); }); });
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (FCentred) return;
    FCentred = true;
    if (QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

}  // namespace bosstimer
