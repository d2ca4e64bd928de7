// A boss list from elsewhere taken into the player's own settings file: the file keeps its
// encoding, comments and form and changes only in the list (and the board's warning time);
// bosses are matched by key so that kept ones keep their bytes and timers; the result reads
// back, by the list reader and by the document the window loads.

#include <iconv.h>

#include <QTest>

#include "SettingsTestSupport.h"
#include "TakenList.h"

using namespace bosstimer;
using bosstimer::test::ErrorOf;
using bosstimer::test::ReadFile;
using bosstimer::test::SettingsFile;
using bosstimer::test::TRecordingBuilder;
using bosstimer::test::WriteFile;

namespace {

// UTF-8 text as a file in the encoding given (its name put for @ENC@).
QByteArray AsFile(const QByteArray& utf8, const char* encoding) {
    QByteArray text = utf8;
    text.replace("@ENC@", encoding);
    if (qstrcmp(encoding, "UTF-8") == 0) return text;
    iconv_t cd = iconv_open(encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) qFatal("no converter for %s", encoding);
    QByteArray out(text.size() * 4 + 16, '\0');
    char* in = text.data();
    size_t inLeft = static_cast<size_t>(text.size());
    char* o = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1))
        qFatal("cannot convert to %s", encoding);
    iconv_close(cd);
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

// Where two files part, as cmp reports it: empty when they are the same.
QString Cmp(const QByteArray& actual, const QByteArray& expected) {
    if (actual == expected) return {};
    qsizetype i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    return QStringLiteral(
               "differ: byte %1 (actual %2 bytes, expected %3)\nactual:   %4\nexpected: %5")
        .arg(i + 1)
        .arg(actual.size())
        .arg(expected.size())
        .arg(QString::fromLatin1(actual.mid(std::max<qsizetype>(0, i - 20), 60)),
             QString::fromLatin1(expected.mid(std::max<qsizetype>(0, i - 20), 60)));
}

TBossList Plain(TBossList list) {
    for (TTabEntry& tab : list) {
        tab.Original = -1;
        for (TBossEntry& boss : tab.Bosses) boss.Original = -1;
    }
    return list;
}

TBossEntry Boss(const char* name, std::int32_t x, std::int32_t y, double period, double window = 0,
                double lead = 0) {
    return {-1, name, x, y, period, window, lead};
}

// A member's file: comments before, inside and after the list, a comment on a boss's line, two
// bosses of one name, the board's warning time with a comment of its own.
const QByteArray Member =
    "<?xml version=\"1.0\" encoding=\"@ENC@\"?>\n"
    "<!-- my bosses -->\n"
    "<bosstimer>\n"
    "  <lamp on=\"0\"/>\n"
    "  <sound on=\"1\"/>\n"
    "  <alarm lead=\"300\"/> <!-- five minutes -->\n"
    "  <tabs>\n"
    "    <page caption=\"Топи\">\n"
    "      <!-- the first -->\n"
    "      <boss name=\"Страж\" x=\"12\" y=\"40\" deltatime=\"600\"/>\n"
    "      <boss name=\"Ведьма\" x=\"-3\" y=\"7\" deltatime=\"1800,5\"/> <!-- slow -->\n"
    "      <boss name=\"Страж\" x=\"1\" y=\"1\" deltatime=\"600\" window=\"60\"/>\n"
    "    </page>\n"
    "    <page caption=\"Крепость\">\n"
    "      <boss name=\"Вепрь\" x=\"0\" y=\"0\" deltatime=\"3600\"/>\n"
    "    </page>\n"
    "  </tabs>\n"
    "  <!-- after the tabs -->\n"
    "</bosstimer>\n";

// The room's list: the first Страж as the member has it, Ведьма with another period, the
// second Страж gone, a boss whose name no legacy encoding holds; Крепость gone, Горы new; the
// board's warning time the default.
TBossList RoomList() {
    return {{-1,
             "Топи",
             {Boss("Страж", 12, 40, 600), Boss("Ведьма", -3, 7, 2400),
              Boss("Ἀθηνᾶ 🐉", 5, 6, 7200, 600, 60)}},
            {-1, "Горы", {Boss("Йети", 0, 0, 86400)}}};
}

// The member's file with the room's list: only the list's content and the warning time differ.
const QByteArray Taken =
    "<?xml version=\"1.0\" encoding=\"@ENC@\"?>\n"
    "<!-- my bosses -->\n"
    "<bosstimer>\n"
    "  <lamp on=\"0\"/>\n"
    "  <sound on=\"1\"/>\n"
    "  <alarm lead=\"120\"/> <!-- five minutes -->\n"
    "  <tabs>\n"
    "    <page caption=\"Топи\">\n"
    "      <!-- the first -->\n"
    "      <boss name=\"Страж\" x=\"12\" y=\"40\" deltatime=\"600\"/>\n"
    "      <boss name=\"Ведьма\" x=\"-3\" y=\"7\" deltatime=\"2400\"/> <!-- slow -->\n"
    "      <boss name=\"@NAME@\" x=\"5\" y=\"6\" deltatime=\"7200\" window=\"600\" lead=\"60\"/>\n"
    "    </page>\n"
    "    <page caption=\"Горы\">\n"
    "      <boss name=\"Йети\" x=\"0\" y=\"0\" deltatime=\"86400\"/>\n"
    "    </page>\n"
    "  </tabs>\n"
    "  <!-- after the tabs -->\n"
    "</bosstimer>\n";

}  // namespace

