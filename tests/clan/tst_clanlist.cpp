// The room's shared boss list: its topic, the strict parser (a table of payloads as they come
// over the wire), the bytes a member sends, the room's list as the newest of the lists held
// whatever their order of arrival, and what taking it would change.
#include <QTest>
#include <algorithm>
#include <vector>

#include "ClanList.h"

using namespace bosstimer;

// Exercises the shared boss list from topic and wire bytes up to the room's merged view, without a
// network or a window. Helper functions build raw JSON for the parser rows and ready records for
// the rest, so malformed input can be spelled byte by byte. Parsing and encoding are tested apart
// and then against each other, as a list that a member may send has to be one that the others
// accept. The store tests put records by author and watch when the room's newest list changes; the
// diff tests compare a member's list with the room's. The metatype declarations let QtTest carry
// these types as data columns, so they stand at global scope ahead of the tests that use them.
Q_DECLARE_METATYPE(std::optional<TListReject>)
Q_DECLARE_METATYPE(TSharedListRecord)

namespace {

// The rest of a valid payload around a list's tabs.
QByteArray Payload(const QByteArray& tabs, const QByteArray& lead = "\"lead\":300,") {
    // The `lead` argument is pasted in as it is, so it must bring its own trailing comma, or be
    // empty to leave the key out. That also lets a row slip an extra key into the list object.
    return "{\"at\":1765800000000,\"clock\":1765800000500,\"list\":{" + lead + "\"tabs\":" + tabs +
           "},\"v\":2}";
}

// One tab with the given bosses' JSON.
QByteArray Tab(const QByteArray& caption, const QByteArray& bosses) {
    // Neither argument is escaped: a row may pass JSON escapes such as \n in a caption, and a
    // plain quote would break the payload.
    return "{\"bosses\":[" + bosses + "],\"caption\":\"" + caption + "\"}";
}

QByteArray Boss(const QByteArray& name) {
    // The numbers are valid ones, so a row that varies the name alone can be refused for its text
    // and nothing else.
    return "{\"name\":\"" + name + "\",\"period\":600,\"x\":1,\"y\":2}";
}

// `count` tabs of one boss each; `count` bosses spread over tabs of `perTab`.
QByteArray ManyTabs(int count) {
    QByteArrayList tabs;
    // The captions differ (t0, t1, ...) while the boss name repeats, so these rows also need equal
    // names in different tabs to be accepted.
    for (int i = 0; i < count; ++i) tabs << Tab("t" + QByteArray::number(i), Boss("b"));
    return "[" + tabs.join(',') + "]";
}

QByteArray ManyBosses(int count, int perTab) {
    QByteArrayList tabs;
    QByteArrayList bosses;
    for (int i = 0; i < count; ++i) {
        bosses << Boss("b" + QByteArray::number(i));
        // The second condition closes the last tab when it isn't full: 1001 bosses by 501 give
        // tabs of 501 and 500. Without it the remainder would be dropped and the row would test a
        // smaller count.
        if (bosses.size() == perTab || i + 1 == count) {
            // The number of tabs already closed serves as the next caption's number, so captions
            // run t0, t1 and on.
            tabs << Tab("t" + QByteArray::number(tabs.size()), bosses.join(','));
            bosses.clear();
        }
    }
    return "[" + tabs.join(',') + "]";
}

TSharedListRecord Record(std::int64_t at, const QString& author, double period = 600) {
    TSharedListRecord r;
    // Filled by position: name, x, y, period, window, lead. Four of these are plain numbers that
    // would still compile if the struct's fields changed places, so keep this in step with it.
    r.List.Tabs = {{QStringLiteral("Лес"), {{QStringLiteral("Орк"), 0, 0, period, 0, 0}}}};
    r.ActionMs = at;
    r.Author = author;
    r.ClockMs = at;
    return r;
}

TSharedBoss B(const char* name, double period, double window = 0, double lead = 0,
              std::int32_t x = 0, std::int32_t y = 0) {
    // The parameters come in another order than the struct's fields, so that x and y, mostly zero
    // here, can be left off. The name is read as UTF-8, so the compiler must keep narrow literals
    // in that encoding.
    return {QString::fromUtf8(name), x, y, period, window, lead};
}

}  // namespace

// QtTest runs each private slot as a test, except those ending in _data, which fill the table for
// the slot of the same name. A new table needs both names to match.
class TestClanList : public QObject {
    Q_OBJECT

private slots:
    void topics();
    void foreignTopics_data();
    void foreignTopics();
    void schema_data();
    void schema();
    void wireBytes();
    void roundTrip();
    void encodeRefusesWhatReceiversRefuse_data();
    void encodeRefusesWhatReceiversRefuse();
    void problemsNameTheirPlace();
    void newestWhateverTheOrder();
    void olderCopyAndErase();
    void diff();
    void diffOrderAndSameList();
};

