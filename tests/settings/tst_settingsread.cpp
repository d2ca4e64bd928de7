// Reading the settings document: the switch states, the pages and bosses handed to the page
// builder, the conversions of x, y and deltatime, and what is left when a value fails.

#include <QTest>
#include <optional>

#include "SettingsTestSupport.h"

using namespace bosstimer;
using bosstimer::test::ErrorOf;
using bosstimer::test::Fixture;
using bosstimer::test::SettingsFile;
using bosstimer::test::TRecordingBuilder;

namespace {

// A document loaded from inline text in a folder of its own.
struct TLoadedText {
    // Must stay declared before path: members are initialised in this order, and the initialiser
    // of path already writes into the folder. The folder is removed with the object, so path is
    // usable only while the object lives.
    QTemporaryDir dir;
    QString path;
    TSettingsDocument doc;

    // The load is not wrapped in ErrorOf, so the text passed in has to be one that loads. Tests of
    // bad values rely on this: their files parse, and the error comes later from BuildPages.
    explicit TLoadedText(const QByteArray& xml) : path(SettingsFile(dir, xml)) {
        doc.LoadFromFile(path);
    }
};

QByteArray Root(const QByteArray& children) {
    return "<bosstimer>" + children + "</bosstimer>";
}

// -1 for "no state", else 0 or 1: a form QTest can put in a data table.
int StateCode(std::optional<bool> state) {
    // Keeps "no such element" (-1) apart from "element present but not on" (0), which a plain bool
    // could not do.
    return state ? int(*state) : -1;
}

// The name goes into the attribute unescaped, so callers must pass text that is valid there. The
// other values are fixed ones that convert, so such a boss does not fail by itself.
QByteArray Boss(const QByteArray& name) {
    return "<boss name=\"" + name + "\" x=\"1\" y=\"2\" deltatime=\"60\"/>";
}

}  // namespace

// Most tests load a text, run BuildPages with a timer list and a recording builder, and compare
// the recorded calls and the timers. The order of the calls is part of what is checked.
class TestSettingsRead : public QObject {
    Q_OBJECT

private slots:
    void pathForProgram_data();
    void pathForProgram();
    void switchStates_data();
    void switchStates();
    void rootWithoutChildren();
    void pagesAndNumbering_data();
    void pagesAndNumbering();
    void nonElementChildrenAreSkipped();
    void conversions_data();
    void conversions();
    void bossFailureLeavesPartialResult_data();
    void bossFailureLeavesPartialResult();
    void captionFailureLeavesPageWithoutCaption();
    void expandedValueIsBounded_data();
    void expandedValueIsBounded();
    void encodedFixtures_data();
    void encodedFixtures();
    void nothingBuiltWhenNotLoaded();
};

void TestSettingsRead::pathForProgram_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("settings");
    QTest::newRow("no extension") << QStringLiteral("/opt/bt/bosstimer")
                                  << QStringLiteral("/opt/bt/bosstimer.xml");
    QTest::newRow("extension replaced") << QStringLiteral("/a/T.exe") << QStringLiteral("/a/T.xml");
    // Only the part after the last dot is replaced: bosstimer.old.bin keeps ".old" and gives
    // bosstimer.old.xml.
    QTest::newRow("only the last extension")
        << QStringLiteral("/a/bosstimer.old.bin") << QStringLiteral("/a/bosstimer.old.xml");
    // The dot belongs to the folder bt.d. Searching the whole path for the last dot would give
    // /opt/bt.xml.
    QTest::newRow("dot in a folder name")
        << QStringLiteral("/opt/bt.d/bosstimer") << QStringLiteral("/opt/bt.d/bosstimer.xml");
    // A leading dot marks a hidden file and starts no extension. Treating it as one would leave
    // just ".xml" as the file name.
    QTest::newRow("hidden file name")
        << QStringLiteral("/home/u/.bosstimer") << QStringLiteral("/home/u/.bosstimer.xml");
    QTest::newRow("relative") << QStringLiteral("bosstimer") << QStringLiteral("bosstimer.xml");
}

void TestSettingsRead::pathForProgram() {
    QFETCH(QString, program);
    QFETCH(QString, settings);
    QCOMPARE(TSettingsDocument::PathForProgram(program), settings);
}