class TestTakenList : public QObject {
    Q_OBJECT

private slots:
    void takesTheList_data();
    void takesTheList();
    void ownListChangesNothing_data();
    void ownListChangesNothing();
    void boardLead_data();
    void boardLead();
    void matchesByKey();
    void refused();
    void intoTheFile();
};

void TestTakenList::takesTheList_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("UTF-8") << AsFile(Member, "UTF-8")
                           << AsFile(QByteArray(Taken).replace("@NAME@", "Ἀθηνᾶ 🐉"), "UTF-8");
    // What windows-1251 cannot hold goes in as character references.
    QTest::newRow("windows-1251")
        << AsFile(Member, "windows-1251")
        << AsFile(QByteArray(Taken).replace("@NAME@", "&#7944;&#952;&#951;&#957;&#8118; &#128009;"),
                  "windows-1251");
}

void TestTakenList::takesTheList() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const QString path = QStringLiteral("bosstimer.xml");
    const TTakenList taken = TakeBossList(input, RoomList(), 0, path);
    const QString cmp = Cmp(taken.Bytes, expected);
    QVERIFY2(cmp.isEmpty(), qPrintable(cmp));
    QVERIFY(taken.Changed);

    // It reads back as the room's list, by the list reader and by the window's own.
    QCOMPARE(Plain(ReadBossList(taken.Bytes, path)), RoomList());
    QCOMPARE(ReadBoardLead(taken.Bytes, path), 120.0);
    QTemporaryDir dir;
    TSettingsDocument doc;
    doc.LoadFromFile(SettingsFile(dir, taken.Bytes));
    TBossTimers timers;
    TRecordingBuilder builder;
    doc.BuildPages(timers, builder);
    QCOMPARE(timers.Count(), 4);
    QCOMPARE(timers[2].Name, std::string("Ἀθηνᾶ 🐉"));
    QCOMPARE(doc.AlarmLead() * SecondsPerDay, 120.0);

    // The timers of the kept bosses go on under their keys; the others' end.
    const TKeyChanges expectedChanges{{{"Топи", "Страж", 0}, {"Топи", "Страж", 0}},
                                      {{"Топи", "Ведьма", 0}, {"Топи", "Ведьма", 0}}};
    QCOMPARE(taken.Changes, expectedChanges);
}

void TestTakenList::ownListChangesNothing_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("UTF-8") << AsFile(Member, "UTF-8");
    QTest::newRow("windows-1251") << AsFile(Member, "windows-1251");
    QTest::newRow("UTF-16, no warning time")
        << QByteArray("\xff\xfe", 2) +
               AsFile(QByteArray(Member).replace("  <alarm lead=\"300\"/> <!-- five minutes -->\n",
                                                 ""),
                      "UTF-16LE");
    QTest::newRow("single quotes, own names, references") << QByteArray(
        "<r>\n\t<tabs>\n\t\t<z caption='A &amp; B'>\n\t\t\t<m deltatime=' 60.0 ' "
        "name='&#1044;' y='+2' x='1'/>\n\t\t</z>\n\t\t<z caption='E'/>\n\t</tabs>\n</r>\n");
}

// Taking the list the file already holds writes nothing new: not a byte changes.
void TestTakenList::ownListChangesNothing() {
    QFETCH(QByteArray, input);
    const QString path = QStringLiteral("f.xml");
    const TTakenList taken =
        TakeBossList(input, Plain(ReadBossList(input, path)), ReadBoardLead(input, path), path);
    QVERIFY(!taken.Changed);
    QCOMPARE(taken.Bytes, input);
}

void TestTakenList::boardLead_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<double>("lead");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray bare =
        "<settings>\n  <lamp on=\"0\"/>\n  <tabs>\n    <page caption=\"A\">\n      <boss "
        "name=\"B\" x=\"1\" y=\"2\" deltatime=\"60\"/>\n    </page>\n  </tabs>\n</settings>\n";
    QTest::newRow("the default into a file without one: nothing") << bare << 0.0 << bare;
    QTest::newRow("two minutes into a file without one: nothing") << bare << 120.0 << bare;
    QTest::newRow("another into a file without one: the element added")
        << bare << 90.5
        << QByteArray(bare).replace("  </tabs>\n", "  </tabs>\n  <alarm lead=\"90.5\"/>\n");
    const QByteArray withLead = QByteArray(bare).replace(
        "<lamp on=\"0\"/>\n", "<lamp on=\"0\"/>\n  <alarm lead='300' note='mine'/>\n");
    QTest::newRow("the same: nothing") << withLead << 300.0 << withLead;
    QTest::newRow("another: only the value")
        << withLead << 600.0 << QByteArray(withLead).replace("'300'", "'600'");
    QTest::newRow("the default over one of its own: two minutes written")
        << withLead << 0.0 << QByteArray(withLead).replace("'300'", "'120'");
}