void TestClanList::topics() {
    // Room and author are percent-encoded from their UTF-8 bytes with upper-case hex digits, two
    // bytes for each Cyrillic letter here: "Р" becomes %D0%A0.
    QCOMPARE(ListTopic(QStringLiteral("Рейд"), QStringLiteral("вера")),
             QByteArray("bosstimer/%D0%A0%D0%B5%D0%B9%D0%B4/lists/%D0%B2%D0%B5%D1%80%D0%B0"));
    // The + stands for exactly one topic level in MQTT, so this one subscription takes in the list
    // of each author in the room.
    QCOMPARE(ListsFilter(QStringLiteral("raid")), QByteArray("bosstimer/raid/lists/+"));
    QCOMPARE(ParseListTopic(QStringLiteral("Рейд"),
                            "bosstimer/%D0%A0%D0%B5%D0%B9%D0%B4/lists/%D0%B2%D0%B5%D1%80%D0%B0"),
             std::optional(QStringLiteral("вера")));
    // A space inside a name is allowed in its escaped form; the rows of foreignTopics refuse one
    // at the end.
    QCOMPARE(ParseListTopic(QStringLiteral("raid"), "bosstimer/raid/lists/anna%20b"),
             std::optional(QStringLiteral("anna b")));
}

void TestClanList::foreignTopics_data() {
    QTest::addColumn<QByteArray>("topic");
    // The literals are wrapped in QByteArray because QtTest turns a bare string literal into a
    // QString, which wouldn't match the column's type. This row shares the prefix "raid" with the
    // room asked for, so a prefix comparison alone would let it through.
    QTest::newRow("another room") << QByteArray("bosstimer/raid2/lists/anna");
    QTest::newRow("a boss record") << QByteArray("bosstimer/raid/bosses/Forest.Orc.0/anna");
    QTest::newRow("a level more") << QByteArray("bosstimer/raid/lists/anna/x");
    QTest::newRow("no author") << QByteArray("bosstimer/raid/lists/");
    // This row and the next decode to readable names, yet are refused: one author must have one
    // spelling of the topic. Were several accepted, the same author could hold several topics at
    // once.
    QTest::newRow("lower-case escape") << QByteArray("bosstimer/raid/lists/anna%2e");
    QTest::newRow("escaped letter") << QByteArray("bosstimer/raid/lists/%61nna");
    QTest::newRow("space at the end") << QByteArray("bosstimer/raid/lists/anna%20");
    QTest::newRow("control character") << QByteArray("bosstimer/raid/lists/an%07na");
    // The escape itself is well formed, but the byte FF can't occur in UTF-8, so there is no name
    // to return.
    QTest::newRow("not UTF-8") << QByteArray("bosstimer/raid/lists/%FF");
}

void TestClanList::foreignTopics() {
    QFETCH(QByteArray, topic);
    QCOMPARE(ParseListTopic(QStringLiteral("raid"), topic), std::nullopt);
}

