// A recorded kill stays where it was recorded, on every board, against real Mosquitto brokers:
// whoever joins or leaves with whatever clock, a clock that lies, a record dated at the end of
// the protocol's range, a broker killed before it saved, a record this version cannot read,
// a member who floods the room with records of its own, and one user on two machines.
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "ClanMember.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

const TClanKey Orc{"Поле", "Орк", 0};
constexpr std::int64_t Minute = 60000;
constexpr std::int64_t Hour = 60 * Minute;

// The moment a member's board shows for a boss's kill; 0 when it shows none.
std::int64_t ShownKill(const TClanClient& member, const TClanKey& key) {
    const TClanEvent* winner = member.Board().Winner(key);
    return winner && winner->Action == TClanAction::Kill ? winner->KillMs : 0;
}

// True once the member has heard the clocks of exactly these others.
bool Heard(const TClanClient& member, const QStringList& others) {
    QStringList heard;
    for (const auto& [author, skew] : member.Clock().Skews()) heard << author;
    return heard == others;
}

// The mosquitto.conf lines of the shipped clan configuration that bound what a broker queues
// and when it saves, for a plain test broker.
QString ShippedLimits() {
    QFile file(QStringLiteral(BOSSTIMER_DOCS_DIR "/mosquitto/bosstimer-clan.conf"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
        if (line.startsWith(QLatin1StringView("max_")) ||
            line.startsWith(QLatin1StringView("autosave")))
            lines << line;
    return lines.join(u'\n') + u'\n';
}

}  // namespace

class TestClanKeeps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killStaysWhereItWasRecorded();
    void lyingClockMovesNobody();
    void recordAtTheEndOfTimeFreezesNothing();
    void recordAheadWaitsForItsTime();
    void brokerKilledBeforeItSavedLosesNothing();
    void unreadableRecordIsNoRecordForAll_data();
    void unreadableRecordIsNoRecordForAll();
    void floodOfOneMemberKeepsNobodyOut_data();
    void floodOfOneMemberKeepsNobodyOut();
    void oneUserOnTwoMachines();
    void clockBefore2000();

private:
    TMemberSetup Setup(const QString& room, const QString& player, std::int64_t clockOffMs = 0) {
        TMemberSetup setup;
        setup.Broker = PlainUrl(*FPlain);
        setup.Room = room;
        setup.Player = player;
        if (clockOffMs != 0) setup.Options.NowMs = ClockOff(clockOffMs);
        return setup;
    }

    std::unique_ptr<TMosquittoBroker> FPlain;
};

void TestClanKeeps::initTestCase() {
    if (FindTool(QStringLiteral("mosquitto")).isEmpty())
        QFAIL("mosquitto is not installed (scripts/install-deps installs it)");
    FPlain = std::make_unique<TMosquittoBroker>();
    QVERIFY(FPlain->Start(PlainConfig()));
}