// The expected codes are those of StateCode: 1 for on, 0 for an element that is present but not
// on, -1 for no such element.
void TestSettingsRead::switchStates_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("lamp");
    QTest::addColumn<int>("sound");

    QTest::newRow("1 checks") << Root("<lamp on=\"1\"/><sound on=\"1\"/>") << 1 << 1;
    QTest::newRow("0 leaves unchecked") << Root("<lamp on=\"0\"/><sound on=\"0\"/>") << 0 << 0;
    // Nothing but the exact text 1 means on; other words are not an error, they read as off.
    QTest::newRow("other words") << Root("<lamp on=\"yes\"/><sound on=\"true\"/>") << 0 << 0;
    // The value is not trimmed, unlike x, y and deltatime, where spaces around the number are
    // accepted.
    QTest::newRow("1 with spaces") << Root("<lamp on=\" 1 \"/><sound on=\"1 \"/>") << 0 << 0;
    // The element exists, so the state is 0 and not -1, even with its attribute missing or
    // misnamed.
    QTest::newRow("no on attribute") << Root("<lamp/><sound off=\"1\"/>") << 0 << 0;
    // The attribute a:on lies in a namespace and must not be taken for the plain on.
    QTest::newRow("prefixed on is another attribute")
        << Root("<lamp xmlns:a=\"urn:a\" a:on=\"1\"/><sound on=\"1\"/>") << 0 << 1;
    // Character 49 is the digit 1, so the comparison must see the value after references are
    // resolved.
    QTest::newRow("character reference to 1")
        << Root("<lamp on=\"&#49;\"/><sound on=\"0\"/>") << 1 << 0;
    // The lamp value expands to "1" and is on. The sound value expands to "10", which is not "1",
    // so it is off; comparing just the start of the value would get this wrong.
    QTest::newRow("entity expanding to 1")
        << QByteArray("<!DOCTYPE bosstimer [<!ENTITY one \"1\">]>" +
                      Root("<lamp on=\"&one;\"/><sound on=\"&one;0\"/>"))
        << 1 << 0;
    QTest::newRow("no such elements") << Root("<tabs/>") << -1 << -1;
    QTest::newRow("first of two is read")
        << Root("<lamp on=\"0\"/><sound on=\"1\"/><lamp on=\"1\"/><sound on=\"0\"/>") << 0 << 1;
    QTest::newRow("only children of the root")
        << Root("<tabs><lamp on=\"1\"/><sound on=\"1\"/></tabs>") << -1 << -1;
    // The instructions have lamp and sound as their targets, so a search by node name that did not
    // check for elements would find them.
    QTest::newRow("comments and instructions are not elements")
        << Root("<!--lamp--><?lamp on=\"1\"?><?sound on=\"1\"?>") << -1 << -1;
    QTest::newRow("names match exactly") << Root("<Lamp on=\"1\"/><SOUND on=\"1\"/>") << -1 << -1;
    // A prefix makes the name differ, so the lamp counts as absent.
    QTest::newRow("prefixed name is another name")
        << Root("<x:lamp xmlns:x=\"urn:x\" on=\"1\"/><sound on=\"1\"/>") << -1 << 1;
    // A default namespace applies to unprefixed elements, yet they must still be found by their
    // plain names.
    QTest::newRow("default namespace")
        << QByteArray("<bosstimer xmlns=\"urn:b\"><lamp on=\"1\"/><sound on=\"0\"/></bosstimer>")
        << 1 << 0;
}

void TestSettingsRead::switchStates() {
    QFETCH(QByteArray, xml);
    QFETCH(int, lamp);
    QFETCH(int, sound);
    TLoadedText loaded(xml);
    QCOMPARE(StateCode(loaded.doc.LampState()), lamp);
    QCOMPARE(StateCode(loaded.doc.SoundState()), sound);
}

void TestSettingsRead::rootWithoutChildren() {
    TLoadedText loaded("<?xml version=\"1.0\"?>\n<bosstimer/>\n");
    QVERIFY(loaded.doc.Loaded());
    QCOMPARE(StateCode(loaded.doc.LampState()), -1);
    QCOMPARE(StateCode(loaded.doc.SoundState()), -1);
    TBossTimers timers;
    TRecordingBuilder builder;
    loaded.doc.BuildPages(timers, builder);
    // A loaded document without pages still clears the builder, while one that is not loaded makes
    // no call at all, as nothingBuiltWhenNotLoaded checks.
    QCOMPARE(builder.Calls, QStringList{QStringLiteral("clear")});
    QCOMPARE(timers.Count(), 0);
}

