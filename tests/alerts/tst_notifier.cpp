// The desktop notifier against a real notification daemon (dunst under Xvfb, on a private
// bus): what the daemon receives and shows (the update in place, the markup escape for a
// daemon that takes markup, the body as it is for one that does not), requests made while an
// answer is outstanding (the daemon stopped), a click on ours and on another program's, a
// notification the user dismissed; without a service, without a bus and after the bus has
// gone; and, against a recording service that never answers, a request lost at its time limit.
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

// Lets a stopped daemon go on when the test ends, however it ends.
struct TContinueAtEnd {
    TNotificationDaemon& Daemon;
    ~TContinueAtEnd() { Daemon.Continue(); }
};

}  // namespace

class TstNotifier : public QObject {
    Q_OBJECT

    // A notifier on the daemon's bus, once its question for the daemon's capabilities is
    // answered.
    static std::unique_ptr<TDesktopNotifier> Notifier(TNotificationDaemon& daemon) {
        auto n = std::make_unique<TDesktopNotifier>(nullptr, daemon.Bus.Address);
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        [&] { QVERIFY(answered.wait(15000)); }();
        return n;
    }

private slots:
    // Show, update in place, withdraw, show anew, on a daemon that takes markup: what it shows
    // and what it received, field by field.
    void whatTheDaemonReceives() {
        TNotificationDaemon daemon;
        QVERIFY(daemon.Start(true));
        auto n = Notifier(daemon);
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        n->Show(Title, Body);
        QVERIFY(answered.wait(15000));
        const quint32 id = n->Id();
        QVERIFY(id != 0);
        QTRY_COMPARE(daemon.Shown(), 1);

        n->Show(QStringLiteral("Hag через 2 мин"), QStringLiteral("Лес: 13:01:00"));
        QVERIFY(answered.wait(15000));
        QCOMPARE(n->Id(), id);  // updated in place
        QCOMPARE(daemon.Shown(), 1);
        n->Withdraw();
        QTRY_COMPARE(daemon.Shown(), 0);
        QCOMPARE(n->Id(), 0u);
        n->Withdraw();  // nothing more to withdraw

        n->Show(Title, Body);  // a new one
        QVERIFY(answered.wait(15000));
        QVERIFY(n->Id() != 0 && n->Id() != id);
        n->Withdraw();
        QTRY_COMPARE(daemon.Shown(), 0);
        const QList<QVariantMap> history = daemon.HistoryEntries();
        QCOMPARE(history.size(), 2);
        const QVariantMap& last = history[0];
        QCOMPARE(last.value(QStringLiteral("summary")).toString(), Title);  // plain text
        QCOMPARE(last.value(QStringLiteral("body")).toString(),
                 QStringLiteral("R&amp;D &lt;Лес&gt;: 13:00:00"));
        QCOMPARE(last.value(QStringLiteral("appname")).toString(), QStringLiteral("bosstimer"));
        QCOMPARE(last.value(QStringLiteral("default_action_name")).toString(),
                 QStringLiteral("default"));
        QCOMPARE(last.value(QStringLiteral("timeout")).toLongLong(), 0);  // stays until withdrawn
        QCOMPARE(history[1].value(QStringLiteral("summary")).toString(),
                 QStringLiteral("Hag через 2 мин"));
        QCOMPARE(history[1].value(QStringLiteral("body")).toString(),
                 QStringLiteral("Лес: 13:01:00"));
    }

    // A daemon that takes plain text gets the body as it is.
    void plainBodyDaemon() {
        TNotificationDaemon daemon;
        QVERIFY(daemon.Start(false));
        auto n = Notifier(daemon);
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        n->Show(Title, Body);
        QVERIFY(answered.wait(15000));
        n->Withdraw();
        QTRY_COMPARE(daemon.Shown(), 0);
        QCOMPARE(daemon.History(), QStringList{Title + QStringLiteral(" | ") + Body});
    }

