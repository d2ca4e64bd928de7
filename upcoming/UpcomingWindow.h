#pragma once
// What comes next: a small window beside the game with one row per running timer over all
// tabs, soonest first (TUpcomingOrder): the boss, its tab, when it comes (a respawn window
// from its opening to its close, an open one until when), the time left, and an OK that does
// what the board row's OK does: it emits the boss's key, and the owner restarts that timer.
//
// Tick is meant for every tick of the board. It keeps its rows and labels from one tick to
// the next: a row gets a new text only when what it shows has changed, the time left once a
// second and only in the rows in sight, and the window is laid out again only when rows come
// or go. Hidden, it does
// nothing; the first tick after it is shown fills it.
//
// The window can stay on top of others. Its size, place and that switch are given to the
// owner as one QByteArray (SaveState) to keep, and taken back with RestoreState; the window
// writes no file. Esc closes it; Tab goes from one OK to the next.

#include <QByteArray>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "BossTimers.h"
#include "Upcoming.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace bosstimer {

class TUpcomingWindow : public QWidget {
    Q_OBJECT
public:
    explicit TUpcomingWindow(QWidget* parent = nullptr);

    QByteArray SaveState() const;
    // False (and nothing changed) for bytes that are not a state this window saved.
    bool RestoreState(const QByteArray& state);

    bool StaysOnTop() const;
    void SetStaysOnTop(bool on);

    // The rows showing a timer, in order, and the timer each shows (for whoever drives it).
    int RowCount() const { return FShown; }
    std::int32_t IndexAt(int row) const;

public slots:
    void Tick(const bosstimer::TBossTimers& timers, bosstimer::TDateTime now);

signals:
    // A row's OK: the boss of that row was just dealt with.
    void OkClicked(const bosstimer::TBossKey& key);
    void StaysOnTopChanged(bool on);
    // Closed by the user (Esc, the title bar): a moment to keep SaveState.
    void Closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct TRow {
        QLabel* Name = nullptr;
        QLabel* Tab = nullptr;
        QLabel* When = nullptr;
        QLabel* Left = nullptr;
        QPushButton* Ok = nullptr;
        bool Visible = false;
        // What the row shows, so that a tick changes only what moved.
        std::int32_t Index = -1;
        std::string BossName;
        std::string Page;
        TBossKey Key;
        TDateTime First = 0;
        TDateTime End = 0;
        bool Open = false;
        std::int64_t LeftKey = 0;
        bool LeftValid = false;
    };

    void AddRow();
    void ShowRow(TRow& row, bool visible);
    void FillRow(TRow& row, const TBossTimers& timers, std::int32_t index, TDateTime now,
                 bool newDay, bool inSight);
    bool NewDay(TDateTime now);

    QCheckBox* FOnTop = nullptr;
    QScrollArea* FScroll = nullptr;
    QWidget* FList = nullptr;
    QGridLayout* FGrid = nullptr;
    QLabel* FEmpty = nullptr;
    std::vector<TRow> FRows;
    int FShown = 0;
    TUpcomingOrder FOrder;
    std::int64_t FNowSecond = 0;
    bool FNowSecondValid = false;
    int FDay = -1;
    int FLeftWidth = 0;
};

}  // namespace bosstimer