// A grid call gives the page, its rows, the index of its first timer and its number of bosses; a
// row call gives the page, the row in it, the timer index and the name. Pages, rows and timers
// count from 0.
void TestSettingsRead::pagesAndNumbering_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("timersBefore");
    QTest::addColumn<QStringList>("calls");

    // The first page takes timers 0 and 1. The empty page still gets a grid of one row, with first
    // 2 and count 0. It uses no timer, so the third page starts at 2 as well and takes 2 to 4.
    QTest::newRow("pages of 2, 0 and 3 bosses")
        << Root(
               "<tabs>"
               "<page caption=\"Ashen Vale\">" +
               Boss("Cinderjaw") + Boss("Murkfang") +
               "</page>"
               "<page caption=\"Empty Ford\"/>"
               "<page caption=\"Glass Peaks\">" +
               Boss("Shardwing") + Boss("Old Hollow") + Boss("Brisket the Vast") +
               "</page>"
               "</tabs>")
        << 0
        << QStringList{QStringLiteral("clear"),
                       QStringLiteral("page 0"),
                       QStringLiteral("caption 0 Ashen Vale"),
                       QStringLiteral("grid 0 rows 2 first 0 count 2"),
                       QStringLiteral("row 0 0 timer 0 Cinderjaw"),
                       QStringLiteral("row 0 1 timer 1 Murkfang"),
                       QStringLiteral("page 1"),
                       QStringLiteral("caption 1 Empty Ford"),
                       QStringLiteral("grid 1 rows 1 first 2 count 0"),
                       QStringLiteral("page 2"),
                       QStringLiteral("caption 2 Glass Peaks"),
                       QStringLiteral("grid 2 rows 3 first 2 count 3"),
                       QStringLiteral("row 2 0 timer 2 Shardwing"),
                       QStringLiteral("row 2 1 timer 3 Old Hollow"),
                       QStringLiteral("row 2 2 timer 4 Brisket the Vast")};
    // Two timers are in the list beforehand, so the first boss gets index 2: BuildPages appends to
    // the list and does not empty it.
    QTest::newRow("numbering continues the timer list")
        << Root("<tabs><page caption=\"Ashen Vale\">" + Boss("Cinderjaw") + "</page></tabs>") << 2
        << QStringList{QStringLiteral("clear"), QStringLiteral("page 0"),
                       QStringLiteral("caption 0 Ashen Vale"),
                       QStringLiteral("grid 0 rows 1 first 2 count 1"),
                       QStringLiteral("row 0 0 timer 2 Cinderjaw")};
    // Position decides, not the name: a child element of tabs is a page and a child element of a
    // page is a boss.
    QTest::newRow("any element names")
        << Root(
               "<tabs><zone caption=\"Z\"><npc name=\"Gob\" x=\"1\" "
               "y=\"1\" deltatime=\"1\"/></zone></tabs>")
        << 0
        << QStringList{QStringLiteral("clear"), QStringLiteral("page 0"),
                       QStringLiteral("caption 0 Z"),
                       QStringLiteral("grid 0 rows 1 first 0 count 1"),
                       QStringLiteral("row 0 0 timer 0 Gob")};
    QTest::newRow("only the first tabs element")
        << Root("<tabs><page caption=\"First\"/></tabs><tabs><page caption=\"Second\"/></tabs>")
        << 0
        << QStringList{QStringLiteral("clear"), QStringLiteral("page 0"),
                       QStringLiteral("caption 0 First"),
                       QStringLiteral("grid 0 rows 1 first 0 count 0")};
    QTest::newRow("no tabs element")
        << Root("<lamp on=\"1\"/>") << 0 << QStringList{QStringLiteral("clear")};
    QTest::newRow("empty tabs element")
        << Root("<tabs>\n</tabs>") << 0 << QStringList{QStringLiteral("clear")};
    // The tabs element must be a direct child of the root, as lamp and sound must be.
    QTest::newRow("tabs nested deeper is not used")
        << Root("<group><tabs><page caption=\"Hidden\"/></tabs></group>") << 0
        << QStringList{QStringLiteral("clear")};
}

void TestSettingsRead::pagesAndNumbering() {
    QFETCH(QByteArray, xml);
    QFETCH(int, timersBefore);
    QFETCH(QStringList, calls);
    TLoadedText loaded(xml);
    TBossTimers timers;
    for (int i = 0; i < timersBefore; ++i) timers.Append("earlier", 0, 0, 60);
    TRecordingBuilder builder;
    loaded.doc.BuildPages(timers, builder);
    QCOMPARE(builder.Calls, calls);
    // The filter looks for "row " with its space, so the grid calls, which contain "rows ", are
    // not picked up.
    const QStringList rows = calls.filter(QStringLiteral("row "));
    // Every expected row stands for one appended timer, on top of those that were there before.
    QCOMPARE(timers.Count(), timersBefore + rows.size());
    for (const QString& row : rows) {  // "row <page> <row> timer <index> <name>"
        // Splitting "row 0 1 timer 1 Murkfang" puts the timer index in word 4 and the name from
        // word 5 on. The rest is joined again because names such as "Brisket the Vast" contain
        // spaces.
        const QStringList words = row.split(QLatin1Char(' '));
        QCOMPARE(QString::fromStdString(timers[words[4].toInt()].Name),
                 words.mid(5).join(QLatin1Char(' ')));
    }
}

