// The room protocol: topic levels that survive any caption, the strict message parser, and
// the merge rule that makes every member converge.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <random>

#include "ClanProtocol.h"

using namespace bosstimer;

namespace {

// Checks the room protocol's encoders, parsers, merge board and room clock by direct calls, with
// no broker or network. Topics and payloads are compared with literal bytes first, then sent
// through encoder and parser and back, and damaged input has to come back as a refusal. The boards
// get the same records in different orders and must end up equal, and the decision rules run over
// cases read from a JSON file. The test class holds no data members: each case builds its own
// board or clock around this fixed moment, so the cases don't depend on one another or on the time
// of the run. Shuffles use fixed seeds.
constexpr std::int64_t Now = 1765800000000;  // 2025-12-15 12:00 UTC

// Fills the event by position: action, kill moment, action moment, author, sender's clock. The
// clock is set equal to the action moment, as if the sender acted and sent in the same
// millisecond. Three of the members are plain integers, so changing their order in the struct
// would still compile and quietly alter these tests.
TClanEvent Kill(std::int64_t killMs, std::int64_t atMs, const QString& by) {
    return {TClanAction::Kill, killMs, atMs, by, atMs};
}

// A stop has no kill moment and carries 0 in its place. On the wire the "kill" key is then left
// out, as the "stop" row of wireFormat_data shows.
TClanEvent Stop(std::int64_t atMs, const QString& by) {
    return {TClanAction::Stop, 0, atMs, by, atMs};
}

}  // namespace

class TestClanProtocol : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests and pairs a slot with its table by name:
    // wireFormat_data fills the rows, then wireFormat runs once for each row. Rename one and the
    // other has to follow.
    void wireFormat_data();
    void wireFormat();
    void keyTopicRoundTrip_data();
    void keyTopicRoundTrip();
    void foreignTopicsRefused_data();
    void foreignTopicsRefused();
    void playerTopic();
    void plainNames_data();
    void plainNames();
    void eventRoundTrip();
    void malformedEvents_data();
    void malformedEvents();
    void presence_data();
    void presence();
    void mergeConvergesWhateverTheOrder();
    void mergeTiesAndEchoes();
    void clearedRecords();
    void majorityRule_data();
    void majorityRule();
    void datingRule_data();
    void datingRule();
    void aheadRule_data();
    void aheadRule();
    void foldRule_data();
    void foldRule();
    void roomClockFollowsTheMajority();
    void roomClockOneOddMeasurement();
    void boardHoldsWhatABoardCan();
    void dayCountMilliseconds();

private:
    static QJsonObject Rules();
};

