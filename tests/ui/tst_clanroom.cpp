// Two windows in one clan room on a real Mosquitto started by the test: what one player does
// to a timer (OK, a late kill, stop, undo) shows on the other's board, with
// the note of who did it; a window opened later gets the board; a boss the other board has
// not got is passed by; each board counts with its own periods; leaving keeps the timers.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ClanDialog.h"
#include "ClanRoom.h"
#include "ClanStatus.h"
#include "ElidedLabel.h"
#include "MosquittoBroker.h"
#include "OwnTimers.h"
#include "RoomWindow.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// How long a change may take to reach the other window on a loaded machine (the wait ends as
// soon as it has; its speed is the benchmarks' business).
constexpr int Within = 10000;
constexpr int ConnectWait = 10000;

// Лес: Орк (600 s), Волк (60 s), Орк again (900 s); Горы: Дракон (3600 s).
const QByteArray Board = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="0"/>
  <sound on="0"/>
  <tabs>
    <page caption="Лес">
      <boss name="Орк" x="0" y="0" deltatime="600"/>
      <boss name="Волк" x="0" y="0" deltatime="60"/>
      <boss name="Орк" x="0" y="0" deltatime="900"/>
    </page>
    <page caption="Горы">
      <boss name="Дракон" x="0" y="0" deltatime="3600"/>
    </page>
  </tabs>
</settings>
)";

// The same bosses without the wolf, and the dragon with a period of its own.
const QByteArray OtherBoard = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="0"/>
  <sound on="0"/>
  <tabs>
    <page caption="Лес">
      <boss name="Орк" x="0" y="0" deltatime="600"/>
      <boss name="Орк" x="0" y="0" deltatime="900"/>
    </page>
    <page caption="Горы">
      <boss name="Дракон" x="0" y="0" deltatime="7200"/>
    </page>
  </tabs>
</settings>
)";

}  // namespace

class TestClanRoom : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void twoWindowsSeeEachOther();
    void laterWindowGetsTheBoard();
    void leavingKeepsTheTimers();
    void editedListGetsTheRoomsKills();
    void joinDialog();
    void statusWords_data();
    void statusWords();
    void closedWhileTheBrokerWasDown();
    void undoPassesOverAClanmatesKill();
    void clockHoursOff();
    void clocksAreSpokenOfFromTwoMinutes_data();
    void clocksAreSpokenOfFromTwoMinutes();
    void actionsWaitForTheirOwnRoom();
    void longStatusEndsInAnEllipsis();

private:
    std::unique_ptr<TMosquittoBroker> FBroker;
};

void TestClanRoom::initTestCase() {
    FBroker = std::make_unique<TMosquittoBroker>();
    QVERIFY(FBroker->Start(PlainConfig()));
}