// Comments, instructions, entity references, CDATA and plain text appear both beside the page and
// beside the boss. Counting any of them would show up as an extra page, a larger grid or a shifted
// row number.
void TestSettingsRead::nonElementChildrenAreSkipped() {
    TLoadedText loaded(
        "<!DOCTYPE bosstimer [<!ENTITY note \"just a note\">]>\n"
        "<bosstimer>\n"
        "  <tabs>\n"
        "    <!-- a comment -->\n"
        "    <?layout wide?>\n"
        "    &note;\n"
        "    <![CDATA[not a page]]>\n"
        "    stray text\n"
        "    <page caption=\"Reedwater\">\n"
        "      <!-- c --> <?pi?> &note; text <![CDATA[x]]>\n"
        "      <boss name=\"Gulper\" x=\"1\" y=\"2\" deltatime=\"3\"/>\n"
        "      <!-- c -->\n"
        "    </page>\n"
        "    <!-- after -->\n"
        "  </tabs>\n"
        "</bosstimer>\n");
    TBossTimers timers;
    TRecordingBuilder builder;
    loaded.doc.BuildPages(timers, builder);
    QCOMPARE(builder.Calls, (QStringList{QStringLiteral("clear"), QStringLiteral("page 0"),
                                         QStringLiteral("caption 0 Reedwater"),
                                         QStringLiteral("grid 0 rows 1 first 0 count 1"),
                                         QStringLiteral("row 0 0 timer 0 Gulper")}));
}

void TestSettingsRead::conversions_data() {
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<QByteArray>("text");  // as written in the file
    QTest::addColumn<double>("expected");  // the converted value when it converts
    // A null problem marks a row that must convert; the test chooses its branch by it, so a
    // failing row must have a text here.
    QTest::addColumn<QString>("problem");  // otherwise the end of the message

    const auto ok = [](const char* name, const char* attribute, const QByteArray& text,
                       double value) {
        QTest::newRow(name) << QByteArray(attribute) << text << value << QString();
    };
    // The expected value 0.0 is a filler that the test does not read for failing rows. The message
    // is decoded from UTF-8 because one row quotes a character outside ASCII.
    const auto bad = [](const char* name, const char* attribute, const QByteArray& text,
                        const char* problem) {
        QTest::newRow(name) << QByteArray(attribute) << text << 0.0 << QString::fromUtf8(problem);
    };

    ok("x plain", "x", "12", 12);
    ok("x negative", "x", "-7", -7);
    ok("x plus sign", "x", "+7", 7);
    ok("x minus zero", "x", "-0", 0);
    ok("x leading zeros", "x", "007", 7);
    ok("x spaces around", "x", "  42 ", 42);
    // Written as character references because an XML parser turns a literal tab or newline in an
    // attribute into a space, and the conversion would then never see them.
    ok("x tab and newline around", "x", "&#9;42&#10;", 42);
    ok("x largest", "x", "2147483647", 2147483647.0);
    ok("x smallest", "x", "-2147483648", -2147483648.0);
    ok("y plain", "y", "-200", -200);
    bad("x empty", "x", "", "\"\" is not a whole number");
    bad("x only spaces", "x", "   ", "\"   \" is not a whole number");
    bad("x trailing letter", "x", "12a", "\"12a\" is not a whole number");
    bad("x fraction", "x", "1.5", "\"1.5\" is not a whole number");
    // A comma is accepted as a decimal separator in deltatime, but x and y are whole numbers, so
    // even "1,0" is refused.
    bad("x comma fraction", "x", "1,0", "\"1,0\" is not a whole number");
    bad("x hex", "x", "0x10", "\"0x10\" is not a whole number");
    bad("x exponent", "x", "1e3", "\"1e3\" is not a whole number");
    bad("x sign only", "x", "-", "\"-\" is not a whole number");
    bad("x two signs", "x", "+-1", "\"+-1\" is not a whole number");
    bad("x space inside", "x", "1 2", "\"1 2\" is not a whole number");
    // Two bytes of UTF-8 that form one digit outside ASCII. It must not be accepted as a number,
    // and the message has to quote it intact.
    bad("x non-ASCII digit", "x", "\xd9\xa3", "\"\xd9\xa3\" is not a whole number");
    // The limits are those of a 32-bit int, and both ends are themselves valid, as the largest and
    // smallest rows show. One step beyond must be refused and not wrap round.
    bad("x one past largest", "x", "2147483648",
        "\"2147483648\" is outside -2147483648 to 2147483647");
    bad("x one past smallest", "x", "-2147483649",
        "\"-2147483649\" is outside -2147483648 to 2147483647");
    // Too many digits even for a 64-bit integer, yet still reported as out of range and not as
    // something other than a number.
    bad("x far out of range", "x", "99999999999999999999999",
        "\"99999999999999999999999\" is outside -2147483648 to 2147483647");
    bad("y fraction", "y", "2.0", "\"2.0\" is not a whole number");

    ok("deltatime whole", "deltatime", "600", 600);
    ok("deltatime point", "deltatime", "90.5", 90.5);
    // Point and comma both separate the fraction, so "90,5" and "90.5" give the same 90.5 seconds.
    ok("deltatime comma", "deltatime", "90,5", 90.5);
    ok("deltatime spaces", "deltatime", " 600 ", 600);
    ok("deltatime plus sign", "deltatime", "+600", 600);
    ok("deltatime zero", "deltatime", "0", 0);
    ok("deltatime minus zero", "deltatime", "-0", 0);
    // A minus sign alone does not make a value negative: zero with a sign is accepted, while
    // "-0,5" below is refused.
    ok("deltatime minus zero fraction", "deltatime", "-0.000", 0);
    // Digits may be missing on one side of the separator, "5." being 5 and ",25" being 0.25, but
    // not on both, as the separator only row shows.
    ok("deltatime no fraction digits", "deltatime", "5.", 5);
    ok("deltatime no whole digits", "deltatime", ",25", 0.25);
    ok("deltatime tiny", "deltatime", "0.000000001", 0.000000001);
    // The limit itself is allowed. It equals 1000000 days of 86400 seconds; half a second more is
    // refused further down.
    ok("deltatime largest", "deltatime", "86400000000", 86400000000.0);
    bad("deltatime empty", "deltatime", "", "\"\" is not a number of seconds");
    bad("deltatime word", "deltatime", "soon", "\"soon\" is not a number of seconds");
    bad("deltatime unit", "deltatime", "600s", "\"600s\" is not a number of seconds");
    bad("deltatime separator only", "deltatime", ".", "\".\" is not a number of seconds");
    bad("deltatime two separators", "deltatime", "1,2.3", "\"1,2.3\" is not a number of seconds");
    bad("deltatime thousands", "deltatime", "1 000", "\"1 000\" is not a number of seconds");
    // The value would be a modest 1000, but exponents are refused for their form. That is also why
    // 1e400 is called not a number of seconds and not too long.
    bad("deltatime exponent", "deltatime", "1e3", "\"1e3\" is not a number of seconds");
    bad("deltatime huge exponent", "deltatime", "1e400", "\"1e400\" is not a number of seconds");
    // The C library's number parsing accepts inf, nan and hexadecimal forms, so these rows make
    // sure that none of them gets through.
    bad("deltatime infinity", "deltatime", "inf", "\"inf\" is not a number of seconds");
    bad("deltatime infinity word", "deltatime", "Infinity",
        "\"Infinity\" is not a number of seconds");
    bad("deltatime nan", "deltatime", "nan", "\"nan\" is not a number of seconds");
    bad("deltatime hex", "deltatime", "0x10", "\"0x10\" is not a number of seconds");
    bad("deltatime negative", "deltatime", "-5", "\"-5\" is a negative number of seconds");
    bad("deltatime negative fraction", "deltatime", "-0,5",
        "\"-0,5\" is a negative number of seconds");
    bad("deltatime just too long", "deltatime", "86400000000.5",
        "\"86400000000.5\" is more than 86400000000 seconds");
    // As a double, 400 nines would overflow, but the value must still be reported as too long. The
    // message quotes the first 60 digits followed by three dots.
    QTest::newRow("deltatime hundreds of digits")
        << QByteArray("deltatime") << QByteArray(400, '9') << 0.0
        << QStringLiteral("\"%1...\" is more than 86400000000 seconds")
               .arg(QString(60, QLatin1Char('9')));  // long values are cut short
}

