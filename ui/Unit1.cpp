#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "AlarmSound.h"
#include "BoardText.h"
#include "BoardWords.h"
#include "OwnTimers.h"
#include "SettingsWatch.h"
#include "UiText.h"
#include "UpcomingWindow.h"
#include "WindowAlerts.h"
#include "WindowCommand.h"

namespace bosstimer {

namespace {

constexpr int TickMs = 100;
// How long before the next alarm window opens the sound output is brought up.
constexpr double SoundLeadMs = 60'000.0;
constexpr int PanelHeight = 100;
// Where a clan room's status goes: the bottom panel's free strip right of the lamp, below the
// switches.
constexpr int StatusLeft = 24;
constexpr int StatusTop = 85;
constexpr int StatusHeight = 14;

// Key for a box that shows no time at all.
constexpr std::int64_t NoTimeKey = std::numeric_limits<std::int64_t>::max();

}  // namespace

TForm1::TForm1(TForm1Options options)
    : QWidget(nullptr), BossResps(BoardClock()), FOptions(std::move(options)) {
    setObjectName(QStringLiteral("Form1"));
    InstallBoardWords();  // the model's texts in the program's language
    setWindowTitle(tr("Timer"));
    QFont regular = QApplication::font();
    regular.setPointSize(8);
    setFont(regular);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);

    pc = new TBoardView(BossResps, this);
    pc->SetQuitCheck(FOptions.QuitRequested);
    MakePanel();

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
    FState = TStateFile(StatePathFor(SettingsFile()));
    if (const QString problem = FState.Load(); !problem.isEmpty()) ShowError(problem);
    WireParts();
    Alerts->Restore();
    Guarded([this] { FormCreate(); });
    Guarded([this] {
        if (const QString lost = OwnTimers->Restore(); !lost.isEmpty()) ShowError(lost);
    });
    FWatch = new TSettingsWatch(SettingsFile(), this);
    connect(FWatch, &TSettingsWatch::Changed, this,
            [this] { Guarded([this] { ReloadSettings(); }); });
}

TForm1::~TForm1() {
    Timer1->stop();
    Guarded([this] { FormDestroy(); });
    MediaPlayer1->Shutdown();
    // Every control asks to be polished when it is made; until the event loop has handled that
    // request (never, when a quit came during start-up), destroying the control searches the
    // whole queue of posted events for it. They are dropped at once here instead.
    QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
    delete pc;
    pc = nullptr;
}

void TForm1::AddWindowCommand(QAction* command) {
    addAction(command);
    WindowMenu->addAction(command);
}

TDesktopNotifier* TForm1::Notifier() const {
    return Alerts->Notifier();
}

TTrayIcon* TForm1::Tray() const {
    return Alerts->Tray();
}

void TForm1::ShowError(const QString& text) const {
    if (FOptions.ShowError) {
        FOptions.ShowError(text);
        return;
    }
    // Plain text: a name or a path in the message shows exactly as it is.
    QMessageBox box(QMessageBox::Critical, tr("Timer"), text);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The box comes after the handler that met the error has finished, so that nothing is left
// half done under it.
void TForm1::ShowErrorLater(const QString& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { ShowError(text); }, Qt::QueuedConnection);
}

void TForm1::FormCreate() {
    FAlarm.FAlarmActive = false;
    if (!LampBitmap.load(FOptions.LampFile, "BMP"))
        throw std::runtime_error(
            tr("Cannot load the lamp image %1: the file is missing or not a BMP "
               "image.")
                .arg(FOptions.LampFile)
                .toStdString());
    pc->SetRowsLater(FOptions.RowsOfHiddenPagesLater);
    const auto rowsNow = qScopeGuard([this] { pc->SetRowsLater(false); });
    LoadSettings();
    Edit1->clear();
    Edit2->clear();
}

void TForm1::TakeBoardLead() {
    BossResps.SetBoardLead(FXmlDoc && FXmlDoc->Loaded() ? FXmlDoc->AlarmLead() : AlarmLead);
}

void TForm1::OpenSound() {
    MediaPlayer1->SetFileName(FOptions.SoundFile);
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
        if (FOptions.QuitRequested && FOptions.QuitRequested()) return;
        FXmlDoc->BuildPages(BossResps, *pc);
        TakeBoardLead();
    } catch (const TBuildingStopped&) {
        // The document is whole; the pages built so far stay, and the window closes next.
        return;
    } catch (...) {
        if (soundOpen) TryOpenSound();
        throw;
    }
}

void TForm1::FormDestroy() {
    LampBitmap = QPixmap();
    if (FUpcoming && FUpcoming->isVisible()) RememberUpcoming();
    FState.Flush();
    ReportStateSave(true);
    if (FXmlDoc) FXmlDoc->Write(chbLamp->isChecked(), chbSound->isChecked());
}

void TForm1::CopyBoard() {
    const std::string text = BoardText(BossResps.Items());
    if (!text.empty()) QGuiApplication::clipboard()->setText(Q(text));
}

// ---- the tick ----