// The bytes on the wire, as README documents them: a change here breaks every member of an
// older version in the room.
void TestClanProtocol::wireFormat_data() {
    // Column names and types have to match the QFETCH lines of the test that reads them. This is
    // checked when the test runs, not when it is compiled.
    QTest::addColumn<QByteArray>("made");
    QTest::addColumn<QByteArray>("expected");
    const QString raid = QStringLiteral("Рейд");
    // Text is escaped byte by byte in UTF-8 with upper-case hex, so the four Cyrillic letters
    // become eight escapes and the space becomes %20. The dots between page, name and ordinal stay
    // bare.
    QTest::newRow("record topic")
        << BossTopic(raid, TClanKey{"Forest", "Orc Chieftain", 0}, QStringLiteral("anna"))
        << QByteArray("bosstimer/%D0%A0%D0%B5%D0%B9%D0%B4/bosses/Forest.Orc%20Chieftain.0/anna");
    // A dot inside a name must be escaped, for a bare one separates the parts of the key: page
    // "a.b", name "c/d" and ordinal 3 give a%2Eb.c%2Fd.3, which still splits into exactly three
    // parts. The slash is escaped because it would start a new topic level.
    QTest::newRow("record topic, dotted names")
        << BossTopic(QStringLiteral("raid"), TClanKey{"a.b", "c/d", 3}, QStringLiteral("Анна"))
        << QByteArray("bosstimer/raid/bosses/a%2Eb.c%2Fd.3/%D0%90%D0%BD%D0%BD%D0%B0");
    // The two plus signs stay unescaped: they are MQTT's single-level wildcards, one for the key
    // and one for the author.
    QTest::newRow("records filter")
        << BossesFilter(raid) << QByteArray("bosstimer/%D0%A0%D0%B5%D0%B9%D0%B4/bosses/+/+");
    QTest::newRow("online flag topic")
        << PlayerTopic(QStringLiteral("raid"), QStringLiteral("boris"))
        << QByteArray("bosstimer/raid/players/boris");
    QTest::newRow("online flags filter")
        << PlayersFilter(QStringLiteral("raid")) << QByteArray("bosstimer/raid/players/+");
    // The comparison is byte for byte, so the alphabetical order of the keys and the lack of
    // spaces count too. The author is set in the event but must not show up in the payload. The
    // clock is 120 ms later than the action here, which proves that the two moments are written
    // separately.
    QTest::newRow("kill")
        << EncodeEvent(TClanEvent{TClanAction::Kill, 1765799000000, 1765800000000,
                                  QStringLiteral("anna"), 1765800000120})
        << QByteArray(
               R"({"action":"kill","at":1765800000000,"clock":1765800000120,"kill":1765799000000,"v":2})");
    // Here the clock is one second behind the action moment: the encoder writes both as they are
    // and does not force the clock to be the later one.
    QTest::newRow("stop")
        << EncodeEvent(TClanEvent{TClanAction::Stop, 0, 1765800000000, QStringLiteral("anna"),
                                  1765799999000})
        << QByteArray(R"({"action":"stop","at":1765800000000,"clock":1765799999000,"v":2})");
    QTest::newRow("online") << EncodePresence(TClanPresence{true, 1765800000000})
                            << QByteArray(R"({"clock":1765800000000,"online":true,"v":2})");
    // A clock of 0 means "none" and its key is left out. MQTT hands a last will to the broker on
    // connecting and publishes it only when the connection is lost, so a clock reading in it would
    // be out of date by then.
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
    // Slash, plus and hash have a meaning in MQTT topics, and the dot and the percent sign have
    // one in the key's own encoding. The name already contains the text "%20", which must come
    // back as those three characters and not as a space.
    QTest::newRow("wildcards and separators")
        << QStringLiteral("a/b+c#d") << QStringLiteral("x.y.z%20") << 7;
    QTest::newRow("empty page") << QString() << QStringLiteral("Boss") << 0;
    QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral(".") << 1;
    // The length of 5 is given because the text holds a NUL, at which a conversion without a
    // length would stop. The ordinal is the largest 32-bit int; one more is refused in
    // foreignTopicsRefused_data.
    QTest::newRow("nul and controls")
        << QString::fromUtf8("a\0b\n\t", 5) << QStringLiteral("%00") << 2147483647;
    QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x90\x89") << QStringLiteral("~") << 3;
}

void TestClanProtocol::keyTopicRoundTrip() {
    QFETCH(QString, page);
    QFETCH(QString, name);
    QFETCH(int, ordinal);
    // The slash in the room name would add a topic level if it were left unescaped, and the count
    // of slashes below would then be 5.
    const QString room = QStringLiteral("Клан/1");
    TClanKey key{page.toStdString(), name.toStdString(), ordinal};
    const QString author = QStringLiteral("Анна К.");
    QByteArray topic = BossTopic(room, key, author);
    // One level for the room, one for the key and one for the author, whatever they hold.
    QCOMPARE(topic.count('/'), 4);
    // MQTT forbids wildcards in a topic one publishes to, and a NUL in any topic, so none of them
    // may get through, whatever the names contain.
    QVERIFY(!topic.contains('+') && !topic.contains('#') && !topic.contains('\0'));
    QVERIFY(topic.startsWith("bosstimer/"));
    QVERIFY(topic.contains("/bosses/"));
    auto back = ParseBossTopic(room, topic);
    QVERIFY(back.has_value());
    QVERIFY(back->Key == key);
    QCOMPARE(back->Author, author);
}

