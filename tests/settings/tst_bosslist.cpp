// The boss list read out of the settings file and written back into its own bytes: only what
// was edited changes, whatever the file's encoding, line ends, comments, quoting and element
// names, and the result reads back, by the list reader and by the document the window loads.

#include <iconv.h>

#include <QTest>
#include <functional>

#include "BossList.h"
#include "SettingsTestSupport.h"

using namespace bosstimer;
using bosstimer::test::ErrorOf;
using bosstimer::test::SettingsFile;
using bosstimer::test::TRecordingBuilder;

using TEdit = std::function<void(TBossList&)>;
Q_DECLARE_METATYPE(TEdit)

namespace {

// UTF-8 text with LF line ends as a file: CR LF line ends when asked, in the encoding given
// (with a byte-order mark for UTF-16).
QByteArray AsFile(const QByteArray& utf8, const char* encoding, bool crlf) {
    QByteArray text = utf8;
    text.replace("@ENC@", encoding);
    if (crlf) text.replace("\n", "\r\n");
    if (qstrcmp(encoding, "UTF-8") == 0) return text;
    const bool utf16 = qstrcmp(encoding, "UTF-16") == 0;
    iconv_t cd = iconv_open(utf16 ? "UTF-16LE" : encoding, "UTF-8");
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
    return utf16 ? QByteArray("\xff\xfe", 2) + out : out;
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
        .arg(QString::fromLatin1(actual.mid(std::max<qsizetype>(0, i - 20), 60).toHex(' ')),
             QString::fromLatin1(expected.mid(std::max<qsizetype>(0, i - 20), 60).toHex(' ')));
}

// The list as the file now reads: its entries refer to nothing.
TBossList Plain(TBossList list) {
    for (TTabEntry& tab : list) {
        tab.Original = -1;
        for (TBossEntry& boss : tab.Bosses) boss.Original = -1;
    }
    return list;
}

const QByteArray Board =
    "<?xml version=\"1.0\" encoding=\"@ENC@\"?>\n"
    "<!-- bosses -->\n"
    "<bosstimer>\n"
    "  <lamp on=\"0\"/>\n"
    "  <sound on=\"1\"/>\n"
    "  <tabs>\n"
    "    <page caption=\"Топи\">\n"
    "      <!-- the first -->\n"
    "      <boss name=\"Страж\" x=\"12\" y=\"40\" deltatime=\"600\"/>\n"
    "      <boss name=\"Ведьма\" x=\"-3\" y=\"7\" deltatime=\"1800,5\"/> <!-- slow -->\n"
    "    </page>\n"
    "    <page caption=\"Крепость\">\n"
    "      <boss name=\"Вепрь\" x=\"0\" y=\"0\" deltatime=\"3600\"/>\n"
    "    </page>\n"
    "  </tabs>\n"
    "</bosstimer>\n";

// Single quotes, free element names, attributes in another order, tab indents, an empty page.
const QByteArray Free =
    "<root>\n"
    "\t<lamp on='1'/>\n"
    "\t<tabs>\n"
    "\t\t<zone caption='A'>\n"
    "\t\t\t<mob deltatime='60' name='M' y='2' x='1'/>\n"
    "\t\t</zone>\n"
    "\t\t<zone caption='Empty'></zone>\n"
    "\t</tabs>\n"
    "</root>\n";

const QByteArray NoTabs =
    "<settings>\n"
    "  <lamp on=\"0\"/>\n"
    "  <sound on=\"1\"/>\n"
    "</settings>\n";

TBossEntry NewBoss(const char* name, std::int32_t x, std::int32_t y, double period) {
    TBossEntry b;
    b.Name = name;
    b.X = x;
    b.Y = y;
    b.Period = period;
    return b;
}

}  // namespace

class TestBossList : public QObject {
    Q_OBJECT

private slots:
    void readsTheList();
    void roundTrip_data();
    void roundTrip();
    void unchangedListGivesTheSameBytes_data();
    void unchangedListGivesTheSameBytes();
    void refusedEdits_data();
    void refusedEdits();
    void keyChanges();
    void fileChangedOnDisk();
};

void TestBossList::readsTheList() {
    const TBossList list = ReadBossList(AsFile(Board, "UTF-8", false), QStringLiteral("f.xml"));
    QCOMPARE(list.size(), 2u);
    QCOMPARE(list[1].Original, 1);
    QCOMPARE(list[1].Caption, std::string("Крепость"));
    QCOMPARE(list[0].Bosses[1], (TBossEntry{1, "Ведьма", -3, 7, 1800.5, 0, 0}));
    QCOMPARE(list[1].Bosses[0].Original, 2);
}