void TestClanList::schema_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<std::optional<TListReject>>("refused");
    // An empty optional means that the payload must be accepted. Values streamed into a row must
    // have the column's exact type, which is why refusals are written as std::optional(R::...) and
    // not as the bare enumerator.
    const std::optional<TListReject> ok;
    using R = TListReject;
    const QByteArray orc = Boss("Орк");
    const QByteArray one = "[" + Tab("Лес", orc) + "]";

    // Accepted.
    QTest::newRow("two bosses, a window and leads")
        << QByteArray(
               "{\"at\":1765800000000,\"clock\":1765800000500,\"list\":{\"lead\":300,"
               "\"tabs\":[{\"bosses\":[{\"name\":\"Орк\",\"period\":600,\"x\":1,\"y\":-2},"
               "{\"lead\":60,\"name\":\"Энт\",\"period\":28800,\"window\":14400,\"x\":0,"
               "\"y\":0}],\"caption\":\"Лес\"}]},\"v\":2}")
        << ok;
    // Key order and spacing are free on reading, though the encoder writes one fixed form.
    QTest::newRow("keys in another order, spaces")
        << QByteArray(
               " { \"v\" : 2 , \"list\" : { \"tabs\" : [ { \"caption\" : \"Лес\" , "
               "\"bosses\" : [ { \"y\" : 2 , \"x\" : 1 , \"period\" : 600 , \"name\" : "
               "\"Орк\" } ] } ] } , \"clock\" : 1765800000500 , \"at\" : 1765800000000 } ")
        << ok;
    QTest::newRow("no board lead") << Payload(one, "") << ok;
    // The encoder leaves zeros out, but a list that spells them out is just as valid.
    QTest::newRow("explicit zeros")
        << Payload("[" +
                       Tab("Лес",
                           "{\"lead\":0,\"name\":\"Орк\",\"period\":600,\"window\":0,\"x\":1,"
                           "\"y\":2}") +
                       "]",
                   "\"lead\":0,")
        << ok;
    // The lead of 0.001 is one millisecond. Times are seconds and may carry fractions, unlike
    // coordinates and moments.
    QTest::newRow("fractions of a second")
        << Payload("[" +
                   Tab("Лес",
                       "{\"lead\":0.001,\"name\":\"Орк\",\"period\":1800.5,\"window\":0.25,"
                       "\"x\":1,\"y\":2}") +
                   "]")
        << ok;
    // 86400000000 seconds are 1,000,000 days of 86,400 seconds; this end of the range is included.
    QTest::newRow("longest period")
        << Payload("[" + Tab("Лес", "{\"name\":\"Орк\",\"period\":86400000000,\"x\":1,\"y\":2}") +
                   "]")
        << ok;
    QTest::newRow("32-bit ends")
        << Payload(
               "[" +
               Tab("Лес", "{\"name\":\"Орк\",\"period\":600,\"x\":2147483647,\"y\":-2147483648}") +
               "]")
        << ok;
    QTest::newRow("name of 200 characters")
        << Payload("[" + Tab("Лес", Boss(QString(200, QChar(0x416)).toUtf8())) + "]") << ok;
    // Each of these characters takes two UTF-16 units, so the QString is 400 long. The row passes
    // only if the limit counts code points and not QString::size().
    QTest::newRow("name of 200 characters beyond 16 bits")
        << Payload("[" +
                   Tab("Лес", Boss(QString::fromStdU32String(std::u32string(200, U'𝔊')).toUtf8())) +
                   "]")
        << ok;
    QTest::newRow("any script, quotes, markup")
        << Payload("[" + Tab("Ἀθηνᾶ & <\\\"co\\\">", Boss("Ωμέγα 𝔊 '€' ẞ")) + "]") << ok;
    // An empty tab is fine as long as some tab has a boss; the row "only empty tabs" shows the
    // other side.
    QTest::newRow("an empty tab beside a full one")
        << Payload("[" + Tab("Лес", orc) + "," + Tab("Пусто", "") + "]") << ok;
    QTest::newRow("100 tabs") << Payload(ManyTabs(100)) << ok;
    // 100 tabs of 10 bosses, so both counts stand at their limits at once.
    QTest::newRow("1,000 bosses") << Payload(ManyBosses(1000, 10)) << ok;
    // 946684800000 is the start of 2000 and 4102444800000 the start of 2100, in UTC milliseconds.
    // Both ends are included, and the parser doesn't mind that the two moments lie a century
    // apart.
    QTest::newRow("earliest moment")
        << QByteArray("{\"at\":946684800000,\"clock\":4102444800000,\"list\":{\"tabs\":" + one +
                      "},\"v\":2}")
        << ok;
    QByteArray full = Payload(one);
    // JSON allows white space after the value, so padding brings a valid payload to exactly the
    // limit without changing what it says.
    full += QByteArray(MaxListBytes - full.size(), ' ');
    QTest::newRow("256 KiB") << full << ok;

    // Too large, not JSON, not the schema, not this version.
    QTest::newRow("256 KiB + 1") << full + ' ' << std::optional(R::TooLarge);
    QTest::newRow("empty") << QByteArray() << std::optional(R::NotJson);
    // Dropping the last byte takes away the closing brace of the whole object.
    QTest::newRow("cut short") << Payload(one).chopped(1) << std::optional(R::NotJson);
    QTest::newRow("an array") << QByteArray("[]") << std::optional(R::BadSchema);
    // The key is added next to the version because "\"v\":2" occurs once in the payload; replace()
    // would change each occurrence.
    QTest::newRow("unknown key at the top")
        << Payload(one).replace("\"v\":2", "\"v\":2,\"x\":1") << std::optional(R::BadSchema);
    QTest::newRow("unknown key in the list")
        << Payload(one, "\"lead\":300,\"owner\":\"anna\",") << std::optional(R::BadSchema);
    QTest::newRow("unknown key in a tab")
        << Payload("[{\"bosses\":[" + orc + "],\"caption\":\"Лес\",\"color\":1}]")
        << std::optional(R::BadSchema);
    QTest::newRow("unknown key in a boss")
        << Payload("[" + Tab("Лес", "{\"hp\":5,\"name\":\"Орк\",\"period\":600,\"x\":1,\"y\":2}") +
                   "]")
        << std::optional(R::BadSchema);
    QTest::newRow("boss without a period")
        << Payload("[" + Tab("Лес", "{\"name\":\"Орк\",\"x\":1,\"y\":2}") + "]")
        << std::optional(R::BadSchema);
    QTest::newRow("name a number")
        << Payload("[" + Tab("Лес", "{\"name\":7,\"period\":600,\"x\":1,\"y\":2}") + "]")
        << std::optional(R::BadSchema);
    QTest::newRow("period a string")
        << Payload("[" + Tab("Лес", "{\"name\":\"Орк\",\"period\":\"600\",\"x\":1,\"y\":2}") + "]")
        << std::optional(R::BadSchema);
    // An optional key may be left out, but null doesn't count as leaving it out.
    QTest::newRow("window null")
        << Payload("[" +
                   Tab("Лес", "{\"name\":\"Орк\",\"period\":600,\"window\":null,\"x\":1,\"y\":2}") +
                   "]")
        << std::optional(R::BadSchema);
    QTest::newRow("tabs an object") << Payload("{}") << std::optional(R::BadSchema);
    QTest::newRow("a tab an array") << Payload("[[]]") << std::optional(R::BadSchema);
    QTest::newRow("no version") << Payload(one).replace(",\"v\":2", "")
                                << std::optional(R::BadSchema);
    // A version of the wrong type is a schema error; UnknownVersion is for a number other than 2.
    QTest::newRow("version a string")
        << Payload(one).replace("\"v\":2", "\"v\":\"2\"") << std::optional(R::BadSchema);
    QTest::newRow("version 1") << Payload(one).replace("\"v\":2", "\"v\":1")
                               << std::optional(R::UnknownVersion);
    // The list here is an array, which version 2 would refuse as BadSchema. Expecting
    // UnknownVersion fixes the order of the checks: the version is judged before the rest, whose
    // shape a later version may change.
    QTest::newRow("version 3, anything else")
        << QByteArray("{\"v\":3,\"list\":[]}") << std::optional(R::UnknownVersion);

    // Moments.
    QTest::newRow("shared before 2000")
        << QByteArray("{\"at\":946684799999,\"clock\":1765800000500,\"list\":{\"tabs\":" + one +
                      "},\"v\":2}")
        << std::optional(R::BadTime);
    QTest::newRow("clock after 2100")
        << QByteArray("{\"at\":1765800000000,\"clock\":4102444800001,\"list\":{\"tabs\":" + one +
                      "},\"v\":2}")
        << std::optional(R::BadTime);
    // The value is a number and in range, so it passes as to type; a moment must also be whole,
    // and failing that counts as BadTime, not BadSchema.
    QTest::newRow("half a millisecond")
        << QByteArray("{\"at\":1765800000000.5,\"clock\":1765800000500,\"list\":{\"tabs\":" + one +
                      "},\"v\":2}")
        << std::optional(R::BadTime);

    // Counts.
    QTest::newRow("101 tabs") << Payload(ManyTabs(101)) << std::optional(R::TooManyTabs);
    // Two tabs of 501 and 500 bosses: the limit is on the sum over the list, not on one tab.
    QTest::newRow("1,001 bosses over two tabs")
        << Payload(ManyBosses(1001, 501)) << std::optional(R::TooManyBosses);
    QTest::newRow("no tab") << Payload("[]") << std::optional(R::Empty);
    QTest::newRow("only empty tabs")
        << Payload("[" + Tab("Лес", "") + "]") << std::optional(R::Empty);

    // Text.
    QTest::newRow("empty name") << Payload("[" + Tab("Лес", Boss("")) + "]")
                                << std::optional(R::BadText);
    QTest::newRow("empty caption")
        << Payload("[" + Tab("", orc) + "]") << std::optional(R::BadText);
    QTest::newRow("name of 201 characters")
        << Payload("[" + Tab("Лес", Boss(QString(201, QChar(0x416)).toUtf8())) + "]")
        << std::optional(R::BadText);
    QTest::newRow("caption of 201 characters")
        << Payload("[" + Tab(QByteArray(201, 'a'), orc) + "]") << std::optional(R::BadText);
    // The doubled backslash puts a JSON escape into the payload. A raw control byte inside a
    // string would be invalid JSON and end as NotJson before the text rules were reached.
    QTest::newRow("bell in a name")
        << Payload("[" + Tab("Лес", Boss("О\\u0007рк")) + "]") << std::optional(R::BadText);
    QTest::newRow("NUL in a name")
        << Payload("[" + Tab("Лес", Boss("Орк\\u0000")) + "]") << std::optional(R::BadText);
    QTest::newRow("line break in a name")
        << Payload("[" + Tab("Лес", Boss("Орк\\nкороль")) + "]") << std::optional(R::BadText);
    QTest::newRow("tab in a caption")
        << Payload("[" + Tab("Л\\tес", orc) + "]") << std::optional(R::BadText);
    QTest::newRow("C1 control (NEL)")
        << Payload("[" + Tab("Лес", Boss("Орк\\u0085")) + "]") << std::optional(R::BadText);
    QTest::newRow("line separator")
        << Payload("[" + Tab("Лес", Boss("Орк\\u2028")) + "]") << std::optional(R::BadText);
    // Half of a surrogate pair is no character. The expected BadText, not NotJson, means that it
    // has to be caught by the text check.
    QTest::newRow("lone surrogate")
        << Payload("[" + Tab("Лес", Boss("Орк\\ud800")) + "]") << std::optional(R::BadText);
    QTest::newRow("non-character U+FFFF")
        << Payload("[" + Tab("Лес", Boss("Орк\\uffff")) + "]") << std::optional(R::BadText);

    // Numbers.
    const auto boss = [](const QByteArray& fields) {
        // The fields are appended after the name, so a row writes them without a leading comma and
        // can put in any mix of keys.
        return Payload("[" + Tab("Лес", "{\"name\":\"Орк\"," + fields + "}") + "]");
    };
    QTest::newRow("period 0") << boss("\"period\":0,\"x\":1,\"y\":2")
                              << std::optional(R::BadNumber);
    // 0.0009 s is just below the smallest period of 0.001 s. Being above zero isn't enough, which
    // the next row shows with the smallest positive double.
    QTest::newRow("period below a millisecond")
        << boss("\"period\":0.0009,\"x\":1,\"y\":2") << std::optional(R::BadNumber);
    QTest::newRow("period the tiniest double")
        << boss("\"period\":5e-324,\"x\":1,\"y\":2") << std::optional(R::BadNumber);
    QTest::newRow("negative period")
        << boss("\"period\":-600,\"x\":1,\"y\":2") << std::optional(R::BadNumber);
    // Past the limit by a hundredth of a second; a double still tells the two values apart at this
    // size.
    QTest::newRow("period past a million days")
        << boss("\"period\":86400000000.01,\"x\":1,\"y\":2") << std::optional(R::BadNumber);
    QTest::newRow("negative window")
        << boss("\"period\":600,\"window\":-1,\"x\":1,\"y\":2") << std::optional(R::BadNumber);
    QTest::newRow("lead past a million days")
        << boss("\"lead\":86400000001,\"period\":600,\"x\":1,\"y\":2")
        << std::optional(R::BadNumber);
    QTest::newRow("negative board lead")
        << Payload(one, "\"lead\":-5,") << std::optional(R::BadNumber);
    // 2147483648 is one above the largest 32-bit value. It has to be refused before any narrowing,
    // which could turn it into another, valid-looking coordinate.
    QTest::newRow("x past 32 bits")
        << boss("\"period\":600,\"x\":2147483648,\"y\":2") << std::optional(R::BadNumber);
    QTest::newRow("y below 32 bits")
        << boss("\"period\":600,\"x\":1,\"y\":-2147483649") << std::optional(R::BadNumber);
    QTest::newRow("x a fraction") << boss("\"period\":600,\"x\":1.5,\"y\":2")
                                  << std::optional(R::BadNumber);
}