void TestClanKeeps::killStaysWhereItWasRecorded() {
    // Anna's clock is right; she records a kill alone. Chris, whose machine keeps local time in
    // its hardware clock (3 hours ahead), joins and leaves; Boris, right, joins.
    const QString room = QStringLiteral("fixed");
    auto anna = StartMember(Setup(room, QStringLiteral("Анна")));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, RoomWait);
    const std::int64_t kill = WallMs() - 5000;
    anna->Record(Orc, TClanAction::Kill, kill);
    QCOMPARE(ShownKill(*anna, Orc), kill);

    auto chris = StartMember(Setup(room, QStringLiteral("Крис"), 3 * Hour));
    QTRY_VERIFY_WITH_TIMEOUT(Heard(*anna, {QStringLiteral("Крис")}), RoomWait);
    QTRY_VERIFY_WITH_TIMEOUT(Heard(*chris, {QStringLiteral("Анна")}), RoomWait);
    QTRY_COMPARE_WITH_TIMEOUT(ShownKill(*chris, Orc), kill, RoomWait);
    // Two clocks 3 hours apart: nobody knows which is right, nobody moves, and each is told.
    QCOMPARE(ShownKill(*anna, Orc), kill);
    QCOMPARE(anna->CorrectionMs(), 0);
    QCOMPARE(chris->CorrectionMs(), 0);
    QVERIFY(std::llabs(anna->Clock().Skews().at(QStringLiteral("Крис")) - 3 * Hour) < 5000);
    QVERIFY(std::llabs(chris->Clock().Skews().at(QStringLiteral("Анна")) + 3 * Hour) < 5000);

    // Boris makes a majority of right clocks: Chris's board runs on their time from now on;
    // the kill stays where it was on all three.
    auto boris = StartMember(Setup(room, QStringLiteral("Борис")));
    QTRY_VERIFY_WITH_TIMEOUT(Heard(*chris, {QStringLiteral("Анна"), QStringLiteral("Борис")}),
                             RoomWait);
    QTRY_VERIFY_WITH_TIMEOUT(std::llabs(chris->CorrectionMs() + 3 * Hour) < 5000, RoomWait);
    QTRY_COMPARE_WITH_TIMEOUT(ShownKill(*boris, Orc), kill, RoomWait);
    for (const TClanClient* member : {anna.get(), boris.get(), chris.get()}) {
        QCOMPARE(ShownKill(*member, Orc), kill);
        QVERIFY(std::llabs(member->BoardNowMs() - WallMs()) < 5000);
    }

    // Chris's kill lands at the true moment on every board.
    const std::int64_t chrisKill = WallMs() + 3 * Hour - 2000;
    const TClanEvent made = chris->Record(Orc, TClanAction::Kill, chris->BoardNowMs() - 2000);
    QVERIFY(std::llabs(made.KillMs - (chrisKill - 3 * Hour)) < 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ShownKill(*anna, Orc), made.KillMs, RoomWait);
    QTRY_COMPARE_WITH_TIMEOUT(ShownKill(*boris, Orc), made.KillMs, RoomWait);

    // Chris leaves, a second member 3 hours ahead comes and goes: the two right clocks still
    // show the same kill, and nobody moved.
    chris.reset();
    QTRY_VERIFY_WITH_TIMEOUT(Heard(*anna, {QStringLiteral("Борис")}), RoomWait);
    auto dave = StartMember(Setup(room, QStringLiteral("Дейв"), 3 * Hour));
    QTRY_VERIFY_WITH_TIMEOUT(Heard(*anna, {QStringLiteral("Борис"), QStringLiteral("Дейв")}),
                             RoomWait);
    dave.reset();
    QTRY_VERIFY_WITH_TIMEOUT(Heard(*anna, {QStringLiteral("Борис")}), RoomWait);
    QTRY_VERIFY_WITH_TIMEOUT(Heard(*boris, {QStringLiteral("Анна")}), RoomWait);
    for (const TClanClient* member : {anna.get(), boris.get()}) {
        QCOMPARE(ShownKill(*member, Orc), made.KillMs);
        QCOMPARE(member->CorrectionMs(), 0);
    }
}

void TestClanKeeps::lyingClockMovesNobody() {
    // An online flag whose clock says 2099, from the only other member of a room, and then
    // from one of three.
    const QString room = QStringLiteral("liar");
    auto anna = StartMember(Setup(room, QStringLiteral("Анна")));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, RoomWait);
    const QString liar = QStringLiteral("Лжец");
    const QByteArray lie = "{\"v\":2,\"online\":true,\"clock\":4070908800000}";
    QVERIFY(RawPublish(FPlain->Port(), PlayerTopic(room, liar), lie));
    QTRY_VERIFY_WITH_TIMEOUT(Heard(*anna, {liar}), RoomWait);
    TClanEvent made = anna->Record(Orc, TClanAction::Kill, WallMs());
    QVERIFY2(std::llabs(made.ActionMs - WallMs()) < 5000,
             qPrintable(QString::number(made.ActionMs)));
    QCOMPARE(anna->CorrectionMs(), 0);

    auto boris = StartMember(Setup(room, QStringLiteral("Борис")));
    QTRY_VERIFY_WITH_TIMEOUT(Heard(*boris, {QStringLiteral("Анна")}), RoomWait);
    QVERIFY(RawPublish(FPlain->Port(), PlayerTopic(room, liar), lie));
    QTRY_VERIFY_WITH_TIMEOUT(Heard(*boris, {QStringLiteral("Анна"), liar}), RoomWait);
    made = boris->Record(Orc, TClanAction::Kill, WallMs());
    QVERIFY(std::llabs(made.ActionMs - WallMs()) < 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ShownKill(*anna, Orc), made.KillMs, RoomWait);
    QCOMPARE(anna->CorrectionMs(), 0);
    QCOMPARE(boris->CorrectionMs(), 0);
}

