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

struct PrivateBus {
    QTemporaryDir dir;
    QProcess daemon;
    QString address;

    // Starts the daemon; no service on it can be started on demand, so a name nobody owns
    // stays unowned.
    bool start() {
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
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
                    .arg(dir.path())
                    .toUtf8());
        f.close();
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(5000)) return false;
        while (!daemon.canReadLine())
            if (!daemon.waitForReadyRead(5000)) return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    void stop() {
        if (daemon.state() == QProcess::NotRunning) return;
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    ~PrivateBus() { stop(); }
};

// The notification service as a recorder.
class RecordingService : public QDBusVirtualObject {
public:
    std::vector<QDBusMessage> calls;       // every method call, in order
    std::vector<QDBusMessage> unanswered;  // Notify calls held back while hanging
    bool hang = false;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"),
                             QStringLiteral("actions")};
    uint nextId = 7;

    explicit RecordingService(const QString& address)
        : bus(QDBusConnection::connectToBus(address, QStringLiteral("recording-service"))) {}
    ~RecordingService() override {
        bus.unregisterObject(Path());
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("recording-service"));
    }
    bool registerOnBus() {
        return bus.registerVirtualObject(Path(), this) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    static QString Path() { return QStringLiteral("/org/freedesktop/Notifications"); }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        const QString member = message.member();
        if (member == QStringLiteral("Notify")) {
            if (hang) {
                unanswered.push_back(message);
                return true;
            }
            const uint replaces = message.arguments().value(1).toUInt();
            connection.send(message.createReply(replaces != 0 ? replaces : nextId++));
        } else if (member == QStringLiteral("GetCapabilities")) {
            connection.send(message.createReply(capabilities));
        } else {
            connection.send(message.createReply());
        }
        return true;
    }
    // Answers the held-back calls as if never held.
    void answerHeld() {
        for (const QDBusMessage& m : unanswered) {
            const uint replaces = m.arguments().value(1).toUInt();
            bus.send(m.createReply(replaces != 0 ? replaces : nextId++));
        }
        unanswered.clear();
    }
    void emitSignal(const char* name, const QVariantList& args) {
        QDBusMessage s = QDBusMessage::createSignal(
            Path(), QStringLiteral("org.freedesktop.Notifications"), QLatin1String(name));
        s.setArguments(args);
        bus.send(s);
    }
    QStringList members() const {
        QStringList m;
        for (const QDBusMessage& c : calls) m << c.member();
        return m;
    }
    int count(const char* member) const {
        return static_cast<int>(members().count(QLatin1String(member)));
    }
    QDBusMessage last(const char* member) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->member() == QLatin1String(member)) return *it;
        return {};
    }

    QDBusConnection bus;
};

}  // namespace bosstimer::test