void TestClanList::schema() {
    QFETCH(QByteArray, payload);
    QFETCH(std::optional<TListReject>, refused);
    const auto parsed = ParseList(payload);
    if (refused) {
        // This check must come before std::get, which throws if the variant holds the other type.
        QVERIFY2(std::holds_alternative<TListReject>(parsed), "accepted");
        QCOMPARE(static_cast<int>(std::get<TListReject>(parsed)), static_cast<int>(*refused));
    } else {
        // The message may be evaluated even when the check passes, so it asks for the held type
        // again before calling std::get on the refusal.
        QVERIFY2(std::holds_alternative<TSharedListRecord>(parsed),
                 std::holds_alternative<TListReject>(parsed)
                     ? qPrintable(QStringLiteral("refused: %1")
                                      .arg(static_cast<int>(std::get<TListReject>(parsed))))
                     : "");
        // The payload carries no author: the name comes from the topic, and the caller has to fill
        // it in.
        QVERIFY(std::get<TSharedListRecord>(parsed).Author.isEmpty());
    }
}

// The bytes a member sends, as README shows them: keys in order, zero window and leads left
// out, whole numbers without a fraction.
void TestClanList::wireBytes() {
    // Between them the three bosses cover a negative coordinate, window and lead both set, and a
    // fractional period. Zero coordinates are still written, as x and y are required keys, and the
    // empty tab keeps its empty array.
    TSharedListRecord r;
    r.ActionMs = 1765800000000;
    r.ClockMs = 1765800000500;
    r.Author = QStringLiteral("anna");
    r.List.Lead = 300;
    r.List.Tabs = {{QStringLiteral("Лес"),
                    {B("Орк", 600, 0, 0, 1, -2), B("Энт", 28800, 14400, 60), B("Ёж", 1800.5)}},
                   {QStringLiteral("Пусто"), {}}};
    const auto encoded = EncodeList(r);
    QVERIFY(std::holds_alternative<QByteArray>(encoded));
    QCOMPARE(QString::fromUtf8(std::get<QByteArray>(encoded)),
             QStringLiteral(
                 "{\"at\":1765800000000,\"clock\":1765800000500,\"list\":{\"lead\":300,\"tabs\":["
                 "{\"bosses\":[{\"name\":\"Орк\",\"period\":600,\"x\":1,\"y\":-2},"
                 "{\"lead\":60,\"name\":\"Энт\",\"period\":28800,\"window\":14400,\"x\":0,\"y\":0},"
                 "{\"name\":\"Ёж\",\"period\":1800.5,\"x\":0,\"y\":0}],\"caption\":\"Лес\"},"
                 "{\"bosses\":[],\"caption\":\"Пусто\"}]},\"v\":2}"));
    // With a lead of zero the key disappears, so "tabs" follows the brace of the list directly.
    r.List.Lead = 0;
    QVERIFY(std::get<QByteArray>(EncodeList(r)).contains("\"list\":{\"tabs\":["));
}

