#pragma once
// One desktop notification at a time through the notification service of the desktop
// (org.freedesktop.Notifications on the session bus).
//
// Every call returns at once: the requests go out asynchronously and their answers are taken
// when they come, so that no service, a slow or hanging one or a bus that went away never
// holds up the caller and never shows an error. The notification is updated in place while
// it is up (not stacked); a request made while the service has not yet said which
// notification it made waits for that answer and then goes out against it.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

class QDBusPendingCallWatcher;

namespace bosstimer {

class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    // The service on the session bus, or on the bus at busAddress when one is given.
    explicit TDesktopNotifier(QObject* parent = nullptr, const QString& busAddress = {});
    ~TDesktopNotifier() override;

    // Shows the notification with this plain-text title and body, or updates the one shown.
    void Show(const QString& title, const QString& body);
    // Withdraws the notification, if one is up or on its way.
    void Withdraw();

    // Whether a notification is up or on its way.
    bool Wanted() const { return FWanted; }
    // The service's number for the notification shown; 0 when none is known.
    quint32 Id() const { return FId; }
    // How long a request may wait for its answer before it counts as lost.
    void SetTimeoutMs(int ms) { FTimeoutMs = ms; }

    // The body as the service wants it: escaped when the service reads it as markup.
    static QString BodyFor(const QString& body, bool markup);

signals:
    // The user chose "Показать" on the notification (or clicked it).
    void ShowRequested();
    // A request has been answered (or lost); tests wait for it.
    void Answered();

private slots:
    void OnActionInvoked(uint id, const QString& key);
    void OnNotificationClosed(uint id, uint reason);

private:
    void SendNotify(const QString& title, const QString& body);
    void SendClose(quint32 id);
    void OnNotifyAnswer(QDBusPendingCallWatcher* watcher);

    QString FConnectionName;  // a private connection's name; empty on the shared session bus
    QDBusConnection FBus;
    int FTimeoutMs = 10000;
    bool FMarkup = true;    // the body is escaped until the service says it takes plain text
    bool FWanted = false;   // shown or on its way, as the caller last asked
    bool FPending = false;  // a Notify awaits its answer
    quint32 FId = 0;
    std::optional<std::pair<QString, QString>> FQueued;  // to send once the answer is in
};

}  // namespace bosstimer