void TestClanProtocol::foreignTopicsRefused_data() {
    // Each row departs from the accepted form bosstimer/room/bosses/page.name.ordinal/author, most
    // of them in a single detail, so that a parser that drops one check fails on a row that names
    // it.
    QTest::addColumn<QByteArray>("topic");
    QTest::newRow("other room") << QByteArray("bosstimer/other/bosses/a.b.0/u");
    QTest::newRow("players topic") << QByteArray("bosstimer/room/players/a.b.0");
    QTest::newRow("no author") << QByteArray("bosstimer/room/bosses/a.b.0");
    QTest::newRow("empty author") << QByteArray("bosstimer/room/bosses/a.b.0/");
    QTest::newRow("deeper level") << QByteArray("bosstimer/room/bosses/a.b.0/u/x");
    // The escape itself is well formed, but it decodes to a line break. The author is therefore
    // checked after decoding, by the same rule as other names.
    QTest::newRow("author no plain name") << QByteArray("bosstimer/room/bosses/a.b.0/a%0Ab");
    QTest::newRow("two parts") << QByteArray("bosstimer/room/bosses/a.0/u");
    QTest::newRow("four parts") << QByteArray("bosstimer/room/bosses/a.b.c.0/u");
    // The ordinal has one spelling only. If 01 were taken as 1, two different topics would stand
    // for the same key and author.
    QTest::newRow("ordinal leading zero") << QByteArray("bosstimer/room/bosses/a.b.01/u");
    QTest::newRow("ordinal negative") << QByteArray("bosstimer/room/bosses/a.b.-1/u");
    QTest::newRow("ordinal too big") << QByteArray("bosstimer/room/bosses/a.b.2147483648/u");
    QTest::newRow("ordinal empty") << QByteArray("bosstimer/room/bosses/a.b./u");
    // This row and the next hold escapes that a lenient decoder would accept. Only the spelling
    // the encoder itself produces is taken: upper-case hex, and no escape where the plain
    // character would do (%41 is just A).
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

void TestClanProtocol::plainNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("one letter") << QStringLiteral("a") << true;
    // Each of these letters takes two bytes in UTF-8, so 64 of them are 128 bytes: the limit
    // counts characters, not bytes.
    QTest::newRow("64 letters") << QString(64, u'я') << true;
    QTest::newRow("65 letters") << QString(65, u'я') << false;
    // A character beyond 16 bits is one character, two UTF-16 units.
    QTest::newRow("64 dragons") << QString::fromUtf8("\xF0\x9F\x90\x89").repeated(64) << true;
    QTest::newRow("65 dragons") << QString::fromUtf8("\xF0\x9F\x90\x89").repeated(65) << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("space inside") << QStringLiteral("Анна К.") << true;
    QTest::newRow("space at the end") << QStringLiteral("Анна ") << false;
    QTest::newRow("space at the start") << QStringLiteral(" Анна") << false;
    QTest::newRow("line break") << QStringLiteral("a\nb") << false;
    QTest::newRow("tab") << QStringLiteral("a\tb") << false;
    // This character and the two after it are invisible or change how the line is laid out, so
    // with them two different names could look the same on screen.
    QTest::newRow("direction override") << QStringLiteral("a\u202Eb") << false;
    QTest::newRow("zero width space") << QStringLiteral("a\u200Bb") << false;
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << false;
    // Half of a surrogate pair is no character by itself and has no valid UTF-8 form, so it could
    // not go into a topic and come back unchanged.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << false;
    QTest::newRow("private use") << QStringLiteral("a\uE000") << false;
}

// Room, player and author names: what IsPlainName takes, as README promises it (1–64
// characters of plain one-line text).
void TestClanProtocol::plainNames() {
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(IsPlainName(name), plain);
}

void TestClanProtocol::playerTopic() {
    const QString room = QStringLiteral("room");
    QByteArray topic = PlayerTopic(room, QStringLiteral("Вася Пупкин"));
    // The levels are bosstimer, room, players and the name, so there are three slashes, one fewer
    // than in a record topic, where key and author each have a level.
    QCOMPARE(topic.count('/'), 3);
    QCOMPARE(ParsePlayerTopic(room, topic), std::optional<QString>(QStringLiteral("Вася Пупкин")));
    QVERIFY(PlayersFilter(room).endsWith("/players/+"));
    QVERIFY(BossesFilter(room).endsWith("/bosses/+/+"));
    // A name that is no plain name is no player, even correctly encoded.
    QVERIFY(!ParsePlayerTopic(room, PlayerTopic(room, QStringLiteral("a\nb"))).has_value());
    QVERIFY(!ParsePlayerTopic(room, PlayerTopic(room, QString())).has_value());
    // The escape is spelled correctly, but the byte FF occurs nowhere in valid UTF-8. The name
    // must be refused, not patched with a replacement character.
    QVERIFY(!ParsePlayerTopic(room, "bosstimer/room/players/%FF").has_value());
}