void TForm1::TTimeBox::Show(bool any, TDateTime t) {
    const std::optional<std::int64_t> key = any ? TimeOfDayKey(t) : NoTimeKey;
    // Nothing to do while the box holds what it was given for this same second: the box is
    // not even read, so an idle tick touches none of its memory.
    if (key && Intact && *key == Key) return;
    const QString text = any ? TimeText(t) : QString();
    if (Edit->text() != text) Edit->setText(text);
    Key = key.value_or(0);
    Intact = key.has_value();
}

void TForm1::Timer1Timer() {
    Guarded([this] {
        const TNearestPair np = BossResps.AdvanceTimers();
        ShowNearest(np);
        pc->Refresh(np);
        RunAlarmStep();
        AlertStep(np);
        if (FUpcoming && FUpcoming->isVisible()) FUpcoming->Tick(BossResps, BossResps.Now());
        SaveStateIfDue();
    });
}

void TForm1::ShowNearest(const TNearestPair& np) {
    FNearestBox.Show(np.Nearest >= 0, np.Nearest >= 0 ? BossResps[np.Nearest].FirstTime : 0);
    FSecondNearestBox.Show(np.Second >= 0, np.Second >= 0 ? BossResps[np.Second].FirstTime : 0);
    FClockBox.Show(true, BossResps.Now());
}

void TForm1::RunAlarmStep() {
    AlarmStep(FAlarm, BossResps, *this, *FPlayer, *this);
    TimeNextTick();
}

void TForm1::PrepareSoundOutput() {
    if (MediaPlayer1->OutputChosen()) return;
    MediaPlayer1->PrepareOutput();
    // A missing sound module is said once; the board goes on, the alarm silent.
    if (const QString error = MediaPlayer1->OutputError(); FSoundError.Wanted(error))
        ShowError(error);
}

void TForm1::TimeNextTick() {
    // Only the start of an alarm is hurried: while one goes on, another window opening just
    // rewinds the sound, which can wait for the beat. A millisecond past the moment, so that
    // the window is open when the tick looks.
    const double ms = FAlarm.FAlarmActive ? std::numeric_limits<double>::infinity()
                                          : BossResps.MillisecondsToNextAlarmWindow() + 1.0;
    // The sound system comes up a while before the first alarm can sound, not at start-up:
    // a board with no timer near its alarm never loads it.
    if (ms < SoundLeadMs) {
        PrepareSoundOutput();
        Alerts->PrepareVoice();
    }
    if (!Timer1->isActive()) return;  // ticks driven by hand (as in tests) are left alone
    const int interval = ms < TickMs ? static_cast<int>(std::ceil(ms)) : TickMs;
    if (interval != TickMs || Timer1->interval() != TickMs) Timer1->start(interval);
}

void TForm1::AlertStep(const TNearestPair& np) {
    Alerts->Step(FAlarm, np, FAlarm.FAlarmActive && MediaPlayer1->IsPlaying());
    const signed char lampAlarm = FAlarm.FAlarmActive && chbLamp->isChecked();
    if (lampAlarm != FLampAlarmShown) {
        Image1->setAccessibleDescription(lampAlarm ? tr("мигает: тревога") : tr("нет тревоги"));
        FLampAlarmShown = lampAlarm;
    }
}

void TForm1::SaveStateIfDue() {
    if (!FState.Pending()) return;  // an idle tick reads no clock for it
    const auto nowMs = static_cast<qint64>(std::llround(BossResps.Now() * SecondsPerDay * 1000.0));
    if (FState.SaveIfDue(nowMs)) ReportStateSave(false);
}

// At close the box comes at once: nothing comes later.
void TForm1::ReportStateSave(bool atClose) {
    const QString error = FState.LastError();
    if (!FStateError.Wanted(error)) return;
    if (atClose)
        ShowError(error);
    else
        ShowErrorLater(error);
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

const QPixmap& TForm1::SharpLamp() {
    const qreal ratio = devicePixelRatioF();
    if (ratio == 1.0 || LampBitmap.isNull()) return LampBitmap;
    if (FSharpLamp.isNull() || FSharpLamp.devicePixelRatio() != ratio ||
        FSharpLampFrom != LampBitmap.cacheKey()) {
        FSharpLampFrom = LampBitmap.cacheKey();
        FSharpLamp = LampBitmap.scaled(qRound(LampBitmap.width() * ratio),
                                       qRound(LampBitmap.height() * ratio), Qt::IgnoreAspectRatio,
                                       Qt::FastTransformation);
        FSharpLamp.setDevicePixelRatio(ratio);
    }
    return FSharpLamp;
}

// ---- geometry ----

void TForm1::LayOut() {
    pc->setGeometry(0, 0, width(), std::max(0, height() - PanelHeight));
    Panel1->setGeometry(0, height() - PanelHeight, width(), PanelHeight);
    if (FRoomStatus)
        FRoomStatus->setGeometry(StatusLeft, StatusTop,
                                 std::max(0, Panel1->width() - StatusLeft - 4), StatusHeight);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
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