void TestBossList::roundTrip_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<TEdit>("edit");
    QTest::addColumn<QByteArray>("expected");

    struct TForm {
        const char* Tag;
        const char* Encoding;
        bool Crlf;
    };
    const TForm forms[] = {{"utf-8 crlf", "UTF-8", true},
                           {"utf-16", "UTF-16", false},
                           {"windows-1251", "windows-1251", false}};
    const auto edited = [](QByteArray text, const char* from, const char* to) {
        if (!text.contains(from)) qFatal("no %s in the board", from);
        return text.replace(from, to);
    };
    for (const TForm& f : forms) {
        const auto row = [&](const char* what, const TEdit& edit, const QByteArray& expected) {
            QTest::addRow("%s: %s", f.Tag, what) << AsFile(Board, f.Encoding, f.Crlf) << edit
                                                 << AsFile(expected, f.Encoding, f.Crlf);
        };
        row(
            "rename", [](TBossList& l) { l[0].Bosses[0].Name = "Костяной страж"; },
            edited(Board, "\"Страж\"", "\"Костяной страж\""));
        row(
            "markup and white space in a name",
            [](TBossList& l) { l[0].Bosses[0].Name = "A&B <\"C\">\tD"; },
            edited(Board, "\"Страж\"", "\"A&amp;B &lt;&quot;C&quot;&gt;&#9;D\""));
        row(
            "a character the encoding cannot hold", [](TBossList& l) { l[1].Caption = "Дракон 🐉"; },
            edited(Board, "\"Крепость\"",
                   qstrcmp(f.Encoding, "windows-1251") == 0 ? "\"Дракон &#128009;\""
                                                            : "\"Дракон 🐉\""));
        row(
            "numbers",
            [](TBossList& l) {
                l[0].Bosses[1].X = 5;
                l[0].Bosses[1].Period = 90.25;
            },
            edited(Board, "x=\"-3\" y=\"7\" deltatime=\"1800,5\"",
                   "x=\"5\" y=\"7\" deltatime=\"90.25\""));
        row(
            "window and lead added",
            [](TBossList& l) {
                l[0].Bosses[0].Window = 3600;
                l[0].Bosses[0].Lead = 300;
            },
            edited(Board, "deltatime=\"600\"/>",
                   "deltatime=\"600\" window=\"3600\" lead=\"300\"/>"));
        row(
            "add a boss", [](TBossList& l) { l[1].Bosses.push_back(NewBoss("Новый", 1, 2, 60)); },
            edited(Board, "deltatime=\"3600\"/>\n",
                   "deltatime=\"3600\"/>\n"
                   "      <boss name=\"Новый\" x=\"1\" y=\"2\" deltatime=\"60\"/>\n"));
        row(
            "remove a boss with its comment",
            [](TBossList& l) { l[0].Bosses.erase(l[0].Bosses.begin() + 1); },
            edited(Board,
                   "\n      <boss name=\"Ведьма\" x=\"-3\" y=\"7\" deltatime=\"1800,5\"/> "
                   "<!-- slow -->",
                   ""));
        row(
            "move a boss to the other page's top",
            [](TBossList& l) {
                l[0].Bosses.insert(l[0].Bosses.begin(), l[1].Bosses[0]);
                l[1].Bosses.clear();
            },
            edited(edited(Board,
                          "\n      <boss name=\"Вепрь\" x=\"0\" y=\"0\" deltatime=\"3600\"/>", ""),
                   "<page caption=\"Топи\">",
                   "<page caption=\"Топи\">\n"
                   "      <boss name=\"Вепрь\" x=\"0\" y=\"0\" deltatime=\"3600\"/>"));
        row(
            "swap the pages", [](TBossList& l) { std::swap(l[0], l[1]); },
            "<?xml version=\"1.0\" encoding=\"@ENC@\"?>\n"
            "<!-- bosses -->\n"
            "<bosstimer>\n"
            "  <lamp on=\"0\"/>\n"
            "  <sound on=\"1\"/>\n"
            "  <tabs>\n"
            "    <page caption=\"Крепость\">\n"
            "      <boss name=\"Вепрь\" x=\"0\" y=\"0\" deltatime=\"3600\"/>\n"
            "    </page>\n"
            "    <page caption=\"Топи\">\n"
            "      <!-- the first -->\n"
            "      <boss name=\"Страж\" x=\"12\" y=\"40\" deltatime=\"600\"/>\n"
            "      <boss name=\"Ведьма\" x=\"-3\" y=\"7\" deltatime=\"1800,5\"/> <!-- slow -->\n"
            "    </page>\n"
            "  </tabs>\n"
            "</bosstimer>\n");
        row(
            "add an empty page",
            [](TBossList& l) {
                l.push_back(TTabEntry{-1, "Новая", {}});
            },
            edited(Board, "    </page>\n  </tabs>",
                   "    </page>\n    <page caption=\"Новая\"></page>\n  </tabs>"));
    }

    QTest::newRow("free names: a boss into the empty page")
        << Free << TEdit([](TBossList& l) { l[1].Bosses.push_back(NewBoss("N", 3, 4, 90)); })
        << QByteArray(Free).replace(
               "<zone caption='Empty'></zone>",
               "<zone caption='Empty'>\n\t\t\t<mob deltatime='90' name='N' y='4' x='3'/>\n\t\t"
               "</zone>");
    QTest::newRow("free names: a new page with a boss with a window")
        << Free << TEdit([](TBossList& l) {
               TTabEntry tab{-1, "B", {NewBoss("O'Neil", 5, 6, 30)}};
               tab.Bosses[0].Window = 7.5;
               l.push_back(tab);
           })
        << QByteArray(Free).replace("</zone>\n\t</tabs>",
                                    "</zone>\n\t\t<zone caption='B'>\n\t\t\t<mob deltatime='30' "
                                    "name='O&apos;Neil' y='6' x='5' window='7.5'/>\n\t\t</zone>\n"
                                    "\t</tabs>");
    QTest::newRow("free names: emptying a page")
        << Free << TEdit([](TBossList& l) { l[0].Bosses.clear(); })
        << QByteArray(Free).replace("\n\t\t\t<mob deltatime='60' name='M' y='2' x='1'/>", "");
    QTest::newRow("free names: a window removed is its attribute removed")
        << QByteArray(Free).replace("x='1'/>", "x='1' window='5'/>")
        << TEdit([](TBossList& l) { l[0].Bosses[0].Window = 0; }) << Free;
    QTest::newRow("no tabs: the first page")
        << NoTabs << TEdit([](TBossList& l) {
               l.push_back(TTabEntry{-1, "A", {NewBoss("B", 1, 2, 60)}});
           })
        << QByteArray(NoTabs).replace("<sound on=\"1\"/>\n",
                                      "<sound on=\"1\"/>\n"
                                      "  <tabs>\n"
                                      "    <page caption=\"A\">\n"
                                      "      <boss name=\"B\" x=\"1\" y=\"2\" deltatime=\"60\"/>\n"
                                      "    </page>\n"
                                      "  </tabs>\n");
    QTest::newRow("one line: new elements on the line")
        << QByteArray(
               "<r><tabs><p caption=\"A\"><b name=\"B\" x=\"1\" y=\"2\" "
               "deltatime=\"60\"/></p></tabs></r>")
        << TEdit([](TBossList& l) { l[0].Bosses.push_back(NewBoss("C", 3, 4, 5)); })
        << QByteArray(
               "<r><tabs><p caption=\"A\"><b name=\"B\" x=\"1\" y=\"2\" deltatime=\"60\"/>"
               "<b name=\"C\" x=\"3\" y=\"4\" deltatime=\"5\"/></p></tabs></r>");
    QTest::newRow("self-closed page opened")
        << QByteArray("<r>\n <tabs>\n  <p caption=\"A\"/>\n </tabs>\n</r>")
        << TEdit([](TBossList& l) { l[0].Bosses.push_back(NewBoss("C", 3, 4, 5)); })
        << QByteArray(
               "<r>\n <tabs>\n  <p caption=\"A\">\n   <boss name=\"C\" x=\"3\" y=\"4\" "
               "deltatime=\"5\"/>\n  </p>\n </tabs>\n</r>");
}