void TestTakenList::boardLead() {
    QFETCH(QByteArray, input);
    QFETCH(double, lead);
    QFETCH(QByteArray, expected);
    const QString path = QStringLiteral("f.xml");
    const TTakenList taken = TakeBossList(input, Plain(ReadBossList(input, path)), lead, path);
    const QString cmp = Cmp(taken.Bytes, expected);
    QVERIFY2(cmp.isEmpty(), qPrintable(cmp));
    QCOMPARE(taken.Changed, input != expected);
}

// Pages by caption and their place among pages of that caption; bosses by key.
void TestTakenList::matchesByKey() {
    const TBossList file = ReadBossList(
        "<r><tabs>"
        "<p caption=\"A\"><b name=\"X\" x=\"0\" y=\"0\" deltatime=\"1\"/>"
        "<b name=\"X\" x=\"0\" y=\"0\" deltatime=\"1\"/></p>"
        "<p caption=\"B\"><b name=\"Y\" x=\"0\" y=\"0\" deltatime=\"1\"/></p>"
        "<p caption=\"A\"><b name=\"Z\" x=\"0\" y=\"0\" deltatime=\"1\"/></p>"
        "</tabs></r>",
        QStringLiteral("f.xml"));
    const TBossList wanted{
        {-1, "A", {Boss("Z", 0, 0, 1), Boss("X", 0, 0, 1)}},                       // first A
        {-1, "C", {Boss("Y", 0, 0, 1)}},                                           // B's Y: new
        {-1, "A", {Boss("X", 0, 0, 1), Boss("X", 0, 0, 1), Boss("W", 0, 0, 1)}}};  // second A
    const TBossList matched = MatchByKey(file, wanted);
    QCOMPARE(matched[0].Original, 0);
    QCOMPARE(matched[1].Original, -1);
    QCOMPARE(matched[2].Original, 2);
    // Z is (A, Z, 0) wherever its page; the X are (A, X, 0), (A, X, 1), (A, X, 2) in list order.
    QCOMPARE(matched[0].Bosses[0].Original, 3);
    QCOMPARE(matched[0].Bosses[1].Original, 0);
    QCOMPARE(matched[1].Bosses[0].Original, -1);
    QCOMPARE(matched[2].Bosses[0].Original, 1);
    QCOMPARE(matched[2].Bosses[1].Original, -1);
    QCOMPARE(matched[2].Bosses[2].Original, -1);
}

// A list the file cannot hold, or a file that cannot be read: an error that names the file, and
// nothing given out.
void TestTakenList::refused() {
    const QByteArray input = AsFile(Member, "UTF-8");
    TBossList bad = RoomList();
    bad[0].Bosses[2].Name = "a\x01";
    QString error = ErrorOf([&] { TakeBossList(input, bad, 0, QStringLiteral("f.xml")); });
    QVERIFY2(error.startsWith(QStringLiteral("f.xml: ")) && error.contains(QStringLiteral("имя")),
             qPrintable(error));
    error = ErrorOf([&] {
        TakeBossList(input.left(input.size() / 2), RoomList(), 0, QStringLiteral("f.xml"));
    });
    QVERIFY2(error.startsWith(QStringLiteral("f.xml:")), qPrintable(error));
}

// Into the file on disk; a file someone else saved between reading and saving is not written
// over.
void TestTakenList::intoTheFile() {
    QTemporaryDir dir;
    const QByteArray input = AsFile(Member, "windows-1251");
    const QString path = SettingsFile(dir, input);
    const TTakenList taken = TakeBossListIntoFile(path, RoomList(), 0);
    QVERIFY(taken.Changed);
    QCOMPARE(ReadFile(path), taken.Bytes);
    QCOMPARE(Plain(ReadBossList(ReadFile(path), path)), RoomList());
    // Again: the file holds the list, nothing is written.
    QVERIFY(!TakeBossListIntoFile(path, RoomList(), 0).Changed);

    QVERIFY(WriteFile(path, input));
    const TTakenList again = TakeBossList(input, RoomList(), 0, path);
    QByteArray theirs = input;
    theirs.replace("<!-- my bosses -->", "<!-- theirs -->");
    QVERIFY(WriteFile(path, theirs));
    QVERIFY(!SaveTakenList(path, input, again.Bytes));
    QCOMPARE(ReadFile(path), theirs);
    QVERIFY(SaveTakenList(path, theirs, again.Bytes));
    QCOMPARE(ReadFile(path), again.Bytes);
}

QTEST_GUILESS_MAIN(TestTakenList)
#include "tst_takenlist.moc"
