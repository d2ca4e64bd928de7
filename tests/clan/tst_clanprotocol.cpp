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
    return {TClanAction::Kill, killMs, atMs, by};
}

TClanEvent Stop(std::int64_t atMs, const QString& by) {
    return {TClanAction::Stop, 0, atMs, by};
}

}  // namespace

class TestClanProtocol : public QObject {
    Q_OBJECT
private slots:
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
    void dayCountMilliseconds();
};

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
    QByteArray topic = BossTopic(room, key);
    // One level for the room and one for the key, whatever the texts hold.
    QCOMPARE(topic.count('/'), 3);
    QVERIFY(!topic.contains('+') && !topic.contains('#') && !topic.contains('\0'));
    QVERIFY(topic.startsWith("bosstimer/"));
    QVERIFY(topic.contains("/bosses/"));
    auto back = ParseBossTopic(room, topic);
    QVERIFY(back.has_value());
    QVERIFY(*back == key);
    // The same key always gives the same topic: members meet on it.
    QCOMPARE(BossTopic(room, TClanKey{key}), topic);
}

void TestClanProtocol::foreignTopicsRefused_data() {
    QTest::addColumn<QByteArray>("topic");
    QTest::newRow("other room") << QByteArray("bosstimer/other/bosses/a.b.0");
    QTest::newRow("players topic") << QByteArray("bosstimer/room/players/a.b.0");
    QTest::newRow("deeper level") << QByteArray("bosstimer/room/bosses/a.b.0/x");
    QTest::newRow("two parts") << QByteArray("bosstimer/room/bosses/a.0");
    QTest::newRow("four parts") << QByteArray("bosstimer/room/bosses/a.b.c.0");
    QTest::newRow("ordinal leading zero") << QByteArray("bosstimer/room/bosses/a.b.01");
    QTest::newRow("ordinal negative") << QByteArray("bosstimer/room/bosses/a.b.-1");
    QTest::newRow("ordinal too big") << QByteArray("bosstimer/room/bosses/a.b.2147483648");
    QTest::newRow("ordinal empty") << QByteArray("bosstimer/room/bosses/a.b.");
    QTest::newRow("lower-case hex") << QByteArray("bosstimer/room/bosses/%d0%9f.b.0");
    QTest::newRow("needless escape") << QByteArray("bosstimer/room/bosses/%41.b.0");
    QTest::newRow("cut escape") << QByteArray("bosstimer/room/bosses/a%4.b.0");
    QTest::newRow("raw space") << QByteArray("bosstimer/room/bosses/a b.b.0");
    QTest::newRow("raw utf-8") << QByteArray("bosstimer/room/bosses/\xD0\x9F.b.0");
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
    QVERIFY(BossesFilter(room).endsWith("/bosses/+"));
    // A name that is no plain name is no player, even correctly encoded.
    QVERIFY(!ParsePlayerTopic(room, PlayerTopic(room, QStringLiteral("a\nb"))).has_value());
    QVERIFY(!ParsePlayerTopic(room, PlayerTopic(room, QString())).has_value());
    QVERIFY(!ParsePlayerTopic(room, "bosstimer/room/players/%FF").has_value());
}

void TestClanProtocol::eventRoundTrip() {
    for (const TClanEvent& event :
         {Kill(Now - 3600000, Now, QStringLiteral("Вася")), Stop(Now, QStringLiteral("Petya")),
          Kill(MinMomentMs, MinMomentMs, QStringLiteral("a")),
          Kill(Now + MaxFutureSkewMs, Now, QString(MaxNameChars, QLatin1Char('x')))}) {
        QByteArray payload = EncodeEvent(event);
        QVERIFY(payload.size() < 200);
        auto parsed = ParseEvent(payload, Now);
        QVERIFY2(std::holds_alternative<TClanEvent>(parsed), payload.constData());
        QVERIFY(std::get<TClanEvent>(parsed) == event);
    }
}