void TestBossList::roundTrip() {
    QFETCH(QByteArray, input);
    QFETCH(TEdit, edit);
    QFETCH(QByteArray, expected);
    const QString path = QStringLiteral("bosstimer.xml");
    TBossList list = ReadBossList(input, path);
    edit(list);
    const QByteArray written = WriteBossList(input, list, path);
    const QString cmp = Cmp(written, expected);
    QVERIFY2(cmp.isEmpty(), qPrintable(cmp));
    QCOMPARE(Plain(ReadBossList(written, path)), Plain(list));

    // The window's own reader takes the file as it is now.
    QTemporaryDir dir;
    TSettingsDocument doc;
    doc.LoadFromFile(SettingsFile(dir, written));
    TBossTimers timers;
    TRecordingBuilder builder;
    doc.BuildPages(timers, builder);
    std::size_t bosses = 0;
    for (const TTabEntry& tab : list) bosses += tab.Bosses.size();
    QCOMPARE(static_cast<std::size_t>(timers.Count()), bosses);
}

void TestBossList::unchangedListGivesTheSameBytes_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("board") << AsFile(Board, "UTF-8", true);
    QTest::newRow("utf-16") << AsFile(Board, "UTF-16", false);
    QTest::newRow("free") << Free;
    QTest::newRow("no tabs") << NoTabs;
    QTest::newRow("entities kept") << QByteArray(
        "<!DOCTYPE r [<!ENTITY k \"Keep\">]><r><tabs><p caption=\"&k; &amp; co\">"
        "<b name=\"&#1044;\" x=\" 1 \" y=\"+2\" deltatime=\"60.0\"/></p></tabs></r>");
}

