// The room protocol: topic levels that survive any caption, the strict message parser, and
// the merge rule that makes every member converge.
#include <QTest>
#include <algorithm>
#include <random>

#include "ClanProtocol.h"

using namespace bosstimer;

namespace {

constexpr std::int64_t Now = 1765800000000;  // 2025-12-15 12:00 UTC

TClanEvent Kill(std::int64_t killMs, std::int64_t atMs, const QString& by) {
    return {TClanAction::Kill, killMs, atMs, by, atMs};
}

TClanEvent Stop(std::int64_t atMs, const QString& by) {
    return {TClanAction::Stop, 0, atMs, by, atMs};
}

}  // namespace

class TestClanProtocol : public QObject {
    Q_OBJECT
private slots:
    void wireFormat_data();
    void wireFormat();
    void keyTopicRoundTrip_data();
    void keyTopicRoundTrip();
    void foreignTopicsRefused_data();
    void foreignTopicsRefused();
    void playerTopic();
    void eventRoundTrip();
    void malformedEvents_data();
    void malformedEvents();
    void presence_data();
    void presence();
    void mergeConvergesWhateverTheOrder();
    void mergeTiesAndEchoes();
    void clearedRecords();
    void roomClock_data();
    void roomClock();
    void roomClockDelayedMessage();
    void dayCountMilliseconds();
};

// The bytes on the wire, as README documents them: a change here breaks every member of an
// older version in the room.
void TestClanProtocol::wireFormat_data() {
    QTest::addColumn<QByteArray>("made");
    QTest::addColumn<QByteArray>("expected");
    const QString raid = QStringLiteral("Рейд");
    QTest::newRow("record topic")
        << BossTopic(raid, TClanKey{"Forest", "Orc Chieftain", 0}, QStringLiteral("anna"))
        << QByteArray("bosstimer/%D0%A0%D0%B5%D0%B9%D0%B4/bosses/Forest.Orc%20Chieftain.0/anna");
    QTest::newRow("record topic, dotted names")
        << BossTopic(QStringLiteral("raid"), TClanKey{"a.b", "c/d", 3}, QStringLiteral("Анна"))
        << QByteArray("bosstimer/raid/bosses/a%2Eb.c%2Fd.3/%D0%90%D0%BD%D0%BD%D0%B0");
    QTest::newRow("records filter")
        << BossesFilter(raid) << QByteArray("bosstimer/%D0%A0%D0%B5%D0%B9%D0%B4/bosses/+/+");
    QTest::newRow("online flag topic")
        << PlayerTopic(QStringLiteral("raid"), QStringLiteral("boris"))
        << QByteArray("bosstimer/raid/players/boris");
    QTest::newRow("online flags filter")
        << PlayersFilter(QStringLiteral("raid")) << QByteArray("bosstimer/raid/players/+");
    QTest::newRow("kill")
        << EncodeEvent(TClanEvent{TClanAction::Kill, 1765799000000, 1765800000000,
                                  QStringLiteral("anna"), 1765800000120})
        << QByteArray(
               R"({"action":"kill","at":1765800000000,"clock":1765800000120,"kill":1765799000000,"v":2})");
    QTest::newRow("stop")
        << EncodeEvent(TClanEvent{TClanAction::Stop, 0, 1765800000000, QStringLiteral("anna"),
                                  1765799999000})
        << QByteArray(R"({"action":"stop","at":1765800000000,"clock":1765799999000,"v":2})");
    QTest::newRow("online") << EncodePresence(TClanPresence{true, 1765800000000})
                            << QByteArray(R"({"clock":1765800000000,"online":true,"v":2})");
    QTest::newRow("last will") << EncodePresence(TClanPresence{false, 0})
                               << QByteArray(R"({"online":false,"v":2})");
}

void TestClanProtocol::wireFormat() {
    QFETCH(QByteArray, made);
    QFETCH(QByteArray, expected);
    QCOMPARE(made, expected);
}

void TestClanProtocol::keyTopicRoundTrip_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("ordinal");
    QTest::newRow("plain") << QStringLiteral("Field") << QStringLiteral("Orc") << 0;
    QTest::newRow("cyrillic") << QStringLiteral("Поле") << QStringLiteral("Король орков") << 2;
    QTest::newRow("wildcards and separators")
        << QStringLiteral("a/b+c#d") << QStringLiteral("x.y.z%20") << 7;
    QTest::newRow("empty page") << QString() << QStringLiteral("Boss") << 0;
    QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral(".") << 1;
    QTest::newRow("nul and controls")
        << QString::fromUtf8("a\0b\n\t", 5) << QStringLiteral("%00") << 2147483647;
    QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x90\x89") << QStringLiteral("~") << 3;
}

