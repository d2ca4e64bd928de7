#include "DesktopNotifier.h"

#include <QAtomicInt>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace bosstimer {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// The action the service runs on a click on the notification itself, under our label.
const QString ShowAction = QStringLiteral("default");

QAtomicInt ConnectionCount;

// The session bus of the desktop session the program runs in. Without one named in the
// environment there is none to reach: no bus is started for the program on its own (a bus
// daemon started that way would outlive it).
QDBusConnection SessionBus() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return QDBusConnection(QString());
    return QDBusConnection::sessionBus();
}

QDBusMessage Call(const QString& method) {
    return QDBusMessage::createMethodCall(Service, Path, Interface, method);
}

}  // namespace

TDesktopNotifier::TDesktopNotifier(QObject* parent, const QString& busAddress)
    : QObject(parent),
      FConnectionName(busAddress.isEmpty()
                          ? QString()
                          : QStringLiteral("bosstimer-notifier-%1").arg(ConnectionCount++)),
      FBus(busAddress.isEmpty() ? SessionBus()
                                : QDBusConnection::connectToBus(busAddress, FConnectionName)) {
    if (!FBus.isConnected()) return;
    // Signals from any sender: naming the service here would make Qt ask the bus for its
    // owner and wait for the answer. Only our own notification's numbers are acted on.
    FBus.connect(QString(), Path, Interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    FBus.connect(QString(), Path, Interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(OnNotificationClosed(uint, uint)));
    // Asked of a service already running only: starting the program starts no daemon.
    QDBusMessage capabilities = Call(QStringLiteral("GetCapabilities"));
    capabilities.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(capabilities, FTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isValid()) FMarkup = reply.value().contains(QStringLiteral("body-markup"));
        w->deleteLater();
        emit Answered();
    });
}

TDesktopNotifier::~TDesktopNotifier() {
    // A notification still up would outlive the program that could withdraw it.
    if (FId != 0) SendClose(FId);
    if (!FConnectionName.isEmpty()) {
        FBus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(FConnectionName);
    }
}

QString TDesktopNotifier::BodyFor(const QString& body, bool markup) {
    if (!markup) return body;
    QString escaped;
    escaped.reserve(body.size());
    for (const QChar c : body) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

void TDesktopNotifier::Show(const QString& title, const QString& body) {
    FWanted = true;
    if (FPending) {
        FQueued.emplace(title, body);
        return;
    }
    SendNotify(title, body);
}

void TDesktopNotifier::Withdraw() {
    FWanted = false;
    FQueued.reset();
    if (FPending) return;  // the answer brings the number to withdraw
    if (FId != 0) SendClose(FId);
    FId = 0;
}

void TDesktopNotifier::SendNotify(const QString& title, const QString& body) {
    if (!FBus.isConnected()) return;
    QDBusMessage m = Call(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    m << QStringLiteral("bosstimer") << uint(FId) << QString() << title << BodyFor(body, FMarkup)
      << QStringList{ShowAction, tr("Показать")} << hints
      << int(0);  // stays up until the alarm ends and it is withdrawn
    FPending = true;
    auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(m, FTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &TDesktopNotifier::OnNotifyAnswer);
}

void TDesktopNotifier::OnNotifyAnswer(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    FPending = false;
    // No answer (no service, a lost bus, a timeout) leaves no notification to update.
    FId = reply.isValid() ? reply.value() : 0;
    if (!FWanted) {
        if (FId != 0) SendClose(FId);
        FId = 0;
    } else if (FQueued) {
        const auto [title, body] = *FQueued;
        FQueued.reset();
        SendNotify(title, body);
    }
    emit Answered();
}

void TDesktopNotifier::SendClose(quint32 id) {
    if (!FBus.isConnected()) return;
    QDBusMessage m = Call(QStringLiteral("CloseNotification"));
    m << uint(id);
    // Nothing waits for the answer; an error (already closed, no service) changes nothing.
    m.setAutoStartService(false);
    FBus.asyncCall(m, FTimeoutMs);
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& key) {
    if (id != 0 && id == FId && key == ShowAction) emit ShowRequested();
}

void TDesktopNotifier::OnNotificationClosed(uint id, uint reason) {
    Q_UNUSED(reason);
    // Closed by the user or expired: the next Show makes a new one.
    if (id != 0 && id == FId) FId = 0;
}

}  // namespace bosstimer