// What one member encodes, every other parses back to the same values: any text, the ends of
// every range, times no decimal form rounds.
void TestClanList::roundTrip() {
    TSharedListRecord r;
    r.ActionMs = MinMomentMs;
    r.ClockMs = MaxMomentMs;
    // The sum isn't the double nearest to 0.3 and needs 17 significant digits to survive. An
    // encoder writing fewer would bring back another value, as with 1.0 / 3.0 below.
    r.List.Lead = 0.1 + 0.2;  // 0.30000000000000004
    r.List.Tabs = {{QStringLiteral("Ἀθηνᾶ & <\"co\"> 𝔊"),
                    {B("Ωμέγα '€' ẞ \\ /", MaxListSeconds, MaxListSeconds, MinListSeconds,
                       INT32_MIN, INT32_MAX),
                     B("  spaced  ", 1.0 / 3.0, 0, 86399.999)}},
                   {QString(MaxListTextChars, QChar(0x416)), {B("x", MinListSeconds)}}};
    const auto encoded = EncodeList(r);
    QVERIFY(std::holds_alternative<QByteArray>(encoded));
    const auto parsed = ParseList(std::get<QByteArray>(encoded));
    QVERIFY(std::holds_alternative<TSharedListRecord>(parsed));
    TSharedListRecord back = std::get<TSharedListRecord>(parsed);
    QVERIFY(back.Author.isEmpty());
    back.Author = r.Author;
    // The comparison is exact, doubles included, with no tolerance.
    QVERIFY(back == r);
}