void TestClanProtocol::keyTopicRoundTrip() {
    QFETCH(QString, page);
    QFETCH(QString, name);
    QFETCH(int, ordinal);
    const QString room = QStringLiteral("Клан/1");
    TClanKey key{page.toStdString(), name.toStdString(), ordinal};
    const QString author = QStringLiteral("Анна К.");
    QByteArray topic = BossTopic(room, key, author);
    // One level for the room, one for the key and one for the author, whatever they hold.
    QCOMPARE(topic.count('/'), 4);
    QVERIFY(!topic.contains('+') && !topic.contains('#') && !topic.contains('\0'));
    QVERIFY(topic.startsWith("bosstimer/"));
    QVERIFY(topic.contains("/bosses/"));
    auto back = ParseBossTopic(room, topic);
    QVERIFY(back.has_value());
    QVERIFY(back->Key == key);
    QCOMPARE(back->Author, author);
    // The same record always gives the same topic: its author overwrites it in place.
    QCOMPARE(BossTopic(room, TClanKey{key}, author), topic);
}

void TestClanProtocol::foreignTopicsRefused_data() {
    QTest::addColumn<QByteArray>("topic");
    QTest::newRow("other room") << QByteArray("bosstimer/other/bosses/a.b.0/u");
    QTest::newRow("players topic") << QByteArray("bosstimer/room/players/a.b.0");
    QTest::newRow("no author") << QByteArray("bosstimer/room/bosses/a.b.0");
    QTest::newRow("empty author") << QByteArray("bosstimer/room/bosses/a.b.0/");
    QTest::newRow("deeper level") << QByteArray("bosstimer/room/bosses/a.b.0/u/x");
    QTest::newRow("author no plain name") << QByteArray("bosstimer/room/bosses/a.b.0/a%0Ab");
    QTest::newRow("two parts") << QByteArray("bosstimer/room/bosses/a.0/u");
    QTest::newRow("four parts") << QByteArray("bosstimer/room/bosses/a.b.c.0/u");
    QTest::newRow("ordinal leading zero") << QByteArray("bosstimer/room/bosses/a.b.01/u");
    QTest::newRow("ordinal negative") << QByteArray("bosstimer/room/bosses/a.b.-1/u");
    QTest::newRow("ordinal too big") << QByteArray("bosstimer/room/bosses/a.b.2147483648/u");
    QTest::newRow("ordinal empty") << QByteArray("bosstimer/room/bosses/a.b./u");
    QTest::newRow("lower-case hex") << QByteArray("bosstimer/room/bosses/%d0%9f.b.0/u");
    QTest::newRow("needless escape") << QByteArray("bosstimer/room/bosses/%41.b.0/u");
    QTest::newRow("cut escape") << QByteArray("bosstimer/room/bosses/a%4.b.0/u");
    QTest::newRow("raw space") << QByteArray("bosstimer/room/bosses/a b.b.0/u");
    QTest::newRow("raw utf-8") << QByteArray("bosstimer/room/bosses/\xD0\x9F.b.0/u");
}

void TestClanProtocol::foreignTopicsRefused() {
    QFETCH(QByteArray, topic);
    QVERIFY(!ParseBossTopic(QStringLiteral("room"), topic).has_value());
}

void TestClanProtocol::playerTopic() {
    const QString room = QStringLiteral("room");
    QByteArray topic = PlayerTopic(room, QStringLiteral("Вася Пупкин"));
    QCOMPARE(topic.count('/'), 3);
    QCOMPARE(ParsePlayerTopic(room, topic), std::optional<QString>(QStringLiteral("Вася Пупкин")));
    QVERIFY(PlayersFilter(room).endsWith("/players/+"));
    QVERIFY(BossesFilter(room).endsWith("/bosses/+/+"));
    // A name that is no plain name is no player, even correctly encoded.
    QVERIFY(!ParsePlayerTopic(room, PlayerTopic(room, QStringLiteral("a\nb"))).has_value());
    QVERIFY(!ParsePlayerTopic(room, PlayerTopic(room, QString())).has_value());
    QVERIFY(!ParsePlayerTopic(room, "bosstimer/room/players/%FF").has_value());
}

