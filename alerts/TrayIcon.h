#pragma once
// The program's icon in the desktop's tray, where the desktop has one: grey while all is
// quiet, red while an alarm is on; its tooltip names the nearest two appearances; a click
// asks for the window; its menu offers Показать, Звук, Лампа and Выход. The owner keeps Звук
// and Лампа in step with its own switches and acts on the requests.

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace bosstimer {

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    // Red while on; the icon is only replaced when this changes.
    void SetAlarm(bool on);
    bool Alarm() const { return FAlarm; }
    // The tooltip; "" shows the program's name alone.
    void SetNearest(const QString& text);

    QSystemTrayIcon* Icon() const { return FIcon; }
    QMenu* Menu() const { return FMenu; }
    QAction* ShowAction = nullptr;
    QAction* SoundAction = nullptr;  // checkable
    QAction* LampAction = nullptr;   // checkable
    QAction* QuitAction = nullptr;

    // The icon as drawn here, sharp at every size the tray may ask for.
    static QIcon Draw(bool alarm);
    // The program's name, the tooltip's first line, in the player's language.
    static QString ProgramName();

signals:
    void ShowRequested();
    void QuitRequested();

private:
    QSystemTrayIcon* FIcon = nullptr;
    QMenu* FMenu = nullptr;
    QIcon FIdle;
    QIcon FAlarmIcon;
    bool FAlarm = false;
    QString FNearest;
};

}  // namespace bosstimer