// The authors are left empty because the parser cannot recover one from the payload, and the
// events are compared whole. The moments include the exact limits, which are allowed: MinMomentMs,
// MaxMomentMs and a kill MaxKillLeadMs after its action.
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
    // This body is valid when wrapped by the helper above, so a row that adds something to it is
    // refused for that addition alone.
    const QByteArray stop = "\"action\":\"stop\",\"at\":" + at + clock;

    QTest::newRow("empty") << QByteArray() << notJson;
    QTest::newRow("garbage") << QByteArray("\xFF\xFE\x00", 3) << notJson;
    QTest::newRow("truncated") << event(stop).chopped(1) << notJson;
    QTest::newRow("trailing garbage") << event(stop) + "x" << notJson;
    // The payload is valid JSON with an unknown key, so a parser that looked at the keys first
    // would answer BadSchema. Expecting TooLarge fixes the order: the size is judged before the
    // content. The padding alone is 4096 bytes, and the rest takes it over the limit.
    QTest::newRow("over 4 KiB") << event(stop + ",\"pad\":\"" + QByteArray(4096, 'p') + "\"")
                                << tooLarge;
    QTest::newRow("array") << QByteArray("[1,2]") << schema;
    QTest::newRow("no version") << "{" + stop + "}" << schema;
    QTest::newRow("version as text") << "{\"v\":\"2\"," + stop + "}" << schema;
    // The "by" key is unknown to the present schema too, yet the answer must be the version. The
    // version is judged before the other keys, so a member of another version is reported as such
    // and not as sending garbage.
    QTest::newRow("older version") << "{\"v\":1," + stop + ",\"by\":\"a\"}" << version;
    QTest::newRow("future version") << "{\"v\":3," + stop + "}" << version;
    QTest::newRow("unknown action") << event("\"action\":\"spawn\",\"at\":" + at + clock) << schema;
    QTest::newRow("kill without moment")
        << event("\"action\":\"kill\",\"at\":" + at + clock) << schema;
    QTest::newRow("stop with moment") << event(stop + ",\"kill\":" + kill) << schema;
    QTest::newRow("no clock") << event("\"action\":\"stop\",\"at\":" + at) << schema;
    QTest::newRow("an author in the payload") << event(stop + ",\"by\":\"boris\"") << schema;
    QTest::newRow("extra key") << event(stop + ",\"admin\":true") << schema;
    // A moment of the wrong JSON type is a schema fault. A number that cannot be a moment, as in
    // the rows from "fractional ms" on, is a time fault.
    QTest::newRow("moment as text")
        << event("\"action\":\"kill\",\"kill\":\"" + kill + "\",\"at\":" + at + clock) << schema;
    QTest::newRow("clock as text")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"clock\":\"" + at + "\"") << schema;
    QTest::newRow("fractional ms")
        << event("\"action\":\"kill\",\"kill\":" + kill + ".5,\"at\":" + at + clock) << time;
    QTest::newRow("before 2000") << event("\"action\":\"stop\",\"at\":1000" + clock) << time;
    QTest::newRow("negative") << event("\"action\":\"stop\",\"at\":-1" + clock) << time;
    // The value is far beyond 64 bits, and in C++ converting such a double to an integer is
    // undefined, so the range has to be checked before the cast.
    QTest::newRow("huge") << event("\"action\":\"stop\",\"at\":1e300" + clock) << time;
    QTest::newRow("clock before 2000")
        << event("\"action\":\"stop\",\"at\":" + at + ",\"clock\":5") << time;
    // One millisecond past the allowed lead. The limit itself is accepted in eventRoundTrip, so
    // the two tests together pin the comparison down.
    QTest::newRow("kill long after action")
        << event("\"action\":\"kill\",\"kill\":" + QByteArray::number(Now + MaxKillLeadMs + 1) +
                 ",\"at\":" + at + clock)
        << time;
}