void TestSettingsRead::conversions() {
    QFETCH(QByteArray, attribute);
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    QFETCH(QString, problem);

    QByteArray boss = R"(<boss name="Orc King" x="1" y="2" deltatime="60"/>)";
    // Builds the attribute exactly as it stands in the boss above so that it can be swapped whole.
    // For y and the text 2.0, y="2" becomes y="2.0" while the other attributes keep values that
    // convert.
    const QByteArray original = attribute + "=\"" +
                                (attribute == "x"   ? "1"
                                 : attribute == "y" ? "2"
                                                    : "60") +
                                "\"";
    boss.replace(original, attribute + "=\"" + text + "\"");
    TLoadedText loaded("<bosstimer>\n<tabs>\n<page caption=\"Forest\">\n" + boss +
                       "\n</page>\n</tabs>\n</bosstimer>\n");
    TBossTimers timers;
    TRecordingBuilder builder;
    const QString error = ErrorOf([&] { loaded.doc.BuildPages(timers, builder); });

    if (problem.isNull()) {
        QCOMPARE(error, QString());
        QCOMPARE(timers.Count(), 1);
        const TBossResp& r = timers[0];
        // The timer holds DeltaTime in days, so it is multiplied back to seconds before the
        // comparison. Both int ranges fit in a double exactly.
        const double actual = attribute == "x"   ? double(r.X)
                              : attribute == "y" ? double(r.Y)
                                                 : r.DeltaTime * SecondsPerDay;
        // For doubles QCOMPARE allows a tiny relative difference, which absorbs the rounding from
        // dividing into days and multiplying back.
        QCOMPARE(actual, expected);
        if (attribute == "deltatime") QCOMPARE(r.DeltaTime, expected / SecondsPerDay);
    } else {
        // The whole message is compared: file, line, boss, page, attribute and problem, in that
        // order.
        QCOMPARE(error,
                 loaded.path + QStringLiteral(":4: boss \"Orc King\" on page \"Forest\": ") +
                     QStringLiteral("attribute \"%1\": ").arg(QString::fromLatin1(attribute)) +
                     problem);
    }
}