void TestBossList::unchangedListGivesTheSameBytes() {
    QFETCH(QByteArray, input);
    const QString path = QStringLiteral("f.xml");
    QCOMPARE(WriteBossList(input, ReadBossList(input, path), path), input);
}

void TestBossList::refusedEdits_data() {
    QTest::addColumn<TEdit>("edit");
    QTest::addColumn<QString>("message");
    QTest::newRow("control character") << TEdit([](TBossList& l) { l[0].Bosses[0].Name = "a\x01"; })
                                       << QStringLiteral("имя босса");
    QTest::newRow("negative period")
        << TEdit([](TBossList& l) { l[0].Bosses[0].Period = -1; }) << QStringLiteral("время");
    QTest::newRow("window beyond the longest period")
        << TEdit([](TBossList& l) { l[0].Bosses[0].Window = 1e12; }) << QStringLiteral("время");
    QTest::newRow("a boss kept twice")
        << TEdit([](TBossList& l) { l[1].Bosses.push_back(l[0].Bosses[0]); })
        << QStringLiteral("босс не найден");
    QTest::newRow("a page that is not there")
        << TEdit([](TBossList& l) { l[0].Original = 7; }) << QStringLiteral("вкладка не найдена");
}

void TestBossList::refusedEdits() {
    QFETCH(TEdit, edit);
    QFETCH(QString, message);
    const QByteArray input = AsFile(Board, "UTF-8", false);
    TBossList list = ReadBossList(input, QStringLiteral("f.xml"));
    edit(list);
    const QString error = ErrorOf([&] { WriteBossList(input, list, QStringLiteral("f.xml")); });
    QVERIFY2(error.startsWith(QStringLiteral("f.xml: ")) && error.contains(message),
             qPrintable(error));
}

void TestBossList::keyChanges() {
    const TBossList before = ReadBossList(
        "<r><tabs><p caption=\"A\"><b name=\"X\" x=\"1\" y=\"1\" deltatime=\"1\"/>"
        "<b name=\"X\" x=\"1\" y=\"1\" deltatime=\"1\"/><b name=\"Y\" x=\"1\" y=\"1\" "
        "deltatime=\"1\"/></p><p caption=\"B\"><b name=\"Z\" x=\"1\" y=\"1\" deltatime=\"1\"/>"
        "</p></tabs></r>",
        QStringLiteral("f.xml"));
    TBossList after = before;
    after[0].Bosses.erase(after[0].Bosses.begin());  // the first X goes: the second is X #0 now
    after[0].Bosses[1].Name = "Y2";                  // renamed
    after[1].Bosses.push_back(after[0].Bosses[0]);   // the second X moves to B
    after[0].Bosses.erase(after[0].Bosses.begin());
    after[1].Bosses.push_back(NewBoss("New", 0, 0, 1));
    const TKeyChanges expected{{{"A", "Y", 0}, {"A", "Y2", 0}},
                               {{"B", "Z", 0}, {"B", "Z", 0}},
                               {{"A", "X", 1}, {"B", "X", 0}}};
    QCOMPARE(KeyChanges(before, after), expected);
}

void TestBossList::fileChangedOnDisk() {
    QTemporaryDir dir;
    const QByteArray input = AsFile(Board, "UTF-8", false);
    const QString path = SettingsFile(dir, input);
    TBossListFile file(path);
    TBossList list = file.List();
    list[0].Caption = "Mine";

    QByteArray theirs = input;
    theirs.replace("Крепость", "Theirs");
    QVERIFY(bosstimer::test::WriteFile(path, theirs));
    QVERIFY(!file.UnchangedOnDisk());
    QCOMPARE(file.Save(list), TBossListFile::TSaveResult::ChangedOnDisk);
    QCOMPARE(bosstimer::test::ReadFile(path), theirs);

    file.Reload();
    QCOMPARE(file.List()[1].Caption, std::string("Theirs"));
    list = file.List();
    list[0].Caption = "Mine";
    QCOMPARE(file.Save(list), TBossListFile::TSaveResult::Saved);
    QCOMPARE(bosstimer::test::ReadFile(path), QByteArray(theirs).replace("Топи", "Mine"));
    QVERIFY(file.UnchangedOnDisk());
}

QTEST_GUILESS_MAIN(TestBossList)
#include "tst_bosslist.moc"