void TestClanProtocol::eventRoundTrip() {
    // Whatever the receiver's clock says: a record dated hours or years ahead is taken too.
    for (const TClanEvent& event :
         {Kill(Now - 3600000, Now, QString()), Stop(Now, QString()),
          Kill(MinMomentMs, MinMomentMs, QString()), Kill(Now + MaxKillLeadMs, Now, QString()),
          Kill(Now - 90LL * 24 * 3600000, Now, QString()), Stop(MaxMomentMs, QString())}) {
        QByteArray payload = EncodeEvent(event);
        QVERIFY(payload.size() < 200);
        auto parsed = ParseEvent(payload);
        QVERIFY2(std::holds_alternative<TClanEvent>(parsed), payload.constData());
        QVERIFY(std::get<TClanEvent>(parsed) == event);
    }
    // The payload names no author: one member cannot speak for another by writing a name.
    QVERIFY(!EncodeEvent(Kill(Now, Now, QStringLiteral("anna"))).contains("anna"));
}

void TestClanProtocol::malformedEvents_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("why");
    const int tooLarge = int(TClanReject::TooLarge), notJson = int(TClanReject::NotJson),
              schema = int(TClanReject::BadSchema), version = int(TClanReject::UnknownVersion),
              time = int(TClanReject::BadTime);
    const QByteArray at = QByteArray::number(Now);
    const QByteArray kill = QByteArray::number(Now - 1000);
    const QByteArray clock = ",\"clock\":" + at;
    auto event = [&](const QByteArray& body) { return "{\"v\":2," + body + "}"; };
    const QByteArray stop = "\"action\":\"stop\",\"at\":" + at + clock;

    QTest::newRow("empty") << QByteArray() << notJson;
    QTest::newRow("garbage") << QByteArray("\xFF\xFE\x00", 3) << notJson;
    QTest::newRow("truncated") << event(stop).chopped(1) << notJson;
    QTest::newRow("trailing garbage") << event(stop) + "x" << notJson;
    QTest::newRow("over 4 KiB") << event(stop + ",\"pad\":\"" + QByteArray(4096, 'p') + "\"")
                                << tooLarge;
    QTest::newRow("array") << QByteArray("[1,2]") << schema;
    QTest::newRow("no version") << "{" + stop + "}" << schema;
    QTest::newRow("version as text") << "{\"v\":\"2\"," + stop + "}" << schema;
    QTest::newRow("older version") << "{\"v\":1," + stop + ",\"by\":\"a\"}" << version;
    QTest::newRow("future version") << "{\"v\":3," + stop + "}" << version;
    QTest::newRow("unknown action") << event("\"action\":\"spawn\",\"at\":" + at + clock) << schema;
    QTest::newRow("kill without moment")
        << event("\"action\":\"kill\",\"at\":" + at + clock) << schema;
    QTest::newRow("stop with moment") << event(stop + ",\"kill\":" + kill) << schema;
    QTest::newRow("no clock") << event("\"action\":\"stop\",\"at\":" + at) << schema;
    QTest::newRow("an author in the payload") << event(stop + ",\"by\":\"boris\"") << schema;
    QTest::newRow("extra key") << event(stop + ",\"admin\":true") << schema;
    QTest::newRow("moment as text")
        << event("\"action\":\"kill\",\"kill\":\"" + kill + "\",\"at\":" + at + clock) << schema;
    QTest::newRow("clock as text")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"clock\":\"" + at + "\"") << schema;
    QTest::newRow("fractional ms")
        << event("\"action\":\"kill\",\"kill\":" + kill + ".5,\"at\":" + at + clock) << time;
    QTest::newRow("before 2000") << event("\"action\":\"stop\",\"at\":1000" + clock) << time;
    QTest::newRow("negative") << event("\"action\":\"stop\",\"at\":-1" + clock) << time;
    QTest::newRow("huge") << event("\"action\":\"stop\",\"at\":1e300" + clock) << time;
    QTest::newRow("clock before 2000")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"clock\":5") << time;
    QTest::newRow("kill long after action")
        << event("\"action\":\"kill\",\"kill\":" + QByteArray::number(Now + MaxKillLeadMs + 1) +
                 ",\"at\":" + at + clock)
        << time;
}