    // While the first answer is outstanding (the daemon stopped), later requests wait for it:
    // the latest content goes out against the number it brings, one notification, not a
    // stack; a withdrawal made meanwhile closes what the outstanding request made.
    void requestsWhileAnswerOutstanding() {
        TNotificationDaemon daemon;
        QVERIFY(daemon.Start());
        auto n = Notifier(daemon);
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        {
            QVERIFY(daemon.Stop());
            TContinueAtEnd goOn{daemon};
            n->Show(QStringLiteral("A"), QStringLiteral("1"));
            n->Show(QStringLiteral("B"), QStringLiteral("2"));
            n->Show(QStringLiteral("C"), QStringLiteral("3"));
            QTest::qWait(0);
            QCOMPARE(answered.count(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, 15000);
        QVERIFY(n->Id() != 0);
        QCOMPARE(daemon.Shown(), 1);
        n->Withdraw();
        QTRY_COMPARE_WITH_TIMEOUT(daemon.Shown(), 0, 15000);
        QCOMPARE(daemon.History(), QStringList{QStringLiteral("C | 3")});

        {
            QVERIFY(daemon.Stop());
            TContinueAtEnd goOn{daemon};
            n->Show(QStringLiteral("D"), QStringLiteral("4"));
            n->Withdraw();
            QVERIFY(!n->Wanted());
        }
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 3, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(daemon.History().size(), 2, 15000);
        QCOMPARE(daemon.History().front(), QStringLiteral("D | 4"));
        QCOMPARE(daemon.Shown(), 0);
        QCOMPARE(n->Id(), 0u);
    }

    // A click on another program's notification does not ask for the window; a notification
    // the user dismissed is not updated but made anew; a click on ours asks for the window.
    // (The daemon can only ever invoke the one action ours offers, "default".)
    void clickAndDismiss() {
        TNotificationDaemon daemon;
        QVERIFY(daemon.Start());
        auto n = Notifier(daemon);
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        QSignalSpy show(n.get(), &TDesktopNotifier::ShowRequested);
        QVERIFY(daemon.NotifyAsAnotherProgram(QStringLiteral("Mail")) != 0);
        QTRY_COMPARE(daemon.Shown(), 1);
        QVERIFY(daemon.ClickTop());
        // A round trip to the daemon after the click: its signal, sent before, has come by now.
        n->Show(Title, Body);
        QVERIFY(answered.wait(15000));
        const quint32 id = n->Id();
        QVERIFY(id != 0);
        QCOMPARE(show.count(), 0);

        QVERIFY(daemon.DismissAll());
        QTRY_COMPARE(n->Id(), 0u);
        n->Show(QStringLiteral("Hag через 2 мин"), QStringLiteral("Лес: 13:01:00"));
        QVERIFY(answered.wait(15000));
        QVERIFY(n->Id() != 0 && n->Id() != id);
        QTRY_COMPARE(daemon.Shown(), 1);
        QCOMPARE(show.count(), 0);
        QVERIFY(daemon.ClickTop());
        QVERIFY(show.wait(15000));
        QCOMPARE(show.count(), 1);
    }

    // A request the service holds back counts as lost at the notifier's time limit: then the
    // request queued behind it goes out, as a new notification. (A service that never answers
    // is a recording one: a real daemon stopped would answer once let go on.) What is checked
    // is the order and the number of the requests, not how long the limit took.
    void lostAtTimeLimit() {
        TPrivateBus bus;
        QVERIFY(bus.Start());
        TRecordingService service(bus.Address);
        QVERIFY(service.RegisterOnBus());
        service.Hang = true;
        auto n = std::make_unique<TDesktopNotifier>(nullptr, bus.Address);
        n->SetTimeoutMs(300);
        for (int i = 0; i < 50; ++i) n->Show(Title, Body);
        n->Withdraw();
        n->Show(QStringLiteral("C"), Body);
        // Capabilities and the first Notify time out; then the queued Show goes out.
        QTRY_COMPARE_WITH_TIMEOUT(service.Count("Notify"), 2, 60000);
        QCOMPARE(service.Members(),
                 (QStringList{QStringLiteral("GetCapabilities"), QStringLiteral("Notify"),
                              QStringLiteral("Notify")}));
        const QList<QDBusMessage> notifies{service.Calls[1], service.Calls[2]};
        QCOMPARE(notifies[0].arguments().value(3).toString(), Title);
        QCOMPARE(notifies[1].arguments().value(1).toUInt(), 0u);  // a new one
        QCOMPARE(notifies[1].arguments().value(3).toString(), QStringLiteral("C"));
        QCOMPARE(n->Id(), 0u);
        QVERIFY(n->Wanted());
    }

    // No service on the bus, no bus, a bus that went away under a running daemon: every call
    // returns, no notification is known, and the notifier keeps track of what the caller
    // wants.
    void withoutService_data() {
        QTest::addColumn<QString>("where");  // "private", "none" or "lost"
        // Requests answered (with an error) in the end: with no service, the question for its
        // capabilities, the first Notify and the one queued behind it.
        QTest::addColumn<int>("answers");
        QTest::newRow("no service") << QStringLiteral("private") << 3;
        QTest::newRow("no bus") << QStringLiteral("none") << 0;
        QTest::newRow("lost bus") << QStringLiteral("lost") << 1;
    }
    void withoutService() {
        QFETCH(QString, where);
        QFETCH(int, answers);
        TPrivateBus bus;
        TNotificationDaemon daemon;
        QString address = QStringLiteral("unix:path=/nonexistent/bus");
        if (where == QLatin1String("private")) {
            QVERIFY(bus.Start());
            address = bus.Address;
        } else if (where == QLatin1String("lost")) {
            QVERIFY(daemon.Start());
            address = daemon.Bus.Address;
        }
        auto n = std::make_unique<TDesktopNotifier>(nullptr, address);
        QSignalSpy answered(n.get(), &TDesktopNotifier::Answered);
        if (where == QLatin1String("lost")) {
            QVERIFY(answered.wait(15000));  // the daemon said what it takes, then the bus goes
            daemon.Bus.Stop();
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