void TestClanProtocol::malformedEvents() {
    QFETCH(QByteArray, payload);
    QFETCH(int, why);
    auto parsed = ParseEvent(payload);
    // The payload is cut to 200 bytes for the failure message, as one of the rows is over 4 KiB.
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
    // The clock may be missing, as in the last will, but one that is present has to be in range:
    // the whole message is refused, not read as having no clock.
    QTest::newRow("clock out of range")
        << QByteArray("{\"v\":2,\"online\":true,\"clock\":1}") << -1 << qint64(0);
    QTest::newRow("older version") << QByteArray("{\"v\":1,\"online\":true}") << -1 << qint64(0);
    // An empty payload is how MQTT clears a retained message. It is refused as a presence and not
    // taken for "offline", so the two stay distinct for the caller.
    QTest::newRow("cleared retained message") << QByteArray() << -1 << qint64(0);
}

void TestClanProtocol::presence() {
    QFETCH(QByteArray, payload);
    QFETCH(int, expected);
    QFETCH(qint64, clock);
    auto parsed = ParsePresence(payload);
    // For a refused row there is no presence to read, so its clock column is only a filler and is
    // not compared.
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
    // The fixed seed makes a failing order come up again on the next run.
    std::mt19937 random(12);
    std::map<TClanKey, TClanEvent> first;
    for (int round = 0; round < 200; ++round) {
        std::shuffle(events.begin(), events.end(), random);
        TClanBoard board;
        for (const auto& [key, event] : events) board.Put(key, event);
        if (round == 0) {
            // The first round is checked against known winners, the later ones against the first.
            // For a, anna and boris tie at Now and the greater name wins; zoe's name is greater
            // still, but her action is 1 ms older. For b, the stop at Now + 10 beats the kill at
            // Now + 5. For c, anna's record of Now + 1 must survive even when her record of Now -
            // 50 is put after it.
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
    const std::vector<TClanKey> changed{key}, none;
    TClanEvent mine = Kill(Now - 1000, Now, QStringLiteral("me"));
    // Changed lists the keys whose winner is different after the call: here the first record for
    // the key, so the key itself.
    QCOMPARE(board.Put(key, mine).Changed, changed);
    // Hearing one's own record back changes nothing.
    QCOMPARE(board.Put(key, mine).Changed, none);
    // An older action loses even when it arrives later, yet its record is kept.
    QCOMPARE(board.Put(key, Stop(Now - 1, QStringLiteral("zz"))).Changed, none);
    QVERIFY(board.Record(key, QStringLiteral("zz")) != nullptr);
    // "aa" sorts before both "me" and "zz" and still wins, because its action is the latest. Names
    // decide only between equal moments.
    QCOMPARE(board.Put(key, Stop(Now + 1, QStringLiteral("aa"))).Changed, changed);
    QCOMPARE(board.Winner(key)->Action, TClanAction::Stop);
    // The ordinal is part of the key: the same page and name with ordinal 1 is another boss, with
    // no records.
    QVERIFY(board.Winner(TClanKey{"P", "A", 1}) == nullptr);
    // The order is strict: a record does not beat itself. That is why an echo of one's own record
    // reports no change.
    QVERIFY(!Supersedes(mine, mine));
}

// Erase answers whether the winner changed, not whether a record was removed. Removing anna's
// beaten record gives false, just like removing one that does not exist.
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
    // With its last record gone the key disappears from the winners altogether and does not stay
    // behind as an empty entry.
    QVERIFY(board.Winners().empty());
}

// The room's rules as a table of cases that every program entering a room runs (the page's
// tests run the same file).
QJsonObject TestClanProtocol::Rules() {
    QFile file(QStringLiteral(BOSSTIMER_RULES_FILE));
    // Stops the whole run when the file cannot be opened. Otherwise the tables built from it would
    // be empty, and the rules would go unchecked.
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", BOSSTIMER_RULES_FILE);
    return QJsonDocument::fromJson(file.readAll()).object();
}

void TestClanProtocol::majorityRule_data() {
    QTest::addColumn<QList<qint64>>("others");
    // Kept as a JSON value because null and 0 differ: null means there is no majority to follow, 0
    // means a correction of zero.
    QTest::addColumn<QJsonValue>("correction");
    for (const QJsonValue& item : Rules().value(QStringLiteral("majority")).toArray()) {
        const QJsonObject row = item.toObject();
        QList<qint64> others;
        // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, about
        // 9.0e15. Millisecond moments of the present are about 1.8e12, so the cast loses nothing.
        for (const QJsonValue& other : row.value(QStringLiteral("others")).toArray())
            others << static_cast<qint64>(other.toDouble());
        QTest::newRow(row.value(QStringLiteral("case")).toString().toUtf8().constData())
            << others << row.value(QStringLiteral("correction"));
    }
}

void TestClanProtocol::majorityRule() {
    QFETCH(QList<qint64>, others);
    QFETCH(QJsonValue, correction);
    const auto got = MajorityCorrection(std::vector<std::int64_t>(others.begin(), others.end()));
    if (correction.isNull()) {
        QVERIFY2(!got.has_value(), qPrintable(QString::number(got.value_or(0))));
    } else {
        QVERIFY(got.has_value());
        QCOMPARE(*got, static_cast<std::int64_t>(correction.toDouble()));
    }
    // Whoever the members are, in whatever order they were heard.
    std::vector<std::int64_t> reversed(others.rbegin(), others.rend());
    QCOMPARE(MajorityCorrection(reversed), got);
}

void TestClanProtocol::datingRule_data() {
    QTest::addColumn<qint64>("now");
    // Null when the action replaces no earlier record; otherwise the moment of the record it
    // replaces.
    QTest::addColumn<QJsonValue>("replaced");
    QTest::addColumn<qint64>("at");
    for (const QJsonValue& item : Rules().value(QStringLiteral("dating")).toArray()) {
        const QJsonObject row = item.toObject();
        QTest::newRow(row.value(QStringLiteral("case")).toString().toUtf8().constData())
            << static_cast<qint64>(row.value(QStringLiteral("now")).toDouble())
            << row.value(QStringLiteral("replaced"))
            << static_cast<qint64>(row.value(QStringLiteral("at")).toDouble());
    }
}

void TestClanProtocol::datingRule() {
    QFETCH(qint64, now);
    QFETCH(QJsonValue, replaced);
    QFETCH(qint64, at);
    // This is built for a null row too, with moment 0, but then the call below gets a null pointer
    // and does not see it. Only the moment matters here, so a stop without an author is enough.
    const TClanEvent before = Stop(static_cast<std::int64_t>(replaced.toDouble()), {});
    QCOMPARE(ActionMoment(now, replaced.isNull() ? nullptr : &before), at);
}

void TestClanProtocol::aheadRule_data() {
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<bool>("held");
    for (const QJsonValue& item : Rules().value(QStringLiteral("ahead")).toArray()) {
        const QJsonObject row = item.toObject();
        QTest::newRow(row.value(QStringLiteral("case")).toString().toUtf8().constData())
            << static_cast<qint64>(row.value(QStringLiteral("now")).toDouble())
            << static_cast<qint64>(row.value(QStringLiteral("at")).toDouble())
            << row.value(QStringLiteral("held")).toBool();
    }
}

void TestClanProtocol::aheadRule() {
    QFETCH(qint64, now);
    QFETCH(qint64, at);
    QFETCH(bool, held);
    QCOMPARE(TooFarAhead(Stop(at, {}), now), held);
    // Whatever is not held, an action dated after it can be sent: nothing freezes a boss.
    if (!held && now < MaxMomentMs - MaxAheadMs) {
        const TClanEvent replaced = Stop(at, {});
        QVERIFY(Sendable(Stop(ActionMoment(now, &replaced), {})));
    }
}

void TestClanProtocol::foldRule_data() {
    QTest::addColumn<QJsonArray>("records");
    QTest::addColumn<QJsonObject>("board");
    for (const QJsonValue& item : Rules().value(QStringLiteral("fold")).toArray()) {
        const QJsonObject row = item.toObject();
        QTest::newRow(row.value(QStringLiteral("case")).toString().toUtf8().constData())
            << row.value(QStringLiteral("records")).toArray()
            << row.value(QStringLiteral("board")).toObject();
    }
}

void TestClanProtocol::foldRule() {
    QFETCH(QJsonArray, records);
    QFETCH(QJsonObject, board);
    // Splits the file's short key text, such as "P.A.0", into page, name and ordinal. Nothing is
    // unescaped here, so names in the rules file must not contain dots.
    const auto keyOf = [](const QString& text) {
        const QStringList parts = text.split(u'.');
        return TClanKey{parts[0].toStdString(), parts[1].toStdString(), parts[2].toInt()};
    };
    // The same four fields, author, action, kill moment and action moment, start at index 1 in a
    // record, where the key comes first, and at index 0 in the expected board, where the key is
    // the member's name. The clock is filled from the action moment on both sides, so whole events
    // can be compared.
    const auto eventOf = [](const QJsonArray& row, int first) {
        const bool kill = row[first + 1].toString() == QLatin1StringView("kill");
        const auto at = static_cast<std::int64_t>(row[first + 3].toDouble());
        return TClanEvent{kill ? TClanAction::Kill : TClanAction::Stop,
                          static_cast<std::int64_t>(row[first + 2].toDouble()), at,
                          row[first].toString(), at};
    };
    // In the order given and in the reverse one: the same board.
    for (bool reverse : {false, true}) {
        TClanBoard folded;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QJsonArray row = records[reverse ? records.size() - 1 - i : i].toArray();
            folded.Put(keyOf(row[0].toString()), eventOf(row, 1));
        }
        std::map<TClanKey, TClanEvent> expected;
        for (auto it = board.begin(); it != board.end(); ++it)
            expected.emplace(keyOf(it.key()), eventOf(it.value().toArray(), 0));
        // Comparing the whole maps also catches a winner for a key that the expected board does
        // not list.
        QVERIFY(folded.Winners() == expected);
    }
}

