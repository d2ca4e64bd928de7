/*
 * Keeps one tray icon with its menu and shows a clock face, grey or red, in the tray. Both
 * pictures are drawn once during construction; SetAlarm then only swaps them and SetNearest only
 * rewrites the tooltip, each skipping a value equal to the last. Show and quit requests leave as
 * signals, while the two checkable actions are connected to nothing here and reach the owner
 * through the public pointers.
 */
#include "TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace bosstimer {

QString TTrayIcon::ProgramName() {
    return tr("Таймер боссов");
}

TTrayIcon::TTrayIcon(QObject* parent)
    : QObject(parent), FIdle(Draw(false)), FAlarmIcon(Draw(true)) {
    // No parent, as a QMenu accepts only a widget for one; the destructor has to delete it.
    FMenu = new QMenu;
    FMenu->setObjectName(QStringLiteral("TrayMenu"));
    ShowAction = FMenu->addAction(tr("Показать"));
    SoundAction = FMenu->addAction(tr("Звук"));
    SoundAction->setCheckable(true);
    LampAction = FMenu->addAction(tr("Лампа"));
    LampAction->setCheckable(true);
    FMenu->addSeparator();
    QuitAction = FMenu->addAction(tr("Выход"));
    connect(ShowAction, &QAction::triggered, this, &TTrayIcon::ShowRequested);
    connect(QuitAction, &QAction::triggered, this, &TTrayIcon::QuitRequested);

    FIcon = new QSystemTrayIcon(FIdle, this);
    FIcon->setObjectName(QStringLiteral("TrayIcon"));
    FIcon->setContextMenu(FMenu);
    FIcon->setToolTip(ProgramName());
    connect(FIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as the context-menu click, must not ask for the window.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    emit ShowRequested();
            });
    if (QSystemTrayIcon::isSystemTrayAvailable()) FIcon->show();
}

TTrayIcon::~TTrayIcon() {
    // The icon goes first because it still points at the menu, which setContextMenu does not make
    // its own.
    delete FIcon;
    delete FMenu;
}

void TTrayIcon::SetAlarm(bool on) {
    if (on == FAlarm) return;
    FAlarm = on;
    FIcon->setIcon(on ? FAlarmIcon : FIdle);
}

void TTrayIcon::SetNearest(const QString& text) {
    if (text == FNearest) return;
    FNearest = text;
    const QString name = ProgramName();
    FIcon->setToolTip(text.isEmpty() ? name : name + QLatin1Char('\n') + text);
}

QIcon TTrayIcon::Draw(bool alarm) {
    // A round clock face: a dark rim, the face grey or red, two white hands.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        const qreal rim = std::max<qreal>(1.0, s / 16.0);
        p.setPen(QPen(QColor(40, 40, 40), rim));
        p.setBrush(alarm ? QColor(220, 20, 20) : QColor(128, 128, 128));
        // The pen straddles the outline, so the ellipse is inset by half the rim: at size 32 the
        // rim is 2 and the rectangle runs from 1 to 31.
        p.drawEllipse(QRectF(rim / 2, rim / 2, s - rim, s - rim));
        QPen hand(Qt::white, std::max<qreal>(1.5, s / 10.0), Qt::SolidLine, Qt::RoundCap);
        p.setPen(hand);
        const QPointF centre(s / 2, s / 2);
        p.drawLine(centre, QPointF(s / 2, s * 0.2));
        p.drawLine(centre, QPointF(s * 0.72, s / 2));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace bosstimer