void TestClanProtocol::malformedEvents() {
    QFETCH(QByteArray, payload);
    QFETCH(int, why);
    auto parsed = ParseEvent(payload);
    QVERIFY2(std::holds_alternative<TClanReject>(parsed), payload.left(200).constData());
    QCOMPARE(int(std::get<TClanReject>(parsed)), why);
}

void TestClanProtocol::presence_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("expected");  // 1 online, 0 offline, -1 refused
    QTest::addColumn<qint64>("clock");
    QTest::newRow("online") << EncodePresence({true, Now}) << 1 << qint64(Now);
    QTest::newRow("offline") << EncodePresence({false, Now}) << 0 << qint64(Now);
    QTest::newRow("last will, no clock") << EncodePresence({false, 0}) << 0 << qint64(0);
    QTest::newRow("flag as number") << QByteArray("{\"v\":2,\"online\":1}") << -1 << qint64(0);
    QTest::newRow("extra key") << QByteArray("{\"v\":2,\"online\":true,\"x\":1}") << -1
                               << qint64(0);
    QTest::newRow("clock out of range")
        << QByteArray("{\"v\":2,\"online\":true,\"clock\":1}") << -1 << qint64(0);
    QTest::newRow("older version") << QByteArray("{\"v\":1,\"online\":true}") << -1 << qint64(0);
    QTest::newRow("cleared retained message") << QByteArray() << -1 << qint64(0);
}

void TestClanProtocol::presence() {
    QFETCH(QByteArray, payload);
    QFETCH(int, expected);
    QFETCH(qint64, clock);
    auto parsed = ParsePresence(payload);
    if (expected < 0) {
        QVERIFY(std::holds_alternative<TClanReject>(parsed));
    } else {
        QVERIFY(std::holds_alternative<TClanPresence>(parsed));
        QCOMPARE(std::get<TClanPresence>(parsed).Online, expected == 1);
        QCOMPARE(std::get<TClanPresence>(parsed).ClockMs, clock);
    }
}

void TestClanProtocol::mergeConvergesWhateverTheOrder() {
    // Records for three keys from three authors, with equal moments among them, and an
    // author's older record coming after its newer one.
    const TClanKey a{"P", "A", 0}, b{"P", "B", 0}, c{"Q", "A", 1};
    std::vector<std::pair<TClanKey, TClanEvent>> events = {
        {a, Kill(Now - 5000, Now, QStringLiteral("anna"))},
        {a, Kill(Now - 9000, Now, QStringLiteral("boris"))},  // same moment: boris wins
        {a, Stop(Now - 1, QStringLiteral("zoe"))},
        {b, Stop(Now + 10, QStringLiteral("anna"))},
        {b, Kill(Now, Now + 5, QStringLiteral("zoe"))},
        {c, Kill(Now - 100, Now + 1, QStringLiteral("anna"))},
        {c, Kill(Now - 200, Now - 50, QStringLiteral("anna"))},  // anna's own older record
    };
    std::mt19937 random(12);
    std::map<TClanKey, TClanEvent> first;
    for (int round = 0; round < 200; ++round) {
        std::shuffle(events.begin(), events.end(), random);
        TClanBoard board;
        for (const auto& [key, event] : events) board.Put(key, event);
        if (round == 0) {
            first = board.Winners();
            QCOMPARE(first.at(a).Author, QStringLiteral("boris"));
            QCOMPARE(first.at(b).Action, TClanAction::Stop);
            QCOMPARE(first.at(c).KillMs, Now - 100);
        } else {
            QVERIFY(board.Winners() == first);
        }
    }
}

void TestClanProtocol::mergeTiesAndEchoes() {
    TClanBoard board;
    const TClanKey key{"P", "A", 0};
    TClanEvent mine = Kill(Now - 1000, Now, QStringLiteral("me"));
    QVERIFY(board.Put(key, mine));
    // Hearing one's own record back changes nothing.
    QVERIFY(!board.Put(key, mine));
    // An older action loses even when it arrives later, yet its record is kept.
    QVERIFY(!board.Put(key, Stop(Now - 1, QStringLiteral("zz"))));
    QVERIFY(board.Record(key, QStringLiteral("zz")) != nullptr);
    QVERIFY(board.Put(key, Stop(Now + 1, QStringLiteral("aa"))));
    QCOMPARE(board.Winner(key)->Action, TClanAction::Stop);
    QVERIFY(board.Winner(TClanKey{"P", "A", 1}) == nullptr);
    QVERIFY(!Supersedes(mine, mine));
}