// The attributes are read in the order name, x, y, deltatime, and reading stops at the first
// failure. The expected fields show this: those before the failing attribute are set, the rest
// keep their zeros.
void TestSettingsRead::bossFailureLeavesPartialResult_data() {
    QTest::addColumn<QByteArray>("attributes");  // of the failing boss
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    // Without a name the message falls back on the position of the boss in its page, counted from
    // 1. The valid x and y are not read, so both stay 0.
    QTest::newRow("name missing") << QByteArray(R"(x="5" y="6" deltatime="7")")
                                  << QStringLiteral(
                                         "boss 2 on page \"Cave\": attribute \"name\" is "
                                         "missing")
                                  << QString() << 0 << 0;
    // The 5 at the start of "5a" is not kept, and y stays 0 although its text is valid.
    QTest::newRow("x fails") << QByteArray(R"(name="Troll" x="5a" y="6" deltatime="7")")
                             << QStringLiteral(
                                    "boss \"Troll\" on page \"Cave\": attribute \"x\": "
                                    "\"5a\" is not a whole number")
                             << QStringLiteral("Troll") << 0 << 0;
    QTest::newRow("y missing") << QByteArray(R"(name="Troll" x="5" deltatime="7")")
                               << QStringLiteral(
                                      "boss \"Troll\" on page \"Cave\": attribute \"y\" "
                                      "is missing")
                               << QStringLiteral("Troll") << 5 << 0;
    QTest::newRow("y fails") << QByteArray(R"(name="Troll" x="5" y="six" deltatime="7")")
                             << QStringLiteral(
                                    "boss \"Troll\" on page \"Cave\": attribute \"y\": "
                                    "\"six\" is not a whole number")
                             << QStringLiteral("Troll") << 5 << 0;
    // Both coordinates are already stored when the time fails, so only DeltaTime stays 0.
    QTest::newRow("deltatime fails")
        << QByteArray(R"(name="Troll" x="5" y="6" deltatime="-1")")
        << QStringLiteral(
               "boss \"Troll\" on page \"Cave\": attribute \"deltatime\": \"-1\" is a "
               "negative number of seconds")
        << QStringLiteral("Troll") << 5 << 6;
    QTest::newRow("deltatime missing")
        << QByteArray(R"(name="Troll" x="5" y="6")")
        << QStringLiteral("boss \"Troll\" on page \"Cave\": attribute \"deltatime\" is missing")
        << QStringLiteral("Troll") << 5 << 6;
}

void TestSettingsRead::bossFailureLeavesPartialResult() {
    QFETCH(QByteArray, attributes);
    QFETCH(QString, problem);
    QFETCH(QString, name);
    QFETCH(int, x);
    QFETCH(int, y);

    TLoadedText loaded(
        "<bosstimer>\n"
        "<tabs>\n"
        "<page caption=\"Forest\">\n" +
        Boss("Orc King") +
        "\n</page>\n"
        "<page caption=\"Cave\">\n" +
        Boss("Bat Lord") + "\n<boss " + attributes + "/>\n" + Boss("Never Read") +
        "\n</page>\n"
        "<page caption=\"Never Built\">\n" +
        Boss("Ghost") +
        "\n</page>\n"
        "</tabs>\n"
        "</bosstimer>\n");
    TBossTimers timers;
    TRecordingBuilder builder;
    const QString error = ErrorOf([&] { loaded.doc.BuildPages(timers, builder); });

    QCOMPARE(error, loaded.path + QStringLiteral(":8: ") + problem);
    // The grid for three bosses is announced before they are read, so it counts the failing one
    // and the one after it. The row call comes after a boss has been read, so the failing boss has
    // none.
    QCOMPARE(builder.Calls, (QStringList{QStringLiteral("clear"), QStringLiteral("page 0"),
                                         QStringLiteral("caption 0 Forest"),
                                         QStringLiteral("grid 0 rows 1 first 0 count 1"),
                                         QStringLiteral("row 0 0 timer 0 Orc King"),
                                         QStringLiteral("page 1"), QStringLiteral("caption 1 Cave"),
                                         QStringLiteral("grid 1 rows 3 first 1 count 3"),
                                         QStringLiteral("row 1 0 timer 1 Bat Lord")}));
    // Orc King, Bat Lord and the failing boss: its timer is appended before its attributes are
    // read, and it stays in the list after the error.
    QCOMPARE(timers.Count(), 3);
    const TBossResp& failed = timers[2];
    QCOMPARE(QString::fromStdString(failed.Name), name);
    QCOMPARE(failed.X, x);
    QCOMPARE(failed.Y, y);
    QCOMPARE(failed.DeltaTime, 0.0);
    QCOMPARE(failed.FirstTime, 0.0);
    QCOMPARE(failed.SecondTime, 0.0);
}