void TestClanProtocol::roomClockFollowsTheMajority() {
    const QString boris = QStringLiteral("boris"), chris = QStringLiteral("chris");
    const std::int64_t hour = 3600000;
    // We are 3 hours ahead. One other clock moves nothing; two that agree do.
    TRoomClock clock;
    // Heard takes the author, the time on the author's clock and our own time on arrival. The
    // first less the second is the skew, here -3 hours.
    clock.Heard(boris, Now - 3 * hour, Now);
    QVERIFY(!clock.Decide());
    QVERIFY(!clock.Agreed());
    QCOMPARE(clock.CorrectionMs(), std::int64_t(0));
    QCOMPARE(clock.Skews().at(boris), -3 * hour);
    clock.Heard(chris, Now - 3 * hour + 400, Now);
    QVERIFY(clock.Decide());
    QVERIFY(clock.Agreed());
    // The two others are at -3 h and -3 h + 400 ms, and the correction is the midpoint, -3 h + 200
    // ms. Our own skew is its opposite, and from now on the others' skews are counted from the
    // corrected time, which leaves boris at -200 ms.
    QCOMPARE(clock.CorrectionMs(), -3 * hour + 200);
    QCOMPARE(clock.OwnSkewMs(), 3 * hour - 200);
    QCOMPARE(clock.Skews().at(boris), std::int64_t(-200));
    // Messages a little late or early move nothing once we are on their time.
    clock.Heard(boris, Now - 3 * hour + 2000, Now);
    // Boris has now been measured at -3 h, -3 h + 2 s and -3 h + 2.5 s. The middle one is 1.8 s
    // off the correction in use, which is too little to move it.
    clock.Heard(boris, Now - 3 * hour + 2500, Now);
    QVERIFY(!clock.Decide());
    QCOMPARE(clock.CorrectionMs(), -3 * hour + 200);
    // They leave: their clocks count no more, and nothing moves back.
    clock.Forget(boris);
    clock.Forget(chris);
    // Empty speaks of the clocks heard, not of the correction. The correction outlives them, so
    // our time does not jump when the others leave.
    QVERIFY(clock.Empty());
    QVERIFY(!clock.Decide());
    QCOMPARE(clock.CorrectionMs(), -3 * hour + 200);
}

