#pragma once
// The board: one tab page per page of the settings document, on each one row per boss (its
// name, a grid row with its next two appearances, an OK button). It builds itself as the
// settings document reads (IPageBuilder), shows what the timer model says at each Refresh,
// and tells what the player asks of a row through signals that name the boss by its key.
//
// Rows of every page but the first can be made just after the window's first paint, or at
// once when one of those pages is brought forward, so that a large board shows sooner.

#include <QString>
#include <QTabWidget>
#include <functional>
#include <map>
#include <vector>

#include "BossTimers.h"
#include "SettingsDocument.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;

namespace bosstimer {

// Every control carries a whole-number tag: row labels and OK buttons their timer's index,
// grids the index of their page's first timer, the three fixed labels -1000.
void SetTag(QObject* control, std::int32_t tag);
std::int32_t Tag(const QObject* control);

// Thrown out of the page building when a quit has been asked for; the building stops there.
struct TBuildingStopped {};

class TBoardView : public QTabWidget, public IPageBuilder {
    Q_OBJECT
public:
    // Shows the timers of this list, which outlives the board.
    explicit TBoardView(const TBossTimers& timers, QWidget* parent = nullptr);
    ~TBoardView() override;

    // The page shown before the settings are read; gone once the pages are built.
    QWidget* TabSheet1 = nullptr;

    // Asked now and then while the pages are built: true stops the building there.
    void SetQuitCheck(std::function<bool()> quitRequested) {
        FQuitRequested = std::move(quitRequested);
    }
    // While on, rows of pages but the first are held back until the next paint (or until
    // their page is brought forward).
    void SetRowsLater(bool on) { FRowsLater = on; }

    // One grid per page, in page order; a page whose building stopped early has none.
    std::vector<QTableWidget*> Grids() const;
    // The row label of a timer; nullptr while it has none.
    QLabel* RowLabel(std::int32_t index) const;
    // The caption of the page shown, and bringing a page forward by its caption.
    QString CurrentCaption() const;
    void ShowPage(const QString& caption);

    // Each grid row's two times where they have changed, and the nearest two bosses' labels
    // red, every other black.
    void Refresh(const TNearestPair& np);

    // An extra line in the row's tooltip (plain text); empty clears it. Kept by boss key
    // through a rebuild.
    void SetKillNote(std::int32_t index, const QString& note);
    void SetKillNote(const TBossKey& key, const QString& note);
    QString KillNote(std::int32_t index) const;
    void ClearKillNotes();
    // What the row's tooltip shows now (plain text).
    QString RowToolTip(std::int32_t index) const;

    // IPageBuilder
    void ClearPages() override;
    void AddPage(int page) override;
    void SetPageCaption(int page, const QString& caption) override;
    void AddGrid(int page, int rowCount, std::int32_t firstTimer, int timerCount) override;
    void AddRow(int page, int row, std::int32_t timer, const QString& name) override;

signals:
    // A row's OK button: the boss was just killed.
    void KillRequested(const bosstimer::TBossKey& key);
    // Right-click on a row's label, grid row or OK button, or the Menu key or Shift+F10 on its
    // OK button.
    void RowMenuRequested(std::int32_t index, const QPoint& globalPos);

public slots:
    // The single click handler of every OK button: the boss of the sender's tag.
    void ButtonAllOKClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StopIfQuitRequested() const;
    void MakeRow(int page, int row, std::int32_t timer, const QString& name);
    void MakeLaterRows();
    void WireRow(QLabel* label, QPushButton* button, std::int32_t timer, const QString& name);
    void WireGrid(QTableWidget* grid, int page);
    void ColourLabels(const TNearestPair& np);
    void RefreshGrids();
    QString CellText(TDateTime t);
    bool RowToolTipEvent(QObject* watched, QEvent* event);
    std::int32_t TimerAt(const QTableWidget* grid, int row) const;

    // One tab page: the scroll area the tab shows, the widget inside it that carries the
    // labels, the grid and the buttons, and the grid with the timers its rows show (no grid
    // while the page's building has not come that far).
    struct TPage {
        QString Caption;
        QScrollArea* Area = nullptr;
        QWidget* Content = nullptr;
        // Beneath the grid, where the row labels go: a long name runs under the grid's times.
        QWidget* Labels = nullptr;
        QTableWidget* Grid = nullptr;
        std::int32_t FirstTimer = 0;
        int TimerCount = 0;
    };
    // A label, its timer, and the colour it shows now (-1 before the first refresh).
    struct TRowLabel {
        QLabel* Label;
        std::int32_t Timer;
        signed char Red;
    };
    struct TLaterRow {
        int Page = 0;
        int Row = 0;
        std::int32_t Timer = 0;
        QString Name;
    };

    const TBossTimers& FTimers;
    std::function<bool()> FQuitRequested;
    std::vector<TPage> FPages;
    int FTabBarHeight = -1;  // the tab bar's height, measured at the first grid of a build
    std::vector<TRowLabel> FLabels;
    std::vector<QLabel*> FLabelOf;  // per timer: its row label, nullptr while it has none
    // The nearest two the labels were last coloured for; none before the first refresh and
    // after a label is added.
    static constexpr TNearestPair NotColoured{-2, -2};
    TNearestPair FColouredFor = NotColoured;
    std::vector<TDateTime> FShownFirst;  // per timer: the times its grid row shows
    std::vector<TDateTime> FShownSecond;
    std::vector<signed char> FShownOpen;  // per window boss: whether it was shown open
    QString FUnsetText;  // what a cell of a never-started timer shows, made at the first need
    std::map<TBossKey, QString> FKillNotes;
    std::vector<TLaterRow> FLaterRows;  // rows held back, in building order
    bool FRowsLater = false;
    QObject* FRowMenuKeys = nullptr;
};

}  // namespace bosstimer