void TestClanKeeps::recordAtTheEndOfTimeFreezesNothing() {
    // A record dated at the protocol's last moment, then Anna kills the boss: her action goes
    // out and wins on every board, the record is set aside and counted.
    const QString room = QStringLiteral("end-of-time");
    auto anna = StartMember(Setup(room, QStringLiteral("Анна")));
    auto boris = StartMember(Setup(room, QStringLiteral("Борис")));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, RoomWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, RoomWait);
    const QByteArray last = QByteArray::number(MaxMomentMs);
    QVERIFY(RawPublish(FPlain->Port(), BossTopic(room, Orc, QStringLiteral("Будущий")),
                       "{\"v\":2,\"action\":\"kill\",\"kill\":" + last + ",\"at\":" + last +
                           ",\"clock\":" + last + "}"));
    QTRY_COMPARE_WITH_TIMEOUT(anna->RejectedCount(), 1, RoomWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->RejectedCount(), 1, RoomWait);
    const TClanEvent made = anna->Record(Orc, TClanAction::Kill, WallMs() - 1000);
    QVERIFY(std::llabs(made.ActionMs - WallMs()) < 5000);
    QTRY_COMPARE_WITH_TIMEOUT(anna->PendingCount(), 0, RoomWait);
    QTRY_VERIFY_WITH_TIMEOUT(boris->Board().Winner(Orc) && *boris->Board().Winner(Orc) == made,
                             RoomWait);
    auto chris = StartMember(Setup(room, QStringLiteral("Крис")));
    QTRY_VERIFY_WITH_TIMEOUT(SameBoards({anna.get(), boris.get(), chris.get()}, 1), RoomWait);
    QCOMPARE(chris->RejectedCount(), 1);
}

void TestClanKeeps::recordAheadWaitsForItsTime() {
    // A record dated 90 s ahead of Anna's clock waits on her board until her clock is within a
    // minute of it; a member whose clock is there already takes it at once.
    const QString room = QStringLiteral("ahead");
    std::int64_t annaOff = 0;
    TMemberSetup setup = Setup(room, QStringLiteral("Анна"));
    setup.Options.NowMs = [&annaOff] { return WallMs() + annaOff; };
    auto anna = StartMember(setup);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, RoomWait);
    const std::int64_t at = WallMs() + 90000;
    const TClanEvent ahead{TClanAction::Kill, at - 5000, at, QStringLiteral("Рано"), at};
    QVERIFY(RawPublish(FPlain->Port(), BossTopic(room, Orc, ahead.Author), EncodeEvent(ahead)));
    QTRY_COMPARE_WITH_TIMEOUT(anna->RejectedCount(), 1, RoomWait);
    QVERIFY(anna->Board().Winner(Orc) == nullptr);
    auto later = StartMember(Setup(room, QStringLiteral("Борис"), 40000));
    QTRY_VERIFY_WITH_TIMEOUT(later->Board().Winner(Orc) != nullptr, RoomWait);
    QCOMPARE(later->RejectedCount(), 0);

    annaOff = 40000;
    anna->ReleaseDue();
    QVERIFY(anna->Board().Winner(Orc) != nullptr);
    QCOMPARE(*anna->Board().Winner(Orc), ahead);
    QCOMPARE(*anna->Board().Winner(Orc), *later->Board().Winner(Orc));
}

void TestClanKeeps::brokerKilledBeforeItSavedLosesNothing() {
    // The broker saves every half hour by default; killed and started again, it has lost the
    // kill. Anna, its author, puts it back; a member who joins afterwards shows it.
    TMosquittoBroker broker;
    QVERIFY(broker.Start(PlainConfig()));
    TMemberSetup setup = Setup(QStringLiteral("crash"), QStringLiteral("Анна"));
    setup.Broker = PlainUrl(broker);
    auto anna = StartMember(setup);
    setup.Player = QStringLiteral("Борис");
    auto boris = StartMember(setup);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, RoomWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, RoomWait);
    const TClanEvent made = anna->Record(Orc, TClanAction::Kill, WallMs() - 1000);
    QTRY_COMPARE_WITH_TIMEOUT(anna->PendingCount(), 0, RoomWait);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoards({anna.get(), boris.get()}, 1), RoomWait);

    broker.Crash();
    QTRY_VERIFY_WITH_TIMEOUT(anna->State() != TClanState::Connected, RoomWait);
    QVERIFY(broker.Restart());
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, RoomWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, RoomWait);
    setup.Player = QStringLiteral("Крис");
    auto chris = StartMember(setup);
    QTRY_VERIFY_WITH_TIMEOUT(chris->Board().Winner(Orc) != nullptr, RoomWait);
    QCOMPARE(chris->Board().Winner(Orc)->KillMs, made.KillMs);
    QCOMPARE(chris->Board().Winner(Orc)->ActionMs, made.ActionMs);
    QCOMPARE(chris->Board().Winner(Orc)->Author, QStringLiteral("Анна"));
    QTRY_VERIFY_WITH_TIMEOUT(SameBoards({anna.get(), boris.get(), chris.get()}, 1), RoomWait);
}