void TestClanList::encodeRefusesWhatReceiversRefuse_data() {
    QTest::addColumn<TSharedListRecord>("record");
    QTest::addColumn<int>("refused");
    const TSharedListRecord good = Record(1765800000000, QStringLiteral("anna"));
    // Each row spoils one thing in a fresh copy of the good record, so the expected reason can't
    // be hidden by a fault left from the row before.
    TSharedListRecord r = good;
    r.List.Tabs[0].Bosses[0].Name = QStringLiteral("Орк\n");
    QTest::newRow("line break in a name") << r << static_cast<int>(TListReject::BadText);
    r = good;
    r.List.Tabs[0].Bosses[0].Period = 0;
    QTest::newRow("period 0") << r << static_cast<int>(TListReject::BadNumber);
    r = good;
    r.ActionMs = 0;
    QTest::newRow("no moment") << r << static_cast<int>(TListReject::BadTime);
    r = good;
    r.List.Tabs.clear();
    QTest::newRow("nothing") << r << static_cast<int>(TListReject::Empty);
    // Within the counts, and still too long: 1,000 names of 200 characters of four bytes each.
    r = good;
    // 10 tabs of 100 bosses keep to both counts. The names alone take 1,000 x 200 x 4 = 800,000
    // bytes against a limit of 262,144, so the size shows only once the list is encoded.
    r.List.Tabs.assign(10, TSharedTab{QStringLiteral("t"), {}});
    for (TSharedTab& tab : r.List.Tabs) tab.Bosses.assign(100, B("", 600));
    // The bosses were made with empty names, which would be refused as BadText, so each must get
    // its long name before the row is added.
    for (TSharedTab& tab : r.List.Tabs)
        for (TSharedBoss& boss : tab.Bosses)
            boss.Name = QString::fromStdU32String(std::u32string(MaxListTextChars, U'𝔊'));
    QTest::newRow("longer than 256 KiB") << r << static_cast<int>(TListReject::TooLarge);
}

void TestClanList::encodeRefusesWhatReceiversRefuse() {
    QFETCH(TSharedListRecord, record);
    QFETCH(int, refused);
    const auto encoded = EncodeList(record);
    QVERIFY(std::holds_alternative<TListReject>(encoded));
    QCOMPARE(static_cast<int>(std::get<TListReject>(encoded)), refused);
}

void TestClanList::problemsNameTheirPlace() {
    TSharedList list;
    list.Tabs = {{QStringLiteral("Лес"), {B("Орк", 600)}},
                 {QStringLiteral("Горы"), {B("Йети", 600), B("Волк", 600), B("Гарпия", 600)}}};
    // The list starts out valid. The faults below are added and left in, and each check must
    // report the first one in reading order.
    QCOMPARE(CheckList(list), std::nullopt);
    list.Tabs[1].Bosses[2].Name = QStringLiteral("Гар\tпия");
    list.Tabs[1].Bosses[1].Window = -1;
    // The problem gives the reason, then the tab's and the boss's index, from 0. Boss 1's window
    // is reported before boss 2's name, though the name was spoiled first.
    QCOMPARE(CheckList(list), std::optional(TListProblem{TListReject::BadNumber, 1, 1}));
    list.Tabs[1].Bosses[1].Window = 0;
    QCOMPARE(CheckList(list), std::optional(TListProblem{TListReject::BadText, 1, 2}));
    list.Tabs[0].Caption.clear();
    // -1 as the boss index means that the tab itself is at fault, here its caption. The bad name
    // in tab 1 is still there but comes later.
    QCOMPARE(CheckList(list), std::optional(TListProblem{TListReject::BadText, 0, -1}));
    list.Lead = -1;
    // Both indexes are -1 for a fault of the list as a whole, and the board's lead is looked at
    // before the tabs.
    QCOMPARE(CheckList(list), std::optional(TListProblem{TListReject::BadNumber, -1, -1}));
    // Counted as the room counts its other records.
    QCOMPARE(ClanRejectOf(TListReject::TooManyBosses), TClanReject::TooLarge);
    QCOMPARE(ClanRejectOf(TListReject::BadText), TClanReject::BadSchema);
    QCOMPARE(ClanRejectOf(TListReject::UnknownVersion), TClanReject::UnknownVersion);
}

