#pragma once
// A D-Bus daemon of the test's own on a private socket, and a recording notification service
// on it: every call is kept as it came; the service answers Notify with the next number, or
// holds the answer back while told to hang. Started by the test, stopped with the object.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

namespace bosstimer::test {

struct TPrivateBus {
    QTemporaryDir Dir;
    QProcess Daemon;
    QString Address;

    // Starts the daemon; no service on it can be started on demand, so a name nobody owns
    // stays unowned.
    bool Start() {
        const QString config = Dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                    "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                    "busconfig.dtd\">\n"
                    "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=%1</listen>\n"
                    "  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                    "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                    "  </policy>\n</busconfig>\n")
                    .arg(Dir.path())
                    .toUtf8());
        f.close();
        Daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (!Daemon.waitForStarted(5000)) return false;
        while (!Daemon.canReadLine())
            if (!Daemon.waitForReadyRead(5000)) return false;
        Address = QString::fromUtf8(Daemon.readLine()).trimmed();
        return !Address.isEmpty();
    }
    void Stop() {
        if (Daemon.state() == QProcess::NotRunning) return;
        Daemon.kill();
        Daemon.waitForFinished(5000);
    }
    ~TPrivateBus() { Stop(); }
};

// The notification service as a recorder.
class TRecordingService : public QDBusVirtualObject {
public:
    std::vector<QDBusMessage> Calls;       // every method call, in order
    std::vector<QDBusMessage> Unanswered;  // Notify calls held back while hanging
    bool Hang = false;
    QStringList Capabilities{QStringLiteral("body"), QStringLiteral("body-markup"),
                             QStringLiteral("actions")};
    uint NextId = 7;

    explicit TRecordingService(const QString& address)
        : Bus(QDBusConnection::connectToBus(address, QStringLiteral("recording-service"))) {}
    ~TRecordingService() override {
        Bus.unregisterObject(Path());
        Bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("recording-service"));
    }
    bool RegisterOnBus() {
        return Bus.registerVirtualObject(Path(), this) &&
               Bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    static QString Path() { return QStringLiteral("/org/freedesktop/Notifications"); }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        Calls.push_back(message);
        const QString member = message.member();
        if (member == QStringLiteral("Notify")) {
            if (Hang) {
                Unanswered.push_back(message);
                return true;
            }
            const uint replaces = message.arguments().value(1).toUInt();
            connection.send(message.createReply(replaces != 0 ? replaces : NextId++));
        } else if (member == QStringLiteral("GetCapabilities")) {
            connection.send(message.createReply(Capabilities));
        } else {
            connection.send(message.createReply());
        }
        return true;
    }
    // Answers the held-back calls as if never held.
    void AnswerHeld() {
        for (const QDBusMessage& m : Unanswered) {
            const uint replaces = m.arguments().value(1).toUInt();
            Bus.send(m.createReply(replaces != 0 ? replaces : NextId++));
        }
        Unanswered.clear();
    }
    void EmitSignal(const char* name, const QVariantList& args) {
        QDBusMessage s = QDBusMessage::createSignal(
            Path(), QStringLiteral("org.freedesktop.Notifications"), QLatin1String(name));
        s.setArguments(args);
        Bus.send(s);
    }
    QStringList Members() const {
        QStringList m;
        for (const QDBusMessage& c : Calls) m << c.member();
        return m;
    }
    int Count(const char* member) const {
        return static_cast<int>(Members().count(QLatin1String(member)));
    }
    QDBusMessage Last(const char* member) const {
        for (auto it = Calls.rbegin(); it != Calls.rend(); ++it)
            if (it->member() == QLatin1String(member)) return *it;
        return {};
    }

    QDBusConnection Bus;
};

}  // namespace bosstimer::test