void TestClanKeeps::unreadableRecordIsNoRecordForAll_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("a newer version") << QByteArray(
        "{\"v\":3,\"action\":\"kill\",\"kill\":1,\"at\":2,\"clock\":3,\"why\":\"x\"}");
    QTest::newRow("junk") << QByteArray("\x01\x02 not a record");
    QTest::newRow("too large") << QByteArray(5000, ' ');
}

void TestClanKeeps::unreadableRecordIsNoRecordForAll() {
    // Boris's record of the orc is the board's; then his topic holds a record this version
    // cannot read. Anna, online all along, and Chris, who joins after, show the same board.
    QFETCH(QByteArray, payload);
    const QString room =
        QStringLiteral("unreadable-") + QString::number(QTest::currentDataTag()[0]);
    auto anna = StartMember(Setup(room, QStringLiteral("Анна")));
    auto boris = StartMember(Setup(room, QStringLiteral("Борис")));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, RoomWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, RoomWait);
    const TClanKey troll{"Поле", "Тролль", 0};
    anna->Record(troll, TClanAction::Kill, WallMs() - 2000);
    boris->Record(Orc, TClanAction::Kill, WallMs() - 1000);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoards({anna.get(), boris.get()}, 2), RoomWait);
    boris.reset();

    QVERIFY(RawPublish(FPlain->Port(), BossTopic(room, Orc, QStringLiteral("Борис")), payload));
    QTRY_COMPARE_WITH_TIMEOUT(anna->RejectedCount(), 1, RoomWait);
    auto chris = StartMember(Setup(room, QStringLiteral("Крис")));
    QTRY_COMPARE_WITH_TIMEOUT(chris->RejectedCount(), 1, RoomWait);
    QTRY_VERIFY2_WITH_TIMEOUT(SameBoards({anna.get(), chris.get()}, 1),
                              qPrintable(BoardsText({anna.get(), chris.get()})), RoomWait);
    QVERIFY(anna->Board().Winner(Orc) == nullptr);
}

void TestClanKeeps::floodOfOneMemberKeepsNobodyOut_data() {
    QTest::addColumn<bool>("shipped");
    QTest::newRow("Mosquitto's own limits") << false;
    QTest::newRow("the shipped limits") << true;
}

void TestClanKeeps::floodOfOneMemberKeepsNobodyOut() {
    // One member left 1,100 records of its own in the room, more than any board can hold.
    // Anna's real record is among them. A member who joins gets in, holds Anna's record
    // under the shipped limits, and holds at most what a board can of the flood.
    QFETCH(bool, shipped);
    TMosquittoBroker broker;
    QVERIFY(broker.Start(PlainConfig() + (shipped ? ShippedLimits() : QString())));
    const QString room = QStringLiteral("flood");
    TMemberSetup setup = Setup(room, QStringLiteral("Анна"));
    setup.Broker = PlainUrl(broker);
    auto anna = StartMember(setup);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, RoomWait);
    const TClanEvent made = anna->Record(Orc, TClanAction::Kill, WallMs() - 1000);
    QTRY_COMPARE_WITH_TIMEOUT(anna->PendingCount(), 0, RoomWait);
    anna.reset();

    std::vector<std::pair<QByteArray, QByteArray>> flood;
    const std::int64_t at = WallMs() - Hour;
    const QByteArray record = EncodeEvent(TClanEvent{TClanAction::Stop, 0, at, {}, at});
    for (int i = 0; i < 1100; ++i)
        flood.emplace_back(
            BossTopic(
                room,
                TClanKey{"Флуд",
                         QStringLiteral("Босс %1").arg(i, 4, 10, QLatin1Char('0')).toStdString(),
                         0},
                QStringLiteral("Флуд")),
            record);
    QVERIFY(RawPublishMany(broker.Port(), flood));

    setup.Player = QStringLiteral("Крис");
    auto chris = StartMember(setup);
    QTRY_COMPARE_WITH_TIMEOUT(chris->State(), TClanState::Connected, RoomWait);
    const auto flooded = [&chris] {
        std::size_t count = 0;
        for (const auto& [key, records] : chris->Board().Records())
            count += records.count(QStringLiteral("Флуд"));
        return count;
    };
    if (!shipped) {
        QVERIFY(flooded() <= MaxBoardBosses);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(chris->Board().Winner(Orc) != nullptr, RoomWait);
    QCOMPARE(*chris->Board().Winner(Orc), made);
    QTRY_COMPARE_WITH_TIMEOUT(chris->RejectedCount(), 100, RoomWait);
    QCOMPARE(flooded(), MaxBoardBosses);
    // The ones kept are the first by key: the same whatever order the broker sent them in.
    QVERIFY(chris->Board().Record(TClanKey{"Флуд", "Босс 0999", 0}, QStringLiteral("Флуд")));
    QVERIFY(!chris->Board().Record(TClanKey{"Флуд", "Босс 1000", 0}, QStringLiteral("Флуд")));
}