// The second page has a title in place of a caption. Its boss is valid, so the error can come only
// from the caption.
void TestSettingsRead::captionFailureLeavesPageWithoutCaption() {
    TLoadedText loaded(
        "<bosstimer>\n"
        "<tabs>\n"
        "<page caption=\"Forest\">" +
        Boss("Orc King") +
        "</page>\n"
        "<page title=\"Cave\">" +
        Boss("Bat Lord") +
        "</page>\n"
        "<page caption=\"Never Built\"/>\n"
        "</tabs>\n"
        "</bosstimer>\n");
    TBossTimers timers;
    TRecordingBuilder builder;
    const QString error = ErrorOf([&] { loaded.doc.BuildPages(timers, builder); });

    // Without a caption the page is named by its position counted from 1, so this "page 2" is the
    // builder's "page 1" below.
    QCOMPARE(error, loaded.path + QStringLiteral(":4: page 2: attribute \"caption\" is missing"));
    // The page is added before its caption is read, so it remains, but without caption, grid or
    // rows.
    QCOMPARE(builder.Calls,
             (QStringList{QStringLiteral("clear"), QStringLiteral("page 0"),
                          QStringLiteral("caption 0 Forest"),
                          QStringLiteral("grid 0 rows 1 first 0 count 1"),
                          QStringLiteral("row 0 0 timer 0 Orc King"), QStringLiteral("page 1")}));
    // Bat Lord was not appended, because the caption is read before the bosses of the page.
    QCOMPARE(timers.Count(), 1);
}

void TestSettingsRead::expandedValueIsBounded_data() {
    QTest::addColumn<int>("references");
    QTest::addColumn<bool>("fits");
    // 21 references of 3000 bytes make 63000, under the limit of 65536; one more makes 66000 and
    // goes over it.
    QTest::newRow("63000 bytes") << 21 << true;
    QTest::newRow("66000 bytes") << 22 << false;
}

// An entity of 3000 characters referenced many times is within libxml2's limits, but a caption
// of that size is not a caption: values are read up to 64 KiB and refused beyond.
void TestSettingsRead::expandedValueIsBounded() {
    QFETCH(int, references);
    QFETCH(bool, fits);
    // The parser must accept the text for either count, since the constructor expects the load to
    // succeed. The limit is applied when BuildPages reads the caption.
    TLoadedText loaded("<!DOCTYPE bosstimer [<!ENTITY wide \"" + QByteArray(3000, 'w') +
                       "\">]>\n<bosstimer><tabs>\n<page caption=\"" +
                       QByteArray("&wide;").repeated(references) + "\"/>\n</tabs></bosstimer>\n");
    TBossTimers timers;
    TRecordingBuilder builder;
    const QString error = ErrorOf([&] { loaded.doc.BuildPages(timers, builder); });
    if (fits) {
        QCOMPARE(error, QString());
        // The caption is the third call, after "clear" and "page 0". It is compared in full to
        // show that a long value that fits is not cut short. value() returns an empty string if
        // the call is absent.
        QCOMPARE(builder.Calls.value(2),
                 QStringLiteral("caption 0 ") + QString(3000 * references, QLatin1Char('w')));
    } else {
        QCOMPARE(error, loaded.path + QStringLiteral(":3: page 1: attribute \"caption\": the value "
                                                     "is longer than 65536 bytes once its "
                                                     "entities are expanded"));
        QCOMPARE(builder.Calls, (QStringList{QStringLiteral("clear"), QStringLiteral("page 0")}));
    }
}