void TestClanProtocol::clearedRecords() {
    TClanBoard board;
    const TClanKey key{"P", "A", 0};
    board.Put(key, Kill(Now - 1000, Now, QStringLiteral("anna")));
    board.Put(key, Kill(Now - 500, Now + 10, QStringLiteral("boris")));
    // A beaten record cleared by its author: the board stays.
    QVERIFY(!board.Erase(key, QStringLiteral("anna")));
    QCOMPARE(board.Winner(key)->Author, QStringLiteral("boris"));
    QVERIFY(!board.Erase(key, QStringLiteral("nobody")));
    // The winner cleared: the next best stands, or the key is gone.
    board.Put(key, Stop(Now + 1, QStringLiteral("chris")));
    QVERIFY(board.Erase(key, QStringLiteral("boris")));
    QCOMPARE(board.Winner(key)->Author, QStringLiteral("chris"));
    QVERIFY(board.Erase(key, QStringLiteral("chris")));
    QVERIFY(board.Winner(key) == nullptr);
    QVERIFY(board.Winners().empty());
}

void TestClanProtocol::roomClock_data() {
    // Each other member's clock minus ours, and the room time we expect against ours.
    QTest::addColumn<QList<qint64>>("others");
    QTest::addColumn<qint64>("offset");
    const qint64 minute = 60000, hour = 60 * minute;
    QTest::newRow("alone") << QList<qint64>{} << qint64(0);
    QTest::newRow("two: halfway") << QList<qint64>{6 * minute} << 3 * minute;
    QTest::newRow("three agree, we are 11 min behind")
        << QList<qint64>{11 * minute, 11 * minute + 200} << 11 * minute;
    QTest::newRow("one far ahead is outvoted") << QList<qint64>{3 * hour, 150} << qint64(150);
    QTest::newRow("we are 3 h fast")
        << QList<qint64>{-3 * hour, -3 * hour + 500, -3 * hour - 400} << -3 * hour + 250;
}

void TestClanProtocol::roomClock() {
    QFETCH(QList<qint64>, others);
    QFETCH(qint64, offset);
    TRoomClock clock;
    int n = 0;
    for (qint64 theirs : others) clock.Heard(QStringLiteral("m%1").arg(n++), Now + theirs, Now);
    QCOMPARE(clock.OffsetMs(), offset);
    QCOMPARE(clock.OwnSkewMs(), -offset);
    // Every member finds the same room time, measuring from its own clock.
    for (int i = 0; i < others.size(); ++i) {
        TRoomClock theirs;
        theirs.Heard(QStringLiteral("me"), Now, Now + others[i]);
        for (int j = 0; j < others.size(); ++j)
            if (j != i)
                theirs.Heard(QStringLiteral("m%1").arg(j), Now + others[j], Now + others[i]);
        QVERIFY2(std::llabs((others[i] + theirs.OffsetMs()) - offset) <= 1,
                 qPrintable(QStringLiteral("member %1").arg(i)));
    }
}

// A message held up in a stalled broker makes its sender look behind by the delay: it does not
// move room time while the sender's earlier, prompt messages are still among the last kept.
void TestClanProtocol::roomClockDelayedMessage() {
    TRoomClock clock;
    const QString boris = QStringLiteral("boris");
    clock.Heard(boris, Now + 60000, Now + 20);  // 60 s ahead, 20 ms on the way
    QCOMPARE(clock.OffsetMs(), 30000 - 10);
    clock.Heard(boris, Now + 61000, Now + 2260);  // 1.26 s in a frozen broker
    QCOMPARE(clock.OffsetMs(), 30000 - 10);
    QCOMPARE(clock.Skews().at(boris), 30000 - 10);
    // Once the prompt measurement is no longer among the kept ones, the next best counts.
    for (std::size_t i = 0; i < TRoomClock::Kept - 1; ++i) clock.Heard(boris, Now, Now - 59500);
    QCOMPARE(clock.OffsetMs(), 59500 / 2);
}

void TestClanProtocol::dayCountMilliseconds() {
    QCOMPARE(MsFromDays(25569.0), std::int64_t(0));
    QCOMPARE(MsFromDays(DaysFromMs(Now)), Now);
    QCOMPARE(MsFromDays(DaysFromMs(Now + 1)), Now + 1);
    QCOMPARE(MsFromDays(46000.5), std::int64_t(1765281600000));
}

QTEST_GUILESS_MAIN(TestClanProtocol)
#include "tst_clanprotocol.moc"
