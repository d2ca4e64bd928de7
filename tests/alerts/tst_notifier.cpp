// The desktop notifier against a recording service on a private bus (the exact calls, the
// update in place, requests made while an answer is outstanding, the markup escape, the
// action and close signals), without a service, without a bus and after the bus has gone,
// and against a real notification daemon (dunst under Xvfb).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>
#include <memory>

#include "DesktopNotifier.h"
#include "PrivateBus.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

const QString Title = QStringLiteral("<b>Orc</b> через 2 мин");
const QString Body = QStringLiteral("R&D <Лес>: 13:00:00");

// A real notification daemon on its own bus and display.
struct DunstSession {
    TPrivateBus bus;
    QProcess xvfb;
    QProcess dunst;
    QTemporaryDir dir;

    bool start() {
        if (!bus.Start()) return false;
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
        if (!xvfb.waitForStarted(5000)) return false;
        while (!xvfb.canReadLine())
            if (!xvfb.waitForReadyRead(10000)) return false;
        const QString display = QLatin1Char(':') + QString::fromUtf8(xvfb.readLine()).trimmed();
        const QString config = dir.filePath(QStringLiteral("dunstrc"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write("[global]\n    idle_threshold = 0\n    sticky_history = no\n");
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        dunst.setProcessEnvironment(env);
        dunst.start(QStringLiteral("dunst"), {QStringLiteral("-conf"), config});
        return dunst.waitForStarted(5000);
    }
    ~DunstSession() {
        for (QProcess* p : {&dunst, &xvfb}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
};

// A property of dunst's own control interface, as dunstctl reads it.
uint DunstCount(const QDBusConnection& bus, const char* property) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << QStringLiteral("org.dunstproject.cmd0") << QLatin1String(property);
    const QDBusReply<QDBusVariant> reply = bus.call(m, QDBus::Block, 5000);
    return reply.isValid() ? reply.value().variant().toUInt() : 9999;
}

}  // namespace

class TstNotifier : public QObject {
    Q_OBJECT

    std::unique_ptr<TPrivateBus> bus;
    std::unique_ptr<TRecordingService> service;

    // A notifier on the private bus, once its question for the service's capabilities is
    // answered.
    std::unique_ptr<TDesktopNotifier> notifier() {
        auto n = std::make_unique<TDesktopNotifier>(nullptr, bus->Address);
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        [&] { QVERIFY(answered.wait(5000)); }();
        return n;
    }

private slots:
    void init() {
        bus = std::make_unique<TPrivateBus>();
        QVERIFY(bus->Start());
        service = std::make_unique<TRecordingService>(bus->Address);
        QVERIFY(service->RegisterOnBus());
    }
    void cleanup() {
        service.reset();
        bus.reset();
    }

    // Show, update in place, withdraw: the calls exactly as the service sees them.
    void exactCalls() {
        auto n = notifier();
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        n->Show(Title, Body);
        QVERIFY(answered.wait(5000));
        QCOMPARE(n->Id(), 7u);
        const QDBusMessage first = service->Last("Notify");
        QCOMPARE(first.interface(), QStringLiteral("org.freedesktop.Notifications"));
        QCOMPARE(first.path(), QStringLiteral("/org/freedesktop/Notifications"));
        QCOMPARE(first.signature(), QStringLiteral("susssasa{sv}i"));
        const QVariantList args = first.arguments();
        QCOMPARE(args.value(0).toString(), QStringLiteral("bosstimer"));
        QCOMPARE(args.value(1).toUInt(), 0u);
        QCOMPARE(args.value(3).toString(), Title);  // the summary is plain text
        QCOMPARE(args.value(4).toString(), QStringLiteral("R&amp;D &lt;Лес&gt;: 13:00:00"));
        QCOMPARE(args.value(5).toStringList(),
                 (QStringList{QStringLiteral("default"), QStringLiteral("Показать")}));
        QCOMPARE(args.value(7).toInt(), 0);

        n->Show(QStringLiteral("Hag через 2 мин"), QStringLiteral("Лес: 13:01:00"));
        QVERIFY(answered.wait(5000));
        QCOMPARE(service->Last("Notify").arguments().value(1).toUInt(), 7u);  // replaces
        QCOMPARE(n->Id(), 7u);

        n->Withdraw();
        QTRY_COMPARE(service->Count("CloseNotification"), 1);
        QCOMPARE(service->Last("CloseNotification").arguments().value(0).toUInt(), 7u);
        QCOMPARE(service->Members(),
                 (QStringList{QStringLiteral("GetCapabilities"), QStringLiteral("Notify"),
                              QStringLiteral("Notify"), QStringLiteral("CloseNotification")}));
        n->Withdraw();  // nothing more to withdraw
        n->Show(Title, Body);
        QVERIFY(answered.wait(5000));
        QCOMPARE(service->Last("Notify").arguments().value(1).toUInt(), 0u);  // a new one
    }

    // A service that takes plain text gets the body as it is.
    void plainBodyService() {
        service->Capabilities = {QStringLiteral("body")};
        auto n = notifier();
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        n->Show(Title, Body);
        QVERIFY(answered.wait(5000));
        QCOMPARE(service->Last("Notify").arguments().value(4).toString(), Body);
    }

    // While the first answer is outstanding, later requests wait for it: the latest content
    // goes out against the number it brings, and a withdrawal closes what it made.
    void requestsWhileAnswerOutstanding() {
        auto n = notifier();
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        service->Hang = true;
        n->Show(QStringLiteral("A"), QStringLiteral("1"));
        QTRY_COMPARE(service->Unanswered.size(), std::size_t(1));
        n->Show(QStringLiteral("B"), QStringLiteral("2"));
        n->Show(QStringLiteral("C"), QStringLiteral("3"));
        QCOMPARE(service->Count("Notify"), 1);  // no stack of notifications
        service->Hang = false;
        service->AnswerHeld();
        QVERIFY(answered.wait(5000));
        QTRY_COMPARE(service->Count("Notify"), 2);
        const QVariantList args = service->Last("Notify").arguments();
        QCOMPARE(args.value(1).toUInt(), 7u);
        QCOMPARE(args.value(3).toString(), QStringLiteral("C"));
        QTRY_COMPARE(answered.count(), 2);

        n->Withdraw();
        service->Hang = true;
        n->Show(QStringLiteral("D"), QStringLiteral("4"));
        QTRY_COMPARE(service->Unanswered.size(), std::size_t(1));
        n->Withdraw();
        QVERIFY(!n->Wanted());
        service->AnswerHeld();
        QTRY_COMPARE(service->Count("CloseNotification"), 2);
        QCOMPARE(service->Last("CloseNotification").arguments().value(0).toUInt(), 8u);
        QCOMPARE(n->Id(), 0u);
    }

    // "Показать" on our notification asks for the window; other numbers and keys do not; a
    // notification the user closed is not updated but made anew.
    void actionAndClose() {
        auto n = notifier();
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        QSignalSpy show(n.get(), &TDesktopNotifier::ShowRequested);
        n->Show(Title, Body);
        QVERIFY(answered.wait(5000));
        service->EmitSignal("ActionInvoked", {99u, QStringLiteral("default")});
        service->EmitSignal("ActionInvoked", {7u, QStringLiteral("other")});
        service->EmitSignal("ActionInvoked", {7u, QStringLiteral("default")});
        QVERIFY(show.wait(5000));
        QCOMPARE(show.count(), 1);
        service->EmitSignal("NotificationClosed", {7u, 2u});
        QTRY_COMPARE(n->Id(), 0u);
        n->Show(Title, Body);
        QVERIFY(answered.wait(5000));
        QCOMPARE(service->Last("Notify").arguments().value(1).toUInt(), 0u);
    }

    // A hanging service leaves every call immediate; the request counts as lost at its time
    // limit and the next one goes out.
    void hangingService() {
        service->Hang = true;
        auto n = std::make_unique<TDesktopNotifier>(nullptr, bus->Address);
        n->SetTimeoutMs(300);
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 50; ++i) n->Show(Title, Body);
        n->Withdraw();
        n->Show(Title, Body);
        QVERIFY2(t.elapsed() < 100, qPrintable(QString::number(t.elapsed())));
        QTRY_COMPARE(service->Count("Notify"), 1);
        // Capabilities and the first Notify time out; then the queued Show goes out.
        QTRY_VERIFY_WITH_TIMEOUT(service->Count("Notify") == 2, 5000);
        QCOMPARE(n->Id(), 0u);
    }

    // No service on the bus, no bus, a bus that went away: nothing blocks or fails loudly.
    void noServiceNoBusLostBus() {
        service.reset();
        {
            auto n = std::make_unique<TDesktopNotifier>(nullptr, bus->Address);
            QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
            n->Show(Title, Body);
            QTRY_COMPARE(answered.count(), 2);
            QCOMPARE(n->Id(), 0u);
            QVERIFY(n->Wanted());
            n->Withdraw();
        }
        {
            TDesktopNotifier n(nullptr, QStringLiteral("unix:path=/nonexistent/bus"));
            QElapsedTimer t;
            t.start();
            n.Show(Title, Body);
            n.Withdraw();
            QVERIFY(t.elapsed() < 100);
        }
        {
            auto n = std::make_unique<TDesktopNotifier>(nullptr, bus->Address);
            bus->Stop();
            QElapsedTimer t;
            t.start();
            n->Show(Title, Body);
            n->Show(Title, Body);
            n->Withdraw();
            QVERIFY(t.elapsed() < 100);
        }
    }

    // The real daemon: one notification on screen, updated in place, its action reaches us,
    // and it goes when withdrawn.
    void realDaemon() {
        cleanup();
        DunstSession dunst;
        QVERIFY(dunst.start());
        TDesktopNotifier n(nullptr, dunst.bus.Address);
        QSignalSpy answered(&n, &TDesktopNotifier::Answered);
        QSignalSpy show(&n, &TDesktopNotifier::ShowRequested);
        QDBusConnection probe =
            QDBusConnection::connectToBus(dunst.bus.Address, QStringLiteral("probe"));
        // dunst takes its name once it is up.
        QTRY_VERIFY_WITH_TIMEOUT(DunstCount(probe, "displayedLength") != 9999, 10000);
        n.Show(Title, Body);
        QVERIFY(answered.wait(5000) || n.Id() != 0);
        QTRY_VERIFY(n.Id() != 0);
        const quint32 id = n.Id();
        QTRY_COMPARE(DunstCount(probe, "displayedLength") + DunstCount(probe, "waitingLength"), 1u);
        n.Show(QStringLiteral("Hag через 2 мин"), QStringLiteral("Лес: 13:01:00"));
        QVERIFY(answered.wait(5000));
        QCOMPARE(n.Id(), id);
        QCOMPARE(DunstCount(probe, "displayedLength") + DunstCount(probe, "waitingLength"), 1u);

        QDBusMessage action = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.dunstproject.cmd0"), QStringLiteral("NotificationAction"));
        action << 0u;
        probe.call(action, QDBus::Block, 5000);
        QVERIFY(show.wait(5000));
        n.Withdraw();
        QTRY_COMPARE(DunstCount(probe, "displayedLength") + DunstCount(probe, "waitingLength"), 0u);
        probe = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
    }
};

QTEST_GUILESS_MAIN(TstNotifier)
#include "tst_notifier.moc"