void TestClanKeeps::oneUserOnTwoMachines() {
    // Anna plays on two machines under one name. The broker gets an older record of hers last
    // (from her other machine, which had not heard of the newer one yet): the newer one is put
    // back, and a member who joins shows it. Her other machine leaving does not take her out.
    const QString room = QStringLiteral("two-machines");
    auto anna = StartMember(Setup(room, QStringLiteral("Анна")));
    auto boris = StartMember(Setup(room, QStringLiteral("Борис")));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, RoomWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, RoomWait);
    const TClanEvent made = anna->Record(Orc, TClanAction::Kill, WallMs() - 1000);
    QTRY_COMPARE_WITH_TIMEOUT(anna->PendingCount(), 0, RoomWait);
    const std::int64_t before = made.ActionMs - Minute;
    QVERIFY(RawPublish(FPlain->Port(), BossTopic(room, Orc, QStringLiteral("Анна")),
                       EncodeEvent(TClanEvent{TClanAction::Stop, 0, before, {}, before})));
    auto chris = StartMember(Setup(room, QStringLiteral("Крис")));
    QTRY_COMPARE_WITH_TIMEOUT(chris->State(), TClanState::Connected, RoomWait);
    QTRY_VERIFY2_WITH_TIMEOUT(
        chris->Board().Winner(Orc) && chris->Board().Winner(Orc)->KillMs == made.KillMs,
        qPrintable(BoardText(*chris)), RoomWait);

    auto annaElsewhere = StartMember(Setup(room, QStringLiteral("Анна")));
    QTRY_COMPARE_WITH_TIMEOUT(annaElsewhere->State(), TClanState::Connected, RoomWait);
    annaElsewhere.reset();
    const QStringList all{QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("Крис")};
    QTRY_COMPARE_WITH_TIMEOUT(boris->OnlinePlayers(), all, RoomWait);
    QTRY_COMPARE_WITH_TIMEOUT(chris->OnlinePlayers(), all, RoomWait);
}

void TestClanKeeps::clockBefore2000() {
    // A machine whose clock lost its battery: it gets into the room, says why its actions
    // cannot go out, and once two right clocks are there it runs on theirs and they do.
    const QString room = QStringLiteral("flat-battery");
    const std::int64_t off = 915148800000 - WallMs();  // 1999-01-01
    auto anna = StartMember(Setup(room, QStringLiteral("Анна"), off));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, RoomWait);
    anna->Record(Orc, TClanAction::Kill, anna->BoardNowMs());
    QVERIFY(anna->Unsent());
    auto boris = StartMember(Setup(room, QStringLiteral("Борис")));
    auto chris = StartMember(Setup(room, QStringLiteral("Крис")));
    QTRY_VERIFY_WITH_TIMEOUT(std::llabs(anna->BoardNowMs() - WallMs()) < 5000, RoomWait);
    const TClanEvent made = anna->Record(Orc, TClanAction::Kill, anna->BoardNowMs() - 1000);
    QVERIFY(!anna->Unsent());
    QTRY_VERIFY_WITH_TIMEOUT(boris->Board().Winner(Orc) && *boris->Board().Winner(Orc) == made,
                             RoomWait);
}

QTEST_GUILESS_MAIN(TestClanKeeps)
#include "tst_clankeeps.moc"
