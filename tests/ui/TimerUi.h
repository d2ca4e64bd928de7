#pragma once
// What the tests of the player's own timers share: a board of two pages, the row menu opened
// the ways a user opens it, and the time texts of a timer's row.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include "WindowFixture.h"

namespace bosstimer::test {

// Лес: Орк (600 s), Волк (60 s), Орк again (900 s); Пусто: no bosses; Горы: Дракон (3600 s).
inline const QByteArray TwoPages = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="0"/>
  <sound on="0"/>
  <tabs>
    <page caption="Лес">
      <boss name="Орк" x="0" y="0" deltatime="600"/>
      <boss name="Волк" x="0" y="0" deltatime="60"/>
      <boss name="Орк" x="0" y="0" deltatime="900"/>
    </page>
    <page caption="Пусто"/>
    <page caption="Горы">
      <boss name="Дракон" x="0" y="0" deltatime="3600"/>
    </page>
  </tabs>
</settings>
)";

inline QString TimeText(TDateTime t) {
    return QString::fromStdString(FormatTimeOfDay(t));
}

enum class TMenuWay { LabelClick, GridClick, ButtonClick, MenuKey, ShiftF10 };

inline QMenu* ActivePopupMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Right-click as a user does: pressed and released on the window at the widget's point, so
// that the window finds the widget under it and makes the context-menu request itself.
inline void RightClick(QWidget* w, QPoint at) {
    QWindow* window = w->window()->windowHandle();
    const QPoint inWindow = window->mapFromGlobal(w->mapToGlobal(at));
    QTest::mousePress(window, Qt::RightButton, {}, inWindow);
    if (!ActivePopupMenu()) QTest::mouseRelease(window, Qt::RightButton, {}, inWindow);
}

// Opens the row menu of a timer on a shown window; null when none opened.
inline QMenu* OpenRowMenu(TForm1& form, std::int32_t timer, TMenuWay way, int page = 0,
                          int gridRow = -1) {
    QWidget* label = form.findChild<QLabel*>(QStringLiteral("label%1").arg(timer));
    auto* button = form.findChild<QPushButton*>(QStringLiteral("ok%1").arg(timer));
    switch (way) {
        case TMenuWay::LabelClick:
            RightClick(label, QPoint(3, label->height() / 2));
            break;
        case TMenuWay::ButtonClick:
            RightClick(button, button->rect().center());
            break;
        case TMenuWay::GridClick: {
            QTableWidget* grid = form.Grids()[static_cast<std::size_t>(page)];
            const int row = gridRow >= 0 ? gridRow : timer - Tag(grid);
            QWidget* viewport = grid->viewport();
            RightClick(viewport, QPoint(grid->columnViewportPosition(1) + 5,
                                        grid->rowViewportPosition(row) + 5));
            break;
        }
        case TMenuWay::MenuKey:
        case TMenuWay::ShiftF10:
            button->setFocus();
            if (way == TMenuWay::MenuKey)
                QTest::keyClick(button, Qt::Key_Menu);
            else
                QTest::keyClick(button, Qt::Key_F10, Qt::ShiftModifier);
            break;
    }
    return ActivePopupMenu();
}

inline QAction* MenuAction(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Chooses an entry with the mouse, where the menu shows it.
inline bool Choose(QMenu* menu, const QString& text) {
    QAction* a = MenuAction(menu, text);
    if (!a || !a->isEnabled()) return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    return true;
}

inline QStringList Entries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    return texts;
}

// The text of a timer's grid row: the grid on the page of the timer's label.
inline QString Cell(const TForm1& form, std::int32_t timer, int column) {
    const QLabel* label = form.findChild<QLabel*>(QStringLiteral("label%1").arg(timer));
    if (label == nullptr) return {};
    for (const QTableWidget* grid : form.Grids()) {
        if (grid == nullptr || !grid->parentWidget()->isAncestorOf(label)) continue;
        const int row = timer - Tag(grid);
        if (row < 0 || row >= grid->rowCount()) continue;
        const QTableWidgetItem* item = grid->item(row, column);
        return item ? item->text() : QString();
    }
    return {};
}

// Opens the window on TwoPages and shows it, active, so that shortcuts and menus work.
inline TForm1& OpenShown(TWindowFixture& fx, const QByteArray& settings = TwoPages) {
    fx.CopyAssets();
    fx.WriteSettings(settings);
    TForm1& form = fx.Open();
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) qWarning("the window did not become active");
    return form;
}

}  // namespace bosstimer::test
