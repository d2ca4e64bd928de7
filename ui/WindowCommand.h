#pragma once
// A window command: an action named for tests and screen readers, whose keys work anywhere in
// the window once the window has it (TForm1::AddWindowCommand puts it there and in the menu).

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QString>

namespace bosstimer {

inline QAction* NewWindowCommand(QObject* parent, const char* name, const QString& text,
                                 const QList<QKeySequence>& keys = {}) {
    auto* action = new QAction(text, parent);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

}  // namespace bosstimer
