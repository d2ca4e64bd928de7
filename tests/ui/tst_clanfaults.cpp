// A clan room when things go wrong, on a real Mosquitto started by the test: a member's
// program killed outright shows offline to the others (the broker's last will), and a broker
// frozen in mid-session (SIGSTOP) stops neither the board's clock nor the user's OK, whose
// action reaches the other member once the broker runs again (SIGCONT).
#include <sys/types.h>

#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "ClanClient.h"
#include "ClanRoom.h"
#include "MosquittoBroker.h"
#include "PrivateBus.h"
#include "RealProgram.h"
#include "WindowFiles.h"
#include "WindowFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

constexpr int ConnectWait = 30000;
// The broker notices a member gone at the latest 1.5 keep-alives (20 s) after its last word.
constexpr int LastWillWait = 60000;

const QByteArray Board = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="0"/>
  <sound on="0"/>
  <tabs>
    <page caption="Лес">
      <boss name="Орк" x="0" y="0" deltatime="600"/>
      <boss name="Волк" x="0" y="0" deltatime="60"/>
    </page>
  </tabs>
</settings>
)";

// A window on the real clock with its own 100 ms tick running, in a room.
struct TMember {
    TWindowFixture Window;
    std::unique_ptr<TClanRoom> Room;

    TMember() {
        Window.CopyAssets();
        Window.WriteSettings(Board);
        TForm1Options options;
        PutFilesBeside(options, Window.Path("bosstimer"));
        options.ShowError = [this](const QString& e) { Window.Errors << e; };
        Window.Form = std::make_unique<TForm1>(std::move(options));
        Room = std::make_unique<TClanRoom>(Window.Form->State(), Window.Form.get());
        Window.Form->AttachRoom(Room.get());
    }
    TForm1& Form() { return *Window.Form; }
    auto& Client() { return *Room->Client(); }
    void Join(int port, const QString& player, int keepAliveSeconds) {
        TClanOptions options;
        options.Broker = QStringLiteral("mqtt://127.0.0.1:%1").arg(port);
        options.Room = QStringLiteral("frozen");
        options.Player = player;
        options.KeepAliveSeconds = keepAliveSeconds;
        Room->Join(options);
    }
    TDateTime Kill(const char* name) {
        const std::int32_t i = Form().BossResps.Find(TBossKey{"Лес", name, 0});
        return i < 0 ? -1 : Form().BossResps[i].KillTime;
    }
};

// Lets a stopped process run again when the test ends, however it ends.
struct TContinueAtEnd {
    qint64 Pid;
    ~TContinueAtEnd() {
        if (Pid > 0) ::kill(static_cast<pid_t>(Pid), SIGCONT);
    }
};

}  // namespace

class TestClanFaults : public QObject {
    Q_OBJECT
private slots:
    void killedMemberShowsOffline();
    void frozenBrokerBoardKeepsTicking();
};

// The real program goes back into the room its state file names (no user name: no password
// to ask for); a member in the test sees it online, then offline once it is killed.
void TestClanFaults::killedMemberShowsOffline() {
    TMosquittoBroker broker;
    QVERIFY(broker.Start(PlainConfig()));
    TPrivateBus bus;
    QVERIFY(bus.Start());
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(WriteFile(settings, Board));
    const QByteArray clan =
        QStringLiteral(R"({"broker":"mqtt://127.0.0.1:%1","room":"will",)"
                       R"("player":"Анна","user":"","caFile":"","joined":true})")
            .arg(broker.Port())
            .toUtf8();
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("bosstimer.state")),
                      R"({"version":1,"clan":)" + clan + "}"));

    TClanOptions options;
    options.Broker = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.Port());
    options.Room = QStringLiteral("will");
    options.Player = QStringLiteral("Борис");
    TClanClient boris(options);
    boris.Start();
    QTRY_COMPARE_WITH_TIMEOUT(boris.State(), TClanState::Connected, ConnectWait);

    TRealProgram anna;
    QVERIFY(anna.Start(QStringLiteral(BOSSTIMER_EXE), {QStringLiteral("--settings"), settings},
                       bus.Address));
    QTRY_VERIFY_WITH_TIMEOUT(boris.OnlinePlayers().contains(QStringLiteral("Анна")), ConnectWait);
    QVERIFY(boris.OnlinePlayers().contains(QStringLiteral("Борис")));

    QVERIFY(::kill(static_cast<pid_t>(anna.Pid()), SIGKILL) == 0);
    QVERIFY(anna.Process().waitForFinished(10000));
    QCOMPARE(anna.Process().exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY_WITH_TIMEOUT(!boris.OnlinePlayers().contains(QStringLiteral("Анна")), LastWillWait);
    QCOMPARE(boris.OnlinePlayers(), QStringList{QStringLiteral("Борис")});
}