void TestClanProtocol::malformedEvents_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("why");
    const int tooLarge = int(TClanReject::TooLarge), notJson = int(TClanReject::NotJson),
              schema = int(TClanReject::BadSchema), version = int(TClanReject::UnknownVersion),
              time = int(TClanReject::BadTime), name = int(TClanReject::BadName);
    const QByteArray at = QByteArray::number(Now);
    const QByteArray kill = QByteArray::number(Now - 1000);
    auto event = [&](const QByteArray& body) { return "{\"v\":1," + body + "}"; };

    QTest::newRow("empty") << QByteArray() << notJson;
    QTest::newRow("garbage") << QByteArray("\xFF\xFE\x00", 3) << notJson;
    QTest::newRow("truncated") << event("\"action\":\"stop\",\"at\":" + at).chopped(1) << notJson;
    QTest::newRow("trailing garbage")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":\"a\"") + "x" << notJson;
    QTest::newRow("invalid utf-8 in name")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":\"\xC3\x28\"") << notJson;
    QTest::newRow("over 4 KiB") << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":\"a\"," +
                                         "\"pad\":\"" + QByteArray(4096, 'p') + "\"")
                                << tooLarge;
    QTest::newRow("array") << QByteArray("[1,2]") << schema;
    QTest::newRow("no version") << QByteArray("{\"action\":\"stop\",\"at\":" + at +
                                              ",\"by\":\"a\"}")
                                << schema;
    QTest::newRow("version as text")
        << QByteArray("{\"v\":\"1\",\"action\":\"stop\",\"at\":" + at + ",\"by\":\"a\"}") << schema;
    QTest::newRow("future version")
        << QByteArray("{\"v\":2,\"action\":\"stop\",\"at\":" + at + ",\"by\":\"a\"}") << version;
    QTest::newRow("unknown action")
        << event("\"action\":\"spawn\",\"at\":" + at + ",\"by\":\"a\"") << schema;
    QTest::newRow("kill without moment")
        << event("\"action\":\"kill\",\"at\":" + at + ",\"by\":\"a\"") << schema;
    QTest::newRow("stop with moment")
        << event("\"action\":\"stop\",\"kill\":" + kill + ",\"at\":" + at + ",\"by\":\"a\"")
        << schema;
    QTest::newRow("extra key") << event("\"action\":\"stop\",\"at\":" + at +
                                        ",\"by\":\"a\",\"admin\":true")
                               << schema;
    QTest::newRow("moment as text")
        << event("\"action\":\"kill\",\"kill\":\"" + kill + "\",\"at\":" + at + ",\"by\":\"a\"")
        << schema;
    QTest::newRow("name as number")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":5") << schema;
    QTest::newRow("nested name") << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":{\"a\":1}")
                                 << schema;
    QTest::newRow("fractional ms")
        << event("\"action\":\"kill\",\"kill\":" + kill + ".5,\"at\":" + at + ",\"by\":\"a\"")
        << time;
    QTest::newRow("before 2000") << event("\"action\":\"stop\",\"at\":1000,\"by\":\"a\"") << time;
    QTest::newRow("negative") << event("\"action\":\"stop\",\"at\":-1,\"by\":\"a\"") << time;
    QTest::newRow("huge") << event("\"action\":\"stop\",\"at\":1e300,\"by\":\"a\"") << time;
    QTest::newRow("action far ahead")
        << event("\"action\":\"stop\",\"at\":" + QByteArray::number(Now + MaxFutureSkewMs + 1) +
                 ",\"by\":\"a\"")
        << time;
    QTest::newRow("kill long after action")
        << event("\"action\":\"kill\",\"kill\":" + QByteArray::number(Now + MaxFutureSkewMs + 1) +
                 ",\"at\":" + at + ",\"by\":\"a\"")
        << time;
    QTest::newRow("kill too old") << event("\"action\":\"kill\",\"kill\":" +
                                           QByteArray::number(Now - MaxKillAgeMs - 1) +
                                           ",\"at\":" + at + ",\"by\":\"a\"")
                                  << time;
    QTest::newRow("empty name") << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":\"\"")
                                << name;
    QTest::newRow("name too long")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":\"" + QByteArray(65, 'n') + "\"")
        << name;
    QTest::newRow("newline in name")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":\"a\\nb\"") << name;
    QTest::newRow("direction override in name")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":\"a\\u202Eb\"") << name;
    QTest::newRow("lone surrogate in name")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":\"a\\ud800\"") << name;
    QTest::newRow("space around name")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"by\":\" a\"") << name;
}