// Every order of arrival gives the same room list: the newest by moment, then author name;
// an author's own older list, coming late, changes nothing.
void TestClanList::newestWhateverTheOrder() {
    const std::vector<TSharedListRecord> records{
        Record(1765800000000, QStringLiteral("anna"), 600),
        Record(1765800005000, QStringLiteral("anna"), 700),   // anna's newer list
        Record(1765800005000, QStringLiteral("boris"), 800),  // same moment, later name: wins
        Record(1765800004000, QStringLiteral("vera"), 900),
        Record(1765800001000, QStringLiteral("boris"), 1000),  // boris's older list
    };
    // std::next_permutation goes through all orders only from the sorted one, so the indexes must
    // start ascending.
    std::vector<int> order{0, 1, 2, 3, 4};
    int orders = 0;
    do {
        // A fresh store for each order, or lists kept from the round before would hide a
        // dependence on arrival.
        TClanLists lists;
        for (const int i : order)
            lists.Put(records[static_cast<std::size_t>(i)].Author,
                      records[static_cast<std::size_t>(i)]);
        QVERIFY(lists.Newest());
        QCOMPARE(lists.Newest()->Author, QStringLiteral("boris"));
        QCOMPARE(lists.Newest()->List.Tabs[0].Bosses[0].Period, 800.0);
        QCOMPARE(lists.Of(QStringLiteral("anna"))->List.Tabs[0].Bosses[0].Period, 700.0);
        // Five records come from three authors, so one list each remains for anna, boris and vera.
        QCOMPARE(lists.Lists().size(), std::size_t{3});
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    // 5! = 120 orders, which proves that the loop didn't stop early.
    QCOMPARE(orders, 120);
}

void TestClanList::olderCopyAndErase() {
    TClanLists lists;
    // Put returns whether the room's newest list changed, not whether the record was kept; the
    // checks below depend on that difference.
    const auto put = [&lists](std::int64_t at, const QString& author, double period) {
        return lists.Put(author, Record(at, author, period));
    };
    QVERIFY(!lists.Newest());
    QVERIFY(put(1765800000000, QStringLiteral("anna"), 600));
    QVERIFY(put(1765800001000, QStringLiteral("boris"), 700));
    // An older list of the room's author, and one of someone not newest: the room's list stays.
    QVERIFY(!put(1765800000500, QStringLiteral("boris"), 900));
    // Kept, yet false: ...0200 is newer than anna's own ...0000 but older than boris's ...1000, so
    // her list changes and the room's doesn't.
    QVERIFY(!put(1765800000200, QStringLiteral("anna"), 650));
    QCOMPARE(lists.Of(QStringLiteral("anna"))->List.Tabs[0].Bosses[0].Period, 650.0);
    QCOMPARE(lists.Newest()->List.Tabs[0].Bosses[0].Period, 700.0);
    // The same list again: nothing changes.
    QVERIFY(!put(1765800001000, QStringLiteral("boris"), 700));
    // Cleared: the next newest is the room's.
    QVERIFY(!lists.Erase(QStringLiteral("vera")));
    QVERIFY(!lists.Erase(QStringLiteral("anna")));
    QVERIFY(!lists.Of(QStringLiteral("anna")));
    // Her list returns with the very moment it had before. An erased author leaves no mark that
    // would turn it away, and the checks after boris is erased find it as the newest.
    QVERIFY(!put(1765800000200, QStringLiteral("anna"), 650));
    QVERIFY(lists.Erase(QStringLiteral("boris")));
    QCOMPARE(lists.Newest()->Author, QStringLiteral("anna"));
    QVERIFY(lists.Erase(QStringLiteral("anna")));
    QVERIFY(!lists.Newest());
    // The author is the topic's, whatever the record says.
    QVERIFY(lists.Put(QStringLiteral("gleb"), Record(1765800000000, QStringLiteral("anna"), 600)));
    QCOMPARE(lists.Newest()->Author, QStringLiteral("gleb"));
}

// The member's list against the room's, tab by tab.
void TestClanList::diff() {
    TSharedList own;
    // "Орк" stands twice in the tab on purpose: bosses of one name are paired in order, the first
    // with the room's first and the second with its second.
    own.Tabs = {
        {QStringLiteral("Лес"), {B("Орк", 600, 0, 0, 1, 1), B("Энт", 28800, 14400), B("Орк", 600)}},
        {QStringLiteral("Пещера"), {B("Дракон", 86400)}}};
    TSharedList room;
    room.Lead = 300;
    room.Tabs = {
        {QStringLiteral("Лес"), {B("Орк", 900, 0, 60, 1, 5), B("Орк", 600), B("Волк", 300)}},
        {QStringLiteral("Горы"), {B("Йети", 7200, 600)}}};
    const TListDiff diff = DiffLists(own, room);

    // The pair is own value, then the room's. The member's lead of 0 counts as the default 120
    // seconds, so 120 is shown.
    QCOMPARE(diff.Lead, std::optional(std::pair(120.0, 300.0)));
    // The second "Орк" moves from third place to second because "Энт" is gone, but the bosses
    // found in both lists keep their order among themselves, so that isn't a reordering.
    QVERIFY(!diff.Reordered);
    QCOMPARE(diff.Tabs.size(), std::size_t{3});

    const TTabDiff& forest = diff.Tabs[0];
    QCOMPARE(forest.Caption, QStringLiteral("Лес"));
    QCOMPARE(forest.Kind, TTabDiff::TKind::Kept);
    // The 0 isn't the place in the tab: "Волк" is third in the room's tab and "Энт" second in the
    // member's, and both have 0.
    QCOMPARE(forest.Added, (std::vector<TListedBoss>{{B("Волк", 300), 0}}));
    QCOMPARE(forest.Removed, (std::vector<TListedBoss>{{B("Энт", 28800, 14400), 0}}));
    // Old boss, new boss, then a bit for each field that differs: period 600 to 900, lead 0 to 60,
    // y 1 to 5. X is 1 in both and has no bit. The second "Орк" is equal on both sides and isn't
    // listed.
    QCOMPARE(forest.Changed,
             (std::vector<TBossChange>{{B("Орк", 600, 0, 0, 1, 1), B("Орк", 900, 0, 60, 1, 5), 0,
                                        FieldPeriod | FieldLead | FieldY}}));

    // Tabs follow the room's order, and those only the member has come after them.
    const TTabDiff& mountains = diff.Tabs[1];
    QCOMPARE(mountains.Caption, QStringLiteral("Горы"));
    QCOMPARE(mountains.Kind, TTabDiff::TKind::Added);
    // A tab that is new as a whole lists its bosses as added, so a reader of the diff needs no
    // second source for them.
    QCOMPARE(mountains.Added, (std::vector<TListedBoss>{{B("Йети", 7200, 600), 0}}));
    QVERIFY(mountains.Removed.empty() && mountains.Changed.empty());

    const TTabDiff& cave = diff.Tabs[2];
    QCOMPARE(cave.Caption, QStringLiteral("Пещера"));
    QCOMPARE(cave.Kind, TTabDiff::TKind::Removed);
    QCOMPARE(cave.Removed, (std::vector<TListedBoss>{{B("Дракон", 86400), 0}}));
    QVERIFY(!diff.Empty());
}

void TestClanList::diffOrderAndSameList() {
    TSharedList own;
    own.Tabs = {{QStringLiteral("A"), {B("x", 60), B("y", 60)}},
                {QStringLiteral("B"), {B("z", 60)}}};
    QVERIFY(DiffLists(own, own).Empty());

    // The board's default warning time, said as 0 or as two minutes, is the same.
    TSharedList explicitLead = own;
    explicitLead.Lead = 120;
    QVERIFY(DiffLists(own, explicitLead).Empty());

    TSharedList bosses = own;
    std::swap(bosses.Tabs[0].Bosses[0], bosses.Tabs[0].Bosses[1]);
    TListDiff diff = DiffLists(own, bosses);
    // A pure change of order sets the flag alone: the tab has no entry, so code that looks just at
    // Tabs would miss it.
    QVERIFY(diff.Reordered && diff.Tabs.empty() && !diff.Lead);

    TSharedList tabs = own;
    std::swap(tabs.Tabs[0], tabs.Tabs[1]);
    diff = DiffLists(own, tabs);
    QVERIFY(diff.Reordered && diff.Tabs.empty());

    // A boss that moves to another tab has another key: it goes from one and comes to the other.
    TSharedList moved = own;
    // The copy must be taken before pop_back, which removes that same boss from the first tab.
    moved.Tabs[1].Bosses.push_back(moved.Tabs[0].Bosses[1]);
    moved.Tabs[0].Bosses.pop_back();
    diff = DiffLists(own, moved);
    // Moving "y" leaves "x" and "z" where they were, so this counts as one removal and one
    // addition and not as a new order.
    QVERIFY(!diff.Reordered);
    QCOMPARE(diff.Tabs.size(), std::size_t{2});
    QCOMPARE(diff.Tabs[0].Removed, (std::vector<TListedBoss>{{B("y", 60), 0}}));
    QCOMPARE(diff.Tabs[1].Added, (std::vector<TListedBoss>{{B("y", 60), 0}}));
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file below is included
// because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestClanList)
#include "tst_clanlist.moc"