// Anna's and Boris's windows in a room; the broker stops dead. Anna's board keeps showing the
// time while her connection times out and while every try to come back hangs unanswered; her
// OK counts at once; once the broker runs again, Boris's board gets her kill.
void TestClanFaults::frozenBrokerBoardKeepsTicking() {
    TMosquittoBroker broker;
    QVERIFY(broker.Start(PlainConfig()));
    TMember anna;
    TMember boris;
    // A short keep-alive, so that the frozen broker costs the connection soon.
    anna.Join(broker.Port(), QStringLiteral("Анна"), 5);
    boris.Join(broker.Port(), QStringLiteral("Борис"), 5);
    QTRY_COMPARE_WITH_TIMEOUT(anna.Client().State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris.Client().State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(anna.Client().OnlinePlayers().size(), 2, ConnectWait);
    QVERIFY(anna.Form().Timer1->isActive());

    QSignalSpy clock(anna.Form().eCurrentTime, &QLineEdit::textChanged);
    QVERIFY(::kill(static_cast<pid_t>(broker.Pid()), SIGSTOP) == 0);
    TContinueAtEnd continueBroker{broker.Pid()};

    // The connection is lost to the silent broker; the clock went on meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(anna.Client().State() != TClanState::Connected, ConnectWait);
    QVERIFY(clock.count() > 0);

    // OK on the orc: on the board at once, waiting for the room. The kill is the moment of the
    // click, and the orc appears its 600 s later, read on this machine's clock.
    const qint64 beforeMs = QDateTime::currentMSecsSinceEpoch();
    QTest::mouseClick(anna.Form().findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
    const qint64 afterMs = QDateTime::currentMSecsSinceEpoch();
    const TDateTime kill = anna.Kill("Орк");
    const auto killMs = std::llround((kill - UnixEpochDays) * 86400000.0);
    QVERIFY2(
        killMs >= beforeMs - 1 && killMs <= afterMs + 1,
        qPrintable(QStringLiteral("kill %1, click %2–%3").arg(killMs).arg(beforeMs).arg(afterMs)));
    const auto pending = anna.Client().Pending();
    QCOMPARE(pending.size(), std::size_t(1));
    const auto& [key, sent] = pending.front();
    const QString appears = QDateTime::fromMSecsSinceEpoch(killMs + 600 * 1000)
                                .toLocalTime()
                                .toString(QStringLiteral("HH:mm:ss"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.Form().Edit1->text(), appears, ConnectWait);
    // The clock keeps going while the broker stays frozen (three new seconds shown).
    const qsizetype shown = clock.count();
    QTRY_VERIFY_WITH_TIMEOUT(clock.count() >= shown + 3, ConnectWait);
    QCOMPARE(boris.Kill("Орк"), 0.0);

    QVERIFY(::kill(static_cast<pid_t>(broker.Pid()), SIGCONT) == 0);
    // Both come back (each after its growing pause) and Boris's board gets Anna's record.
    auto received = [&boris, key = key] {
        const TClanEvent* winner = boris.Client().Board().Winner(key);
        return winner ? *winner : TClanEvent{};
    };
    QTRY_COMPARE_WITH_TIMEOUT(received().Author, QStringLiteral("Анна"), 2 * ConnectWait);
    QCOMPARE(received().Action, TClanAction::Kill);
    QCOMPARE(received().KillMs, sent.KillMs);
    QCOMPARE(received().ActionMs, sent.ActionMs);
    QVERIFY(boris.Kill("Орк") > 0);
    QVERIFY(boris.Form().pc->RowToolTip(0).contains(QStringLiteral("Анна")));
    QTRY_COMPARE_WITH_TIMEOUT(anna.Client().PendingCount(), 0, ConnectWait);
}

QTEST_MAIN(TestClanFaults)
#include "tst_clanfaults.moc"