// One message held up on its way, or one lie among honest messages, does not count: the middle
// of an author's last measurements does.
void TestClanProtocol::roomClockOneOddMeasurement() {
    TRoomClock clock;
    const QString boris = QStringLiteral("boris");
    clock.Heard(boris, Now + 60000, Now + 20);    // 60 s ahead, 20 ms on the way
    clock.Heard(boris, Now + 61000, Now + 2260);  // 1.26 s in a frozen broker
    clock.Heard(boris, Now + 62000, Now + 2030);
    // The three differences are 59980, 58740 and 59970 ms; sorted, the middle one is 59970. The
    // delayed message falls to the low end and has no effect, whereas an average would have been
    // pulled down to 59563.
    QCOMPARE(clock.Skews().at(boris), std::int64_t(59970));
    clock.Heard(boris, Now + 3000000000000, Now + 3000);  // a clock claiming 2120
    // The huge difference sorts last, so its size does not matter. The result is still a value
    // that was really measured, not a mean that the false one could drag along.
    QCOMPARE(clock.Skews().at(boris), std::int64_t(59970));
}

void TestClanProtocol::boardHoldsWhatABoardCan() {
    // One author's records past what a board holds: the first by key stay, whatever the order
    // they came in, and each one past them is counted once.
    const QString flood = QStringLiteral("flood");
    // The number is padded to five digits because keys are ordered as text: B00009 comes before
    // B00010, whereas B10 would come before B9 and "the first by key" would be a different set.
    const auto key = [](std::size_t i) {
        return TClanKey{"P", QStringLiteral("B%1").arg(i, 5, 10, QLatin1Char('0')).toStdString(),
                        0};
    };
    std::vector<std::size_t> order(MaxBoardBosses + 5);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 random(7);
    for (int round = 0; round < 2; ++round) {
        // Round 0 puts the keys in ascending order, so the last five meet a full board. In round 1
        // a smaller key can arrive when the board is full and has to push out a larger one.
        if (round == 1) std::shuffle(order.begin(), order.end(), random);
        TClanBoard board;
        // Anna's record sits on the largest key of all, the first candidate for removal if the
        // limit were shared between authors.
        board.Put(key(MaxBoardBosses + 4), Stop(Now, QStringLiteral("anna")));
        int dropped = 0;
        // There are MaxBoardBosses + 5 keys, so the total must be 5 in either round, whether a
        // record was turned away on arrival or pushed out later.
        for (std::size_t i : order) dropped += board.Put(key(i), Stop(Now, flood)).Dropped;
        QCOMPARE(dropped, 5);
        QVERIFY(board.Record(key(MaxBoardBosses - 1), flood));
        QVERIFY(!board.Record(key(MaxBoardBosses), flood));
        // Another author's records are not the flood's to push out.
        QVERIFY(board.Record(key(MaxBoardBosses + 4), QStringLiteral("anna")));
        std::size_t held = 0;
        for (const auto& [k, records] : board.Records()) held += records.count(flood);
        QCOMPARE(held, MaxBoardBosses);
    }
}

void TestClanProtocol::dayCountMilliseconds() {
    // Day 25569 of this count is the Unix epoch, so its millisecond value is 0.
    QCOMPARE(MsFromDays(25569.0), std::int64_t(0));
    QCOMPARE(MsFromDays(DaysFromMs(Now)), Now);
    // A double near 46000 has steps of less than a microsecond when counted in days, so single
    // milliseconds survive the way there and back, provided the result is rounded and not cut off.
    QCOMPARE(MsFromDays(DaysFromMs(Now + 1)), Now + 1);
    // 46000.5 - 25569 is 20431.5 days, and times 86400000 ms that gives 1765281600000. The half
    // day checks that the fraction is converted as well.
    QCOMPARE(MsFromDays(46000.5), std::int64_t(1765281600000));
}

// Starts the tests with a core application and no GUI, so they run on a machine without a display.
QTEST_GUILESS_MAIN(TestClanProtocol)
#include "tst_clanprotocol.moc"
