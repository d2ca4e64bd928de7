/*
 * Gives chosen tab bars an accessible interface of their own in place of Qt's. Marking a bar sets
 * a property on it and, the first time, installs a factory; when Qt later asks for a bar's
 * interface, the factory builds one for a marked bar and passes over the others. The bar's
 * interface makes one for a tab when it is asked for and keeps its id until it is destroyed
 * itself. A tab's interface holds just the bar and an index, and reads caption, state and place
 * from the bar at each call.
 */
#include "TabAccessibility.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTabBar>
#include <QWindow>
#include <map>

namespace bosstimer {

namespace {

const char* const MarkProperty = "bosstimerSelectableTabs";

// A caption as read aloud: "&&" is one "&", a single "&" only marks a shortcut.
QString Spoken(const QString& caption) {
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&File" gives "File" and "Q && A" gives "Q & A"; a "&" at the very end has nothing after
        // it to mark and is kept.
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        text += caption[i];
    }
    return text;
}

// Stands for a position in the bar, not for one particular tab: after tabs move or go, it
// describes whatever is at its index now. It can outlive its tab or the bar, so the methods that
// read the bar check isValid() or FBar first.
class TAccessibleTab : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TAccessibleTab(QTabBar* bar, int index) : FBar(bar), FIndex(index) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }
    bool isValid() const override { return FBar && FIndex < FBar->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* p = parent();
        return p ? p->window() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return FBar ? QAccessible::queryAccessibleInterface(FBar.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return Spoken(FBar->tabText(FIndex));
        if (t == QAccessible::Description) return FBar->tabToolTip(FIndex);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const bool current = FIndex == FBar->currentIndex();
        s.selectable = true;
        s.focusable = true;
        s.selected = current;
        // The keyboard focus belongs to the bar, so only its current tab can count as focused.
        s.focused = current && FBar->hasFocus();
        s.disabled = !FBar->isTabEnabled(FIndex);
        s.invisible = !FBar->isVisible() || !FBar->isTabVisible(FIndex);
        return s;
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = FBar->tabRect(FIndex);
        return QRect(FBar->mapToGlobal(r.topLeft()), r.size());
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) FBar->setCurrentIndex(FIndex);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int Index() const { return FIndex; }

private:
    QPointer<QTabBar> FBar;
    int FIndex;
};

class TAccessibleTabBar : public QAccessibleWidget {
public:
    explicit TAccessibleTabBar(QWidget* w) : QAccessibleWidget(w, QAccessible::PageTabList) {}
    ~TAccessibleTabBar() override {
        // Qt's cache owns the registered tab interfaces and would keep them after the bar's own
        // interface is gone.
        for (const auto& [index, id] : FTabs) QAccessible::deleteAccessibleInterface(id);
    }
    QTabBar* Bar() const { return static_cast<QTabBar*>(object()); }

    int childCount() const override { return Bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= Bar()->count()) return nullptr;
        auto it = FTabs.find(index);
        // Made once per index and then reused: indexOfChild compares pointers, so an index must
        // keep the same interface.
        if (it == FTabs.end()) {
            auto* tab = new TAccessibleTab(Bar(), index);
            it = FTabs.emplace(index, QAccessible::registerAccessibleInterface(tab)).first;
        }
        return QAccessible::accessibleInterface(it->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr || child->role() != QAccessible::PageTab) return -1;
        for (const auto& [index, id] : FTabs)
            if (QAccessible::accessibleInterface(id) == child) return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Outside the tabs tabAt gives -1, which child() turns into null.
        return child(Bar()->tabAt(Bar()->mapFromGlobal(QPoint(x, y))));
    }
    QString text(QAccessible::Text t) const override {
        // The bar itself is named by the selected tab, as a screen reader expects.
        if (t == QAccessible::Name && Bar()->currentIndex() >= 0)
            return Spoken(Bar()->tabText(Bar()->currentIndex()));
        return QAccessibleWidget::text(t);
    }

private:
    mutable std::map<int, QAccessible::Id> FTabs;
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
    auto* bar = qobject_cast<QTabBar*>(object);
    // Null tells Qt to go on looking, so unmarked bars and other objects keep their usual
    // interfaces.
    if (bar == nullptr || !bar->property(MarkProperty).toBool()) return nullptr;
    return new TAccessibleTabBar(bar);
}

}  // namespace

void DescribeTabsAsSelectable(QTabBar* bar) {
    // A static's initialiser runs once, so the factory is installed a single time however many
    // bars are marked.
    static const bool Installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)Installed;
    bar->setProperty(MarkProperty, true);
}

}  // namespace bosstimer
