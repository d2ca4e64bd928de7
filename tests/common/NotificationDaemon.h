#pragma once
// A real notification daemon (dunst) for one test, on a bus and an X display of its own
// (a private dbus-daemon and Xvfb), read through dunst's own control interface as dunstctl
// reads it: what it shows, what it has closed (summary, body, sender, action, time-out, as it
// received them), and a click on a shown notification. It takes markup in the body when asked
// to (as most desktops' daemons do), plain text otherwise. The test may stop the daemon
// (SIGSTOP: it then answers nothing, as a hung daemon) and let it go on (SIGCONT).
#include <sys/types.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>
#include <csignal>
#include <memory>

#include "PrivateBus.h"

namespace bosstimer::test {

class TNotificationDaemon {
public:
    TPrivateBus Bus;

    ~TNotificationDaemon() {
        if (FProbe) {
            FProbe.reset();
            QDBusConnection::disconnectFromBus(ProbeName());
        }
        for (QProcess* p : {&FDunst, &FXvfb}) {
            if (p->state() == QProcess::NotRunning) continue;
            if (p == &FDunst) Continue();  // a stopped process does not act on SIGTERM
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    // Starts the bus, the display and dunst, and waits until dunst has taken its name.
    bool Start(bool markup = false) {
        if (!Bus.Start()) return false;
        FXvfb.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")});
        if (!FXvfb.waitForStarted(15000)) return false;
        while (!FXvfb.canReadLine())
            if (!FXvfb.waitForReadyRead(15000)) return false;
        const QString display = QLatin1Char(':') + QString::fromUtf8(FXvfb.readLine()).trimmed();
        const QString config = FDir.filePath(QStringLiteral("dunstrc"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return false;
        // Nothing goes away by itself: what is shown is what the program asked for.
        f.write("[global]\n    idle_threshold = 0\n    sticky_history = no\n");
        if (markup) f.write("    markup = full\n");
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), Bus.Address);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        FDunst.setProcessEnvironment(env);
        FDunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FDunst.setStandardOutputFile(QProcess::nullDevice());
        FDunst.start(QStringLiteral("dunst"), {QStringLiteral("-conf"), config});
        if (!FDunst.waitForStarted(15000)) return false;
        FProbe = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(Bus.Address, ProbeName()));
        return QTest::qWaitFor([this] { return Count("displayedLength") >= 0; }, 30000);
    }

    // SIGSTOP: the daemon answers nothing until Continue.
    bool Stop() { return Signal(SIGSTOP); }
    bool Continue() { return Signal(SIGCONT); }

    // Notifications on screen or waiting for room there; -1 when dunst does not answer.
    int Shown() const {
        const int displayed = Count("displayedLength");
        const int waiting = Count("waitingLength");
        return displayed < 0 || waiting < 0 ? -1 : displayed + waiting;
    }

    // The notifications dunst has put into its history (those closed), newest first, as
    // "summary | body".
    QStringList History() const {
        QDBusMessage m = Control(QStringLiteral("NotificationListHistory"));
        const QDBusMessage reply = FProbe->call(m, QDBus::Block, 15000);
        QStringList out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QVariantMap entry;
            list >> entry;
            out << Text(entry.value(QStringLiteral("summary"))) + QStringLiteral(" | ") +
                       Text(entry.value(QStringLiteral("body")));
        }
        list.endArray();
        return out;
    }

    // The notifications closed so far, newest first, each as dunst keeps it: "summary",
    // "body" (as received), "appname", "default_action_name", "timeout" (ms; 0 never), "id".
    QList<QVariantMap> HistoryEntries() const {
        const QDBusMessage reply =
            FProbe->call(Control(QStringLiteral("NotificationListHistory")), QDBus::Block, 15000);
        QList<QVariantMap> out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QVariantMap entry;
            list >> entry;
            QVariantMap plain;
            for (auto it = entry.cbegin(); it != entry.cend(); ++it)
                plain.insert(it.key(), it->canConvert<QDBusVariant>()
                                           ? it->value<QDBusVariant>().variant()
                                           : *it);
            out << plain;
        }
        list.endArray();
        return out;
    }

    // Runs the default action of the notification shown at that place from the top (0 the
    // top), as a click on it does; the notification stays until its program closes it.
    bool Click(quint32 place) const {
        QDBusMessage m = Control(QStringLiteral("NotificationAction"));
        m << place;
        return FProbe->call(m, QDBus::Block, 15000).type() == QDBusMessage::ReplyMessage;
    }
    bool ClickTop() const { return Click(0); }

    // Closes every notification shown, as the user does who dismisses them all.
    bool DismissAll() const {
        return FProbe->call(Control(QStringLiteral("NotificationCloseAll")), QDBus::Block, 15000)
                   .type() == QDBusMessage::ReplyMessage;
    }

    // Shows a notification of another program (with a default action); its number, 0 on
    // failure.
    quint32 NotifyAsAnotherProgram(const QString& summary) const {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        m << QStringLiteral("another program") << 0u << QString() << summary << QString()
          << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << 0;
        const QDBusReply<quint32> reply = FProbe->call(m, QDBus::Block, 15000);
        return reply.isValid() ? reply.value() : 0;
    }

private:
    static QString ProbeName() { return QStringLiteral("notification-daemon-probe"); }

    static QDBusMessage Control(const QString& method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                              QStringLiteral("/org/freedesktop/Notifications"),
                                              QStringLiteral("org.dunstproject.cmd0"), method);
    }

    static QString Text(const QVariant& v) {
        return v.canConvert<QDBusVariant>() ? v.value<QDBusVariant>().variant().toString()
                                            : v.toString();
    }

    int Count(const char* property) const {
        if (!FProbe) return -1;
        QDBusMessage m = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        m << QStringLiteral("org.dunstproject.cmd0") << QLatin1String(property);
        const QDBusReply<QDBusVariant> reply = FProbe->call(m, QDBus::Block, 15000);
        return reply.isValid() ? static_cast<int>(reply.value().variant().toUInt()) : -1;
    }

    bool Signal(int sig) {
        return FDunst.state() == QProcess::Running &&
               ::kill(static_cast<pid_t>(FDunst.processId()), sig) == 0;
    }

    QTemporaryDir FDir;
    QProcess FXvfb;
    QProcess FDunst;
    std::unique_ptr<QDBusConnection> FProbe;
};

}  // namespace bosstimer::test
