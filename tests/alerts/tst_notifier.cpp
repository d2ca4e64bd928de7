// The desktop notifier against a recording service on a private bus (the exact calls, the
// update in place, requests made while an answer is outstanding, a request lost at its time
// limit, the markup escape, the action and close signals), without a service, without a bus
// and after the bus has gone, and against a real notification daemon (dunst under Xvfb),
// also while that daemon is stopped and answers nothing.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <memory>

#include "DesktopNotifier.h"
#include "NotificationDaemon.h"
#include "PrivateBus.h"
#include "StallGuard.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

const QString Title = QStringLiteral("<b>Orc</b> через 2 мин");
const QString Body = QStringLiteral("R&D <Лес>: 13:00:00");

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

    // A request the service holds back counts as lost at the notifier's time limit: then
    // the request queued behind it goes out, as a new notification.
    void lostAtTimeLimit() {
        service->Hang = true;
        auto n = std::make_unique<TDesktopNotifier>(nullptr, bus->Address);
        n->SetTimeoutMs(300);
        for (int i = 0; i < 50; ++i) n->Show(Title, Body);
        n->Withdraw();
        n->Show(QStringLiteral("C"), Body);
        QTRY_COMPARE(service->Count("Notify"), 1);
        // Capabilities and the first Notify time out; then the queued Show goes out.
        QTRY_COMPARE_WITH_TIMEOUT(service->Count("Notify"), 2, 15000);
        QCOMPARE(service->Last("Notify").arguments().value(1).toUInt(), 0u);
        QCOMPARE(service->Last("Notify").arguments().value(3).toString(), QStringLiteral("C"));
        QCOMPARE(n->Id(), 0u);
        QVERIFY(n->Wanted());
    }

    // No service on the bus, no bus, a bus that went away: every call returns, no
    // notification is known, and the notifier keeps track of what the caller wants.
    void withoutService_data() {
        QTest::addColumn<QString>("where");  // "private", "none" or "lost"
        QTest::addColumn<bool>("withService");
        // Requests answered (with an error) in the end: with no service, the question for its
        // capabilities, the first Notify and the one queued behind it.
        QTest::addColumn<int>("answers");
        QTest::newRow("no service") << QStringLiteral("private") << false << 3;
        QTest::newRow("no bus") << QStringLiteral("none") << false << 0;
        QTest::newRow("lost bus") << QStringLiteral("lost") << true << 1;
    }
    void withoutService() {
        QFETCH(QString, where);
        QFETCH(bool, withService);
        QFETCH(int, answers);
        if (!withService) service.reset();
        auto n = std::make_unique<TDesktopNotifier>(
            nullptr, where == QLatin1String("none") ? QStringLiteral("unix:path=/nonexistent/bus")
                                                    : bus->Address);
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        if (where == QLatin1String("lost")) {
            QVERIFY(answered.wait(5000));  // the service said what it takes, then the bus goes
            QCOMPARE(service->Count("GetCapabilities"), 1);
            bus->Stop();
            QTRY_VERIFY(!service->Bus.isConnected());
        }
        {
            TStallGuard guard("calls without a service", std::chrono::seconds(60));
            n->Show(Title, Body);
            n->Show(Title, Body);
        }
        QVERIFY(n->Wanted());
        QTRY_COMPARE(answered.count(), answers);
        QCOMPARE(n->Id(), 0u);
        QVERIFY(n->Wanted());
        n->Withdraw();
        QVERIFY(!n->Wanted());
        n->Show(Title, Body);  // once more after the errors came back
        QTRY_COMPARE(answered.count(), answers + (where == QLatin1String("private") ? 1 : 0));
        QCOMPARE(n->Id(), 0u);
    }

    // A daemon that has stopped answering (stopped with SIGSTOP, as a hung daemon): no call
    // waits for it. What was asked while it was stopped goes out when it goes on: one
    // notification, updated in place to the latest content.
    void stoppedDaemon() {
        cleanup();
        TNotificationDaemon daemon;
        QVERIFY(daemon.Start());
        TDesktopNotifier n(nullptr, daemon.Bus.Address);
        n.SetTimeoutMs(10 * 60 * 1000);  // a request must not count as lost while this runs
        QSignalSpy answered(&n, &TDesktopNotifier::Answered);
        QVERIFY(answered.wait(15000));
        QVERIFY(daemon.Stop());
        {
            TStallGuard guard("notifier calls while the daemon is stopped",
                              std::chrono::seconds(60));
            for (int i = 0; i < 50; ++i) n.Show(Title, Body);
            n.Withdraw();
            n.Show(QStringLiteral("Hag через 2 мин"), QStringLiteral("Лес: 13:01:00"));
        }
        // Nothing answered, nothing lost: the first request still waits for the daemon.
        QTest::qWait(0);
        QCOMPARE(answered.count(), 1);
        QCOMPARE(n.Id(), 0u);
        QVERIFY(n.Wanted());

        QVERIFY(daemon.Continue());
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 3, 15000);
        QVERIFY(n.Id() != 0);
        QCOMPARE(daemon.Shown(), 1);
        n.Withdraw();
        QTRY_COMPARE_WITH_TIMEOUT(daemon.Shown(), 0, 15000);
        QCOMPARE(daemon.History(), QStringList{QStringLiteral("Hag через 2 мин | Лес: 13:01:00")});
    }

    // The real daemon: one notification on screen, updated in place, its action reaches us,
    // and it goes when withdrawn.
    void realDaemon() {
        cleanup();
        TNotificationDaemon daemon;
        QVERIFY(daemon.Start());
        TDesktopNotifier n(nullptr, daemon.Bus.Address);
        QSignalSpy answered(&n, &TDesktopNotifier::Answered);
        QSignalSpy show(&n, &TDesktopNotifier::ShowRequested);
        QVERIFY(answered.wait(15000));
        n.Show(Title, Body);
        QVERIFY(answered.wait(15000));
        const quint32 id = n.Id();
        QVERIFY(id != 0);
        QTRY_COMPARE(daemon.Shown(), 1);
        n.Show(QStringLiteral("Hag через 2 мин"), QStringLiteral("Лес: 13:01:00"));
        QVERIFY(answered.wait(15000));
        QCOMPARE(n.Id(), id);
        QCOMPARE(daemon.Shown(), 1);

        QVERIFY(daemon.ClickTop());
        QVERIFY(show.wait(15000));
        n.Withdraw();
        QTRY_COMPARE(daemon.Shown(), 0);
        QCOMPARE(daemon.History(), QStringList{QStringLiteral("Hag через 2 мин | Лес: 13:01:00")});
    }
};

QTEST_GUILESS_MAIN(TstNotifier)
#include "tst_notifier.moc"