void TestClanRoom::twoWindowsSeeEachOther() {
    Member anna(Board);
    Member boris(OtherBoard);
    anna.join(FBroker->Port(), QStringLiteral("Анна"));
    boris.join(FBroker->Port(), QStringLiteral("Борис"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris.room->Client()->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->OnlinePlayers().size(), 2, ConnectWait);
    QVERIFY(anna.room->lblRoom->isVisibleTo(&anna.form()));
    QVERIFY(anna.room->lblRoom->text().contains(QStringLiteral("raid")));
    QVERIFY(anna.room->lblRoom->toolTip().contains(QStringLiteral("Борис")));

    // Anna presses OK on the orc.
    QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
    QVERIFY(anna.kill("Лес", "Орк") > 0);
    QTRY_VERIFY_WITH_TIMEOUT(Same(boris.kill("Лес", "Орк"), anna.kill("Лес", "Орк")), Within);
    const std::int32_t borisOrc = boris.form().BossResps.Find(TBossKey{"Лес", "Орк", 0});
    QVERIFY(boris.form().pc->RowToolTip(borisOrc).contains(QStringLiteral("Анна")));

    // A late kill of the second orc (the one with the same name, matched by its ordinal).
    anna.rowMenu(2, "actKilled5");
    QTRY_VERIFY_WITH_TIMEOUT(Same(boris.kill("Лес", "Орк", 1), anna.kill("Лес", "Орк", 1)), Within);
    QVERIFY(boris.kill("Лес", "Орк", 1) < boris.kill("Лес", "Орк", 0));

    // The wolf: Boris has none, so he passes it by.
    QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok1")), Qt::LeftButton);

    // Boris kills the dragon: same kill moment, his own period.
    QTest::mouseClick(boris.form().findChild<QPushButton*>(QStringLiteral("ok2")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Same(anna.kill("Горы", "Дракон"), boris.kill("Горы", "Дракон")),
                             Within);
    const std::int32_t annaDragon = anna.form().BossResps.Find(TBossKey{"Горы", "Дракон", 0});
    const std::int32_t borisDragon = boris.form().BossResps.Find(TBossKey{"Горы", "Дракон", 0});
    QVERIFY(Same(anna.form().BossResps[annaDragon].FirstTime - anna.kill("Горы", "Дракон"),
                 3600.0 / SecondsPerDay));
    QVERIFY(Same(boris.form().BossResps[borisDragon].FirstTime - boris.kill("Горы", "Дракон"),
                 7200.0 / SecondsPerDay));

    // Anna stops the orc; then undoes the stop: the kill comes back on both boards.
    const TDateTime orcKill = anna.kill("Лес", "Орк");
    anna.rowMenu(0, "actStop");
    QCOMPARE(anna.kill("Лес", "Орк"), 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(boris.kill("Лес", "Орк"), 0.0, Within);
    anna.form().actUndo->trigger();
    QVERIFY(Same(anna.kill("Лес", "Орк"), orcKill));
    QTRY_VERIFY_WITH_TIMEOUT(Same(boris.kill("Лес", "Орк"), orcKill), Within);

    QCOMPARE(anna.room->Client()->RejectedCount(), 0);
    QCOMPARE(boris.room->Client()->RejectedCount(), 0);
}

void TestClanRoom::laterWindowGetsTheBoard() {
    const QString room = QStringLiteral("later");
    TDateTime orc = 0;
    {
        Member anna(Board);
        anna.join(FBroker->Port(), QStringLiteral("Анна"), room);
        QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
        QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok0")),
                          Qt::LeftButton);
        orc = anna.kill("Лес", "Орк");
        QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->PendingCount(), 0, Within);
    }
    Member chris(OtherBoard);
    chris.join(FBroker->Port(), QStringLiteral("Крис"), room);
    QTRY_VERIFY_WITH_TIMEOUT(Same(chris.kill("Лес", "Орк"), orc), ConnectWait);
}

// A boss added to the list while in the room gets the kill the room already knows of it; the
// rows the room had noted keep their notes under their new numbers, and leaving clears them.
void TestClanRoom::editedListGetsTheRoomsKills() {
    const QString room = QStringLiteral("edit");
    Member anna(Board);
    Member boris(OtherBoard);
    anna.join(FBroker->Port(), QStringLiteral("Анна"), room);
    boris.join(FBroker->Port(), QStringLiteral("Борис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris.room->Client()->State(), TClanState::Connected, ConnectWait);
    // The wolf, which Boris has not got, and the second orc, which he has as his row 1.
    QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok1")), Qt::LeftButton);
    QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok2")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Same(boris.kill("Лес", "Орк", 1), anna.kill("Лес", "Орк", 1)), Within);
    QTRY_COMPARE_WITH_TIMEOUT(boris.room->Client()->Board().Winners().size(), std::size_t(2),
                              Within);
    QCOMPARE(boris.kill("Лес", "Волк"), -1.0);

    // Boris adds the wolf: his second orc becomes row 2.
    boris.window.WriteSettings(Board);
    boris.form().ReloadSettings();
    const std::int32_t wolf = boris.form().BossResps.Find(TBossKey{"Лес", "Волк", 0});
    const std::int32_t orc = boris.form().BossResps.Find(TBossKey{"Лес", "Орк", 1});
    QCOMPARE(wolf, 1);
    QCOMPARE(orc, 2);
    QVERIFY(Same(boris.kill("Лес", "Волк"), anna.kill("Лес", "Волк")));
    QVERIFY(boris.form().pc->RowToolTip(wolf).contains(QStringLiteral("Анна")));
    QVERIFY(Same(boris.kill("Лес", "Орк", 1), anna.kill("Лес", "Орк", 1)));
    QVERIFY(boris.form().pc->RowToolTip(orc).contains(QStringLiteral("Анна")));

    boris.room->actLeaveRoom->trigger();
    for (std::int32_t i = 0; i < boris.form().BossResps.Count(); ++i)
        QVERIFY2(boris.form().pc->KillNote(i).isEmpty(), qPrintable(QString::number(i)));
}

void TestClanRoom::leavingKeepsTheTimers() {
    Member anna(Board);
    anna.join(FBroker->Port(), QStringLiteral("Анна"), QStringLiteral("leave"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    QVERIFY(anna.room->actLeaveRoom->isEnabled());
    QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
    const TDateTime orc = anna.kill("Лес", "Орк");
    anna.room->actLeaveRoom->trigger();
    QVERIFY(anna.room->Client() == nullptr);
    QVERIFY(!anna.room->actLeaveRoom->isEnabled());
    QVERIFY(!anna.room->lblRoom->isVisibleTo(&anna.form()));
    QCOMPARE(anna.kill("Лес", "Орк"), orc);
    QVERIFY(!anna.form().pc->RowToolTip(0).contains(QStringLiteral("Анна")));
    // Remembered without the password, as not in a room.
    const QJsonObject clan = anna.form().State().Value(QStringLiteral("clan")).toObject();
    QCOMPARE(clan.value(QStringLiteral("room")).toString(), QStringLiteral("leave"));
    QCOMPARE(clan.value(QStringLiteral("joined")).toBool(), false);
    QVERIFY(!clan.contains(QStringLiteral("password")));
}

void TestClanRoom::joinDialog() {
    Member anna(Board);
    QVERIFY(anna.form().WindowMenu->actions().contains(anna.room->actJoinRoom));
    QVERIFY(anna.form().WindowMenu->actions().contains(anna.room->actLeaveRoom));
    anna.room->actJoinRoom->trigger();
    TClanDialog* dialog = anna.room->Dialog();
    QVERIFY(dialog);
    // A bad address is said in the dialog, which stays open.
    dialog->edBroker->setText(QStringLiteral("http://127.0.0.1"));
    dialog->edRoom->setText(QStringLiteral("dialog"));
    dialog->edPlayer->setText(QStringLiteral("Анна"));
    dialog->accept();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->lblError->text().contains(QStringLiteral("mqtt://")));
    QVERIFY(anna.room->Client() == nullptr);
    // A password about to go out without TLS is warned of.
    QVERIFY(!dialog->lblPlainWarning->isVisibleTo(dialog));
    dialog->edBroker->setText(QStringLiteral("mqtt://127.0.0.1:%1").arg(FBroker->Port()));
    dialog->edPassword->setText(QStringLiteral("secret"));
    QVERIFY(dialog->lblPlainWarning->isVisibleTo(dialog));
    dialog->edBroker->setText(QStringLiteral("mqtts://127.0.0.1:%1").arg(FBroker->Port()));
    QVERIFY(!dialog->lblPlainWarning->isVisibleTo(dialog));
    dialog->edPassword->clear();
    dialog->edBroker->setText(QStringLiteral("mqtt://127.0.0.1:%1").arg(FBroker->Port()));
    QVERIFY(!dialog->lblPlainWarning->isVisibleTo(dialog));
    // OK tests the connection first, then joins.
    dialog->accept();
    QTRY_VERIFY_WITH_TIMEOUT(anna.room->Client() != nullptr, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    const QJsonObject clan = anna.form().State().Value(QStringLiteral("clan")).toObject();
    QCOMPARE(clan.value(QStringLiteral("joined")).toBool(), true);
    QCOMPARE(clan.value(QStringLiteral("player")).toString(), QStringLiteral("Анна"));

    // The next start goes back into the room by itself (no user: no password to ask for).
    anna.room.reset();
    anna.room = std::make_unique<TClanRoom>(anna.window.Form->State(), anna.window.Form.get());
    anna.window.Form->AttachRoom(anna.room.get());
    QVERIFY(anna.room->Client() != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
}

// What the client reports, as the player reads it in the bottom panel.
void TestClanRoom::statusWords_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    const int offline = int(TClanState::Offline), connecting = int(TClanState::Connecting);
    QTest::newRow("in the room") << int(TClanState::Connected) << int(TClanReason::None)
                                 << QString() << 0 << QStringLiteral("в комнате «Рейд»");
    QTest::newRow("first try") << connecting << int(TClanReason::None) << QString() << 0
                               << QStringLiteral("подключение…");
    QTest::newRow("trying again after a wrong password")
        << connecting << int(TClanReason::BrokerRefused) << QString() << 5
        << QStringLiteral("подключение… (в прошлый раз: брокер не принял пользователя или пароль)");
    QTest::newRow("kept out of the room")
        << offline << int(TClanReason::RoomRefused) << QStringLiteral("Рейд") << 0
        << QStringLiteral("не в сети: брокер не пускает в комнату «Рейд»");
    QTest::newRow("certificate") << offline << int(TClanReason::TlsFailed) << QString() << 0
                                 << QStringLiteral("не в сети: ошибка TLS: проверка сертификата");
    QTest::newRow("no such host") << offline << int(TClanReason::HostNotFound)
                                  << QStringLiteral("clan.example") << 0
                                  << QStringLiteral(
                                         "не в сети: адрес брокера clan.example не найден");
    QTest::newRow("refused, other code")
        << offline << int(TClanReason::BrokerRefused) << QString() << 135
        << QStringLiteral("не в сети: брокер отказал (код 135)");
    QTest::newRow("left") << offline << int(TClanReason::Left) << QString() << 0
                          << QStringLiteral("не в сети: вне комнаты");
}

void TestClanRoom::statusWords() {
    QFETCH(int, state);
    QFETCH(int, reason);
    QFETCH(QString, detail);
    QFETCH(int, code);
    QFETCH(QString, expected);
    QCOMPARE(ClanStatusText(TClanState(state), TClanProblem{TClanReason(reason), detail, code},
                            QStringLiteral("Рейд")),
             expected);
}

// Anna presses OK while the broker is down and closes the program; Boris's older kill is what
// the room holds. At the next start her kill stands on her board, goes out, and Boris takes it.
void TestClanRoom::closedWhileTheBrokerWasDown() {
    const QString room = QStringLiteral("offline-close");
    TMosquittoBroker broker;
    QVERIFY(broker.Start(PlainConfig()));
    Member boris(Board);
    boris.join(broker.Port(), QStringLiteral("Борис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(boris.room->Client()->State(), TClanState::Connected, ConnectWait);
    boris.rowMenu(0, "actKilled30");
    QTRY_COMPARE_WITH_TIMEOUT(boris.room->Client()->PendingCount(), 0, ConnectWait);

    Member anna(Board);
    anna.join(broker.Port(), QStringLiteral("Анна"), room);
    QTRY_VERIFY_WITH_TIMEOUT(Same(anna.kill("Лес", "Орк"), boris.kill("Лес", "Орк")), ConnectWait);
    broker.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(anna.room->Client()->State() != TClanState::Connected, ConnectWait);
    QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
    const TDateTime annaKill = anna.kill("Лес", "Орк");
    QVERIFY(annaKill > boris.kill("Лес", "Орк"));
    QCOMPARE(anna.room->Client()->PendingCount(), 1);
    // Closed: the room first, then the window, as the program does.
    anna.room.reset();
    anna.window.Close();

    QVERIFY(broker.Restart());
    anna.window.Open();
    anna.room = std::make_unique<TClanRoom>(anna.window.Form->State(), anna.window.Form.get());
    anna.window.Form->AttachRoom(anna.room.get());
    QVERIFY(anna.room->Client() != nullptr);
    // Her kill is on her board at once (timers were not remembered: it comes from the room's
    // queue), and the room's older record does not take it back.
    QVERIFY(Same(anna.kill("Лес", "Орк"), annaKill));
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->PendingCount(), 0, ConnectWait);
    QVERIFY(Same(anna.kill("Лес", "Орк"), annaKill));
    QTRY_VERIFY_WITH_TIMEOUT(Same(boris.kill("Лес", "Орк"), annaKill), ConnectWait);
    const QJsonObject clan = anna.form().State().Value(QStringLiteral("clan")).toObject();
    QVERIFY(!clan.contains(QStringLiteral("pending")));
}

// Anna presses OK on the orc by mistake; Boris really kills it two minutes later. Anna's undo
// must not stop the orc for the whole room: it passes her change by, and says so.
void TestClanRoom::undoPassesOverAClanmatesKill() {
    const QString room = QStringLiteral("undo");
    Member anna(Board);
    Member boris(Board);
    anna.join(FBroker->Port(), QStringLiteral("Анна"), room);
    boris.join(FBroker->Port(), QStringLiteral("Борис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris.room->Client()->State(), TClanState::Connected, ConnectWait);
    QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Same(boris.kill("Лес", "Орк"), anna.kill("Лес", "Орк")), ConnectWait);

    boris.window.Now += 120.0 / SecondsPerDay;
    QTest::mouseClick(boris.form().findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
    const TDateTime borisKill = boris.kill("Лес", "Орк");
    QTRY_VERIFY_WITH_TIMEOUT(Same(anna.kill("Лес", "Орк"), borisKill), ConnectWait);

    QSignalSpy changed(&anna.form(), &TForm1::TimerChangedByUser);
    anna.form().actUndo->trigger();
    QVERIFY(Same(anna.kill("Лес", "Орк"), borisKill));
    QCOMPARE(changed.count(), 0);
    // Anna kills the dragon after that: once Boris has it, anything her undo had sent about
    // the orc would have come before it.
    QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok3")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Same(boris.kill("Горы", "Дракон"), anna.kill("Горы", "Дракон")),
                             ConnectWait);
    QVERIFY(Same(boris.kill("Лес", "Орк"), borisKill));
    QVERIFY(Same(anna.kill("Лес", "Орк"), borisKill));
}

// Boris's clock is three hours ahead. With Anna and Chris on the right time his board runs on
// theirs and he is told so; they see his name in the status tooltip; kills land at the same
// moment on every board. Undo after that is his as always: nobody else touched the boss.
void TestClanRoom::clockHoursOff() {
    const QString room = QStringLiteral("clocks");
    const std::int64_t threeHours = 3 * 3600 * 1000;
    Member anna(Board);
    Member chris(Board);
    Member boris(Board);
    boris.window.Now += 3.0 / 24;
    TClanOptions ahead;
    ahead.NowMs = [threeHours] { return QDateTime::currentMSecsSinceEpoch() + threeHours; };
    boris.join(FBroker->Port(), QStringLiteral("Борис"), room, ahead);
    QTRY_COMPARE_WITH_TIMEOUT(boris.room->Client()->State(), TClanState::Connected, ConnectWait);
    // Alone, his kill is his clock's.
    QTest::mouseClick(boris.form().findChild<QPushButton*>(QStringLiteral("ok1")), Qt::LeftButton);
    QVERIFY(Same(boris.kill("Лес", "Волк"), boris.window.Now));

    // Anna comes: two clocks 3 hours apart, neither moves, and each is told.
    anna.join(FBroker->Port(), QStringLiteral("Анна"), room);
    QTRY_VERIFY2_WITH_TIMEOUT(anna.room->lblRoom->text().endsWith(
                                  QStringLiteral(" · часы расходятся с Борис на +3 ч 0 мин")),
                              qPrintable(anna.room->lblRoom->text()), ConnectWait);
    QTRY_VERIFY2_WITH_TIMEOUT(boris.room->lblRoom->text().endsWith(
                                  QStringLiteral(" · часы расходятся с Анна на −3 ч 0 мин")),
                              qPrintable(boris.room->lblRoom->text()), ConnectWait);
    QCOMPARE(boris.room->Client()->CorrectionMs(), 0);
    QCOMPARE(anna.room->Client()->CorrectionMs(), 0);

    // Chris makes a majority of right clocks.
    chris.join(FBroker->Port(), QStringLiteral("Крис"), room);
    QTRY_VERIFY_WITH_TIMEOUT(boris.room->Client()->Clock().Skews().size() == 2, ConnectWait);
    QTRY_VERIFY_WITH_TIMEOUT(std::llabs(boris.room->Client()->CorrectionMs() + threeHours) < 5000,
                             ConnectWait);
    QTRY_VERIFY2_WITH_TIMEOUT(boris.room->lblRoom->text().contains(QStringLiteral("+3 ч")),
                              qPrintable(boris.room->lblRoom->text()), ConnectWait);
    // His board's clock is the room's now; the kill he made stays where it was.
    QVERIFY(std::llabs(MsFromDays(boris.form().BossResps.Now()) -
                       MsFromDays(boris.window.Now - 3.0 / 24)) < 5000);
    QVERIFY(Same(boris.kill("Лес", "Волк"), boris.window.Now));
    QTRY_VERIFY_WITH_TIMEOUT(anna.room->lblRoom->toolTip().contains(QStringLiteral("Часы Борис")),
                             ConnectWait);
    // Anna is in the majority once she has heard Chris's clock: nothing to say of clocks.
    QTRY_VERIFY2_WITH_TIMEOUT(!anna.room->lblRoom->text().contains(QStringLiteral("часы")),
                              qPrintable(anna.room->lblRoom->text()), ConnectWait);
    QCOMPARE(anna.room->Client()->CorrectionMs(), 0);

    // Boris kills the orc, Anna the dragon: the same moments on all three boards.
    QTest::mouseClick(boris.form().findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
    QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok3")), Qt::LeftButton);
    QVERIFY(std::llabs(MsFromDays(boris.kill("Лес", "Орк")) - MsFromDays(anna.window.Now)) < 5000);
    QTRY_VERIFY_WITH_TIMEOUT(Same(anna.kill("Лес", "Орк"), boris.kill("Лес", "Орк")), ConnectWait);
    QTRY_VERIFY_WITH_TIMEOUT(Same(boris.kill("Горы", "Дракон"), anna.kill("Горы", "Дракон")),
                             ConnectWait);
    QTRY_VERIFY_WITH_TIMEOUT(Same(chris.kill("Лес", "Орк"), anna.kill("Лес", "Орк")), ConnectWait);

    // His undo takes back his own orc and then his wolf, with no word of clanmates.
    QSignalSpy overtaken(boris.form().OwnTimers, &TOwnTimers::Overtaken);
    boris.form().actUndo->trigger();
    boris.form().actUndo->trigger();
    QCOMPARE(overtaken.count(), 0);
    QCOMPARE(boris.kill("Лес", "Волк"), TDateTime(0));
    QTRY_COMPARE_WITH_TIMEOUT(anna.kill("Лес", "Волк"), TDateTime(0), ConnectWait);
}

void TestClanRoom::clocksAreSpokenOfFromTwoMinutes_data() {
    QTest::addColumn<int>("offSeconds");
    QTest::addColumn<QString>("said");  // the end of Anna's status line
    QTest::newRow("1 min 50 s: not a word") << 110 << QStringLiteral("«two-min»");
    QTest::newRow("2 min 10 s") << 130
                                << QStringLiteral("«two-min» · часы расходятся с Борис на +2 мин");
    QTest::newRow("2 min 10 s behind")
        << -130 << QStringLiteral("«two-min» · часы расходятся с Борис на −2 мин");
}

// Two members, Boris's clock off by a little or by two minutes and more: the status line
// speaks of it from two minutes on.
void TestClanRoom::clocksAreSpokenOfFromTwoMinutes() {
    QFETCH(int, offSeconds);
    QFETCH(QString, said);
    const QString room = QStringLiteral("two-min");
    Member anna(Board);
    Member boris(Board);
    anna.join(FBroker->Port(), QStringLiteral("Анна"), room);
    TClanOptions off;
    off.NowMs = [offSeconds] {
        return QDateTime::currentMSecsSinceEpoch() + std::int64_t(offSeconds) * 1000;
    };
    boris.join(FBroker->Port(), QStringLiteral("Борис"), room, off);
    QTRY_VERIFY_WITH_TIMEOUT(anna.room->Client()->Clock().Skews().size() == 1, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    QVERIFY2(anna.room->lblRoom->text().endsWith(said), qPrintable(anna.room->lblRoom->text()));
}

// Anna presses OK in room A while its broker is down, then goes to room B. Her kill waits for
// room A, and goes out when she is back there.
void TestClanRoom::actionsWaitForTheirOwnRoom() {
    TMosquittoBroker brokerA;
    QVERIFY(brokerA.Start(PlainConfig()));
    Member anna(Board);
    anna.join(brokerA.Port(), QStringLiteral("Анна"), QStringLiteral("A"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    brokerA.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(anna.room->Client()->State() != TClanState::Connected, ConnectWait);
    QTest::mouseClick(anna.form().findChild<QPushButton*>(QStringLiteral("ok3")), Qt::LeftButton);
    const TDateTime kill = anna.kill("Горы", "Дракон");
    QCOMPARE(anna.room->Client()->PendingCount(), 1);

    anna.join(FBroker->Port(), QStringLiteral("Анна"), QStringLiteral("B"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    QCOMPARE(anna.room->Client()->PendingCount(), 0);
    const QJsonObject clan = anna.form().State().Value(QStringLiteral("clan")).toObject();
    QCOMPARE(clan.value(QStringLiteral("elsewhere")).toArray().size(), 1);

    // Back to room A, its address written another way (the same broker): the kill goes out.
    QVERIFY(brokerA.Restart());
    TClanOptions back;
    back.Broker = QStringLiteral(" mqtt://127.0.0.1:%1/").arg(brokerA.Port());
    back.Room = QStringLiteral("A");
    back.Player = QStringLiteral("Анна");
    anna.room->Join(back);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->PendingCount(), 0, ConnectWait);
    Member boris(Board);
    boris.join(brokerA.Port(), QStringLiteral("Борис"), QStringLiteral("A"));
    QTRY_VERIFY_WITH_TIMEOUT(Same(boris.kill("Горы", "Дракон"), kill), ConnectWait);
    QVERIFY(!anna.form()
                 .State()
                 .Value(QStringLiteral("clan"))
                 .toObject()
                 .contains(QStringLiteral("elsewhere")));
}

// A room's name of 40 letters in a window of the usual width: the status ends in "…" at the edge
// instead of being cut, and its tooltip holds it whole.
void TestClanRoom::longStatusEndsInAnEllipsis() {
    Member anna(Board);
    const QString room = QString(40, QChar(u'Ж'));
    anna.join(FBroker->Port(), QStringLiteral("Анна"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, ConnectWait);
    anna.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&anna.form()));
    auto* label = qobject_cast<TElidedLabel*>(anna.room->lblRoom.data());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("в комнате «%1»").arg(room));
    QVERIFY(label->ShownText().endsWith(QChar(0x2026)));
    QVERIFY(label->ShownText().startsWith(QStringLiteral("в комнате «ЖЖ")));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->ShownText()) <= label->width());
    QVERIFY(label->toolTip().startsWith(label->text()));
    // Wide enough, it is shown whole.
    anna.form().resize(800, anna.form().height());
    QTRY_COMPARE(label->ShownText(), label->text());
}

QTEST_MAIN(TestClanRoom)
#include "tst_clanroom.moc"