// The names outside ASCII are written here in UTF-8 and compared with the text read from files in
// other encodings, so a wrong conversion shows up as a different caption or row.
void TestSettingsRead::encodedFixtures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("lamp");
    QTest::addColumn<int>("sound");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("firstBoss");  // "x y seconds" of timer 0

    QTest::newRow("windows-1251") << Fixture("cp1251.xml") << 0 << 1
                                  << QStringList{QStringLiteral("clear"),
                                                 QStringLiteral("page 0"),
                                                 QStringLiteral("caption 0 Северные топи"),
                                                 QStringLiteral("grid 0 rows 2 first 0 count 2"),
                                                 QStringLiteral("row 0 0 timer 0 Костяной страж"),
                                                 QStringLiteral("row 0 1 timer 1 Болотная ведьма"),
                                                 QStringLiteral("page 1"),
                                                 QStringLiteral("caption 1 Старая крепость"),
                                                 QStringLiteral("grid 1 rows 1 first 2 count 1"),
                                                 QStringLiteral("row 1 0 timer 2 Железный вепрь")}
                                  << QStringLiteral("12 40 600");
    QTest::newRow("UTF-16 LE with BOM")
        << Fixture("utf16le-bom.xml") << 1 << 0
        << QStringList{QStringLiteral("clear"), QStringLiteral("page 0"),
                       QStringLiteral("caption 0 Île Brûlée"),
                       QStringLiteral("grid 0 rows 1 first 0 count 1"),
                       QStringLiteral("row 0 0 timer 0 Skaldrún the Drowned")}
        << QStringLiteral("5 9 7200");
    QTest::newRow("UTF-16 BE with BOM")
        << Fixture("utf16be-bom.xml") << 0 << 0
        << QStringList{QStringLiteral("clear"), QStringLiteral("page 0"),
                       QStringLiteral("caption 0 Ørnevei"),
                       QStringLiteral("grid 0 rows 1 first 0 count 1"),
                       QStringLiteral("row 0 0 timer 0 Vindskjær")}
        << QStringLiteral("1 1 60");
    QTest::newRow("UTF-8 with BOM and CR LF")
        << Fixture("utf8-bom-crlf.xml") << 1 << 1
        << QStringList{QStringLiteral("clear"),
                       QStringLiteral("page 0"),
                       QStringLiteral("caption 0 Dustwind Canyon"),
                       QStringLiteral("grid 0 rows 2 first 0 count 2"),
                       QStringLiteral("row 0 0 timer 0 Gravelmaw"),
                       QStringLiteral("row 0 1 timer 1 Queen Vesperine"),
                       QStringLiteral("page 1"),
                       QStringLiteral("caption 1 Empty Hollow"),
                       QStringLiteral("grid 1 rows 1 first 2 count 0")}
        << QStringLiteral("100 200 900");
    QTest::newRow("entities and comments")
        << Fixture("entities.xml") << 1 << 0
        << QStringList{QStringLiteral("clear"),
                       QStringLiteral("page 0"),
                       QStringLiteral("caption 0 Hollowmere Marsh"),
                       QStringLiteral("grid 0 rows 2 first 0 count 2"),
                       QStringLiteral("row 0 0 timer 0 Rook & Raven"),
                       QStringLiteral("row 0 1 timer 1 Siléne the Pale")}
        << QStringLiteral("4 8 5400");
    QTest::newRow("hand-written") << Fixture("handwritten.xml") << 0 << 0
                                  << QStringList{QStringLiteral("clear"),
                                                 QStringLiteral("page 0"),
                                                 QStringLiteral("caption 0 Gate > Keep"),
                                                 QStringLiteral("grid 0 rows 1 first 0 count 1"),
                                                 QStringLiteral("row 0 0 timer 0 Mossback"),
                                                 QStringLiteral("page 1"),
                                                 QStringLiteral("caption 1 Quiet Glade"),
                                                 QStringLiteral("grid 1 rows 1 first 1 count 0")}
                                  << QStringLiteral("1 2 60");
}

void TestSettingsRead::encodedFixtures() {
    QFETCH(QString, file);
    QFETCH(int, lamp);
    QFETCH(int, sound);
    QFETCH(QStringList, calls);
    TSettingsDocument doc;
    // The fixture is loaded from its own place and not copied, so this test must not call Write on
    // the document.
    doc.LoadFromFile(file);
    QCOMPARE(StateCode(doc.LampState()), lamp);
    QCOMPARE(StateCode(doc.SoundState()), sound);
    TBossTimers timers;
    TRecordingBuilder builder;
    doc.BuildPages(timers, builder);
    QCOMPARE(builder.Calls, calls);
    QFETCH(QString, firstBoss);
    // Safe to index because a failed QCOMPARE above leaves the function, and every row of the
    // table expects at least one timer.
    const TBossResp& first = timers[0];
    // The time is turned back from days to seconds. arg prints a double with six significant
    // digits by default, so rounding in that conversion does not appear and 600 reads as "600".
    QCOMPARE(
        QStringLiteral("%1 %2 %3").arg(first.X).arg(first.Y).arg(first.DeltaTime * SecondsPerDay),
        firstBoss);
}

// A document on which LoadFromFile was never called can be asked for pages and states without an
// error.
void TestSettingsRead::nothingBuiltWhenNotLoaded() {
    TSettingsDocument doc;
    TBossTimers timers;
    TRecordingBuilder builder;
    doc.BuildPages(timers, builder);
    QVERIFY(builder.Calls.isEmpty());  // the page that was there stays
    QCOMPARE(StateCode(doc.LampState()), -1);
    QCOMPARE(StateCode(doc.SoundState()), -1);
}

// Reading needs no widgets because the pages go to a recording builder, so a QCoreApplication is
// enough to run these tests.
QTEST_GUILESS_MAIN(TestSettingsRead)
#include "tst_settingsread.moc"