void TestClanProtocol::malformedEvents() {
    QFETCH(QByteArray, payload);
    QFETCH(int, why);
    auto parsed = ParseEvent(payload, Now);
    QVERIFY2(std::holds_alternative<TClanReject>(parsed), payload.left(200).constData());
    QCOMPARE(int(std::get<TClanReject>(parsed)), why);
}

void TestClanProtocol::presence_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("expected");  // 1 online, 0 offline, -1 refused
    QTest::newRow("online") << EncodePresence(true) << 1;
    QTest::newRow("offline") << EncodePresence(false) << 0;
    QTest::newRow("flag as number") << QByteArray("{\"v\":1,\"online\":1}") << -1;
    QTest::newRow("extra key") << QByteArray("{\"v\":1,\"online\":true,\"x\":1}") << -1;
    QTest::newRow("future version") << QByteArray("{\"v\":2,\"online\":true}") << -1;
    QTest::newRow("cleared retained message") << QByteArray() << -1;
}

void TestClanProtocol::presence() {
    QFETCH(QByteArray, payload);
    QFETCH(int, expected);
    auto parsed = ParsePresence(payload);
    if (expected < 0) {
        QVERIFY(std::holds_alternative<TClanReject>(parsed));
    } else {
        QVERIFY(std::holds_alternative<bool>(parsed));
        QCOMPARE(std::get<bool>(parsed), expected == 1);
    }
}

void TestClanProtocol::mergeConvergesWhateverTheOrder() {
    // Events for three keys from three players, with equal moments among them.
    const TClanKey a{"P", "A", 0}, b{"P", "B", 0}, c{"Q", "A", 1};
    std::vector<std::pair<TClanKey, TClanEvent>> events = {
        {a, Kill(Now - 5000, Now, QStringLiteral("anna"))},
        {a, Kill(Now - 9000, Now, QStringLiteral("boris"))},  // same moment: boris wins
        {a, Stop(Now - 1, QStringLiteral("zoe"))},
        {b, Stop(Now + 10, QStringLiteral("anna"))},
        {b, Kill(Now, Now + 5, QStringLiteral("zoe"))},
        {c, Kill(Now - 100, Now + 1, QStringLiteral("anna"))},
        {c, Kill(Now - 200, Now + 1, QStringLiteral("anna"))},  // same player, same moment
    };
    std::mt19937 random(12);
    std::map<TClanKey, TClanEvent> first;
    for (int round = 0; round < 200; ++round) {
        std::shuffle(events.begin(), events.end(), random);
        TClanBoard board;
        for (const auto& [key, event] : events) board.Apply(key, event);
        if (round == 0) {
            first = board.Events();
            QCOMPARE(first.at(a).Player, QStringLiteral("boris"));
            QCOMPARE(first.at(b).Action, TClanAction::Stop);
            QCOMPARE(first.at(c).KillMs, Now - 100);
        } else {
            QVERIFY(board.Events() == first);
        }
    }
}

void TestClanProtocol::mergeTiesAndEchoes() {
    TClanBoard board;
    const TClanKey key{"P", "A", 0};
    TClanEvent mine = Kill(Now - 1000, Now, QStringLiteral("me"));
    QVERIFY(board.Apply(key, mine));
    // Hearing one's own event back changes nothing.
    QVERIFY(!board.Apply(key, mine));
    // An older action loses even when it arrives later.
    QVERIFY(!board.Apply(key, Stop(Now - 1, QStringLiteral("zz"))));
    QVERIFY(board.Apply(key, Stop(Now + 1, QStringLiteral("aa"))));
    QCOMPARE(board.Find(key)->Action, TClanAction::Stop);
    QVERIFY(board.Find(TClanKey{"P", "A", 1}) == nullptr);
    QVERIFY(!Supersedes(mine, mine));
}

void TestClanProtocol::dayCountMilliseconds() {
    QCOMPARE(MsFromDays(25569.0), std::int64_t(0));
    QCOMPARE(MsFromDays(DaysFromMs(Now)), Now);
    QCOMPARE(MsFromDays(DaysFromMs(Now + 1)), Now + 1);
    QCOMPARE(MsFromDays(46000.5), std::int64_t(1765281600000));
}

QTEST_GUILESS_MAIN(TestClanProtocol)
#include "tst_clanprotocol.moc"
