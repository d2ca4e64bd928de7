// Loading the settings file: malformed files are refused with the file, line and the parser's
// reason; nothing outside the settings file is ever read; entity bombs are refused; a file
// that failed to load is never written.

#include <sys/resource.h>

#include <QDir>
#include <QTest>

#include "SettingsTestSupport.h"

using namespace bosstimer;
using bosstimer::test::ErrorOf;
using bosstimer::test::ReadFile;
using bosstimer::test::SettingsFile;
using bosstimer::test::TRecordingBuilder;

namespace {

// A marker planted in files beside the settings. Tests search error messages and the saved file
// for it, so no settings text written here may contain it, or those searches would fail without a
// leak.
const QByteArray Secret = "SECRET-c0ffee-41";

// Levels of entities, each ten references to the one below: 3 * 10^levels characters.
QByteArray Laughs(int levels, const QByteArray& body) {
    // The lines are fixed: three for the declaration, the DOCTYPE and l0, one for each level, one
    // for the closing bracket. The body therefore starts on line levels + 5, which is 14 for nine
    // levels, and the expected lines in the billionLaughs table count from there.
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE bosstimer [\n <!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= levels; ++i) {
        // Level 1 becomes ten times &l0;, so 30 characters; level 2 becomes ten times &l1;, so
        // 300. The text grows by one short line a level while the expansion grows tenfold.
        xml += " <!ENTITY l" + QByteArray::number(i) + " \"" +
               QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    }
    return xml + "]>\n" + body;
}

// The value is a high-water mark that does not fall when memory is freed, so the difference
// between two calls also shows memory that was taken and given back in between. Linux reports it
// in kilobytes.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// QTest runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name without that ending. The tests share no fields: each makes its own temporary
// folder and document.
class TestSettingsLoad : public QObject {
    Q_OBJECT

private slots:
    void malformedFile_data();
    void malformedFile();
    void missingFile();
    void failedLoadForgetsEarlierDocument();
    void externalEntityInContentIsNotRead();
    void externalEntityInAttributeIsRefused();
    void externalDtdIsNotRead_data();
    void externalDtdIsNotRead();
    void billionLaughsIsRefused_data();
    void billionLaughsIsRefused();
};

// The reasons are fragments of libxml2's own messages, so they depend on its wording. The line is
// where the parser stood when it noticed the error, which may lie after the line that caused it.
void TestSettingsLoad::malformedFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    QTest::newRow("not XML") << QByteArray("bosses: many\n") << 1
                             << QStringLiteral("Start tag expected, '<' not found");
    QTest::newRow("empty file") << QByteArray() << 1 << QStringLiteral("Document is empty");
    QTest::newRow("declaration only") << QByteArray("<?xml version=\"1.0\"?>\n") << 2
                                      << QStringLiteral("Start tag expected, '<' not found");
    QTest::newRow("truncated") << QByteArray("<bosstimer>\n  <tabs>\n    <page caption=\"A\">\n")
                               << 4 << QStringLiteral("Premature end of data in tag page line 3");
    QTest::newRow("truncated inside a value")
        << QByteArray("<bosstimer>\n<lamp on=\"1") << 2 << QStringLiteral("AttValue: ' expected");
    QTest::newRow("mismatched tags")
        << QByteArray("<bosstimer>\n<tabs>\n</tab>\n</bosstimer>\n") << 3
        << QStringLiteral(
               "Opening and ending tag mismatch: tabs "
               "line 2 and tab");
    QTest::newRow("two root elements")
        << QByteArray("<bosstimer/>\n<bosstimer/>\n") << 2
        << QStringLiteral("Extra content at the end of the document");
    // The bytes ff and fe cannot occur in UTF-8, which is what the parser assumes when the file
    // has neither a declaration nor a byte order mark.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray(
               "<bosstimer>\n<tabs>\n<page caption=\"Ca\xff\xfe\"/>\n</tabs>\n</bosstimer>\n")
        << 3 << QStringLiteral("Input is not proper UTF-8, indicate encoding !");
    QTest::newRow("bytes outside the declared encoding")
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<bosstimer>\n"
               "<tabs><page caption=\"Caf\x98\"/></tabs>\n</bosstimer>\n")
        << 3 << QStringLiteral("input conversion failed due to input error, bytes 0x98");
    QTest::newRow("unknown encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?>\n<bosstimer/>\n") << 1
        << QStringLiteral("Unsupported encoding x-no-such-charset");
    QTest::newRow("bare ampersand")
        << QByteArray("<bosstimer>\n<tabs><page caption=\"Tom & Jerry\"/></tabs>\n</bosstimer>\n")
        << 2 << QStringLiteral("xmlParseEntityRef: no name");
    QTest::newRow("undeclared entity")
        << QByteArray("<bosstimer>\n<tabs><page caption=\"&nowhere;\"/></tabs>\n</bosstimer>\n")
        << 2 << QStringLiteral("Entity 'nowhere' not defined");
    QTest::newRow("attribute given twice")
        << QByteArray("<bosstimer>\n<lamp on=\"1\" on=\"0\"/>\n</bosstimer>\n") << 2
        << QStringLiteral("Attribute on redefined");
    // The text is well formed if namespaces are disregarded; the load must treat a namespace error
    // as a failure too.
    QTest::newRow("undeclared prefix")
        << QByteArray("<bosstimer>\n<x:lamp on=\"1\"/>\n</bosstimer>\n") << 2
        << QStringLiteral("Namespace prefix x on lamp is not defined");
    QTest::newRow("entity loop") << QByteArray(
                                        "<!DOCTYPE bosstimer [\n"
                                        "<!ENTITY a \"x&b;\">\n"
                                        "<!ENTITY b \"y&a;\">\n"
                                        "]>\n"
                                        "<bosstimer><tabs><page caption=\"&a;\"/></tabs>"
                                        "</bosstimer>\n")
                                 << 5 << QStringLiteral("Detected an entity reference loop");
}

void TestSettingsLoad::malformedFile() {
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = SettingsFile(dir, content);
    TSettingsDocument doc;
    const QString error = ErrorOf([&] { doc.LoadFromFile(path); });

    // The error must begin with the path and line, while the reason may stand anywhere after them,
    // so text around the parser's message does not break the test.
    QVERIFY2(error.startsWith(path + QStringLiteral(":%1:").arg(line)), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!doc.Loaded());
    // The document keeps the name of the file it was asked to load even though the load failed.
    QCOMPARE(doc.FileName(), path);

    // Not loaded: nothing is built and closing writes nothing.
    TBossTimers timers;
    TRecordingBuilder builder;
    doc.BuildPages(timers, builder);
    QVERIFY(builder.Calls.isEmpty());
    // Had a document been loaded, this would switch lamp and sound on and save. After a failed
    // load it must leave the bytes as they were.
    doc.Write(true, true);
    QCOMPARE(ReadFile(path), content);
    // Hidden files are listed as well, so a temporary file left beside the settings would also
    // fail the test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("bosstimer.xml")});
}

// Nothing was parsed, so the message has no line number, only the path and the cause. The system's
// own explanation after the last colon is left out of the comparison because its text can vary.
void TestSettingsLoad::missingFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    TSettingsDocument doc;
    const QString error = ErrorOf([&] { doc.LoadFromFile(path); });
    QVERIFY2(error.startsWith(path + QStringLiteral(": cannot open the settings: ")),
             qPrintable(error));
    QVERIFY(!doc.Loaded());
    // Writing must not create the file that could not be opened.
    doc.Write(false, true);
    QVERIFY(!QFile::exists(path));
}

void TestSettingsLoad::failedLoadForgetsEarlierDocument() {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.xml"));
    const QString bad = dir.filePath(QStringLiteral("bad.xml"));
    QVERIFY(bosstimer::test::WriteFile(good, "<bosstimer><lamp on=\"1\"/></bosstimer>"));
    QVERIFY(bosstimer::test::WriteFile(bad, "<bosstimer>"));
    TSettingsDocument doc;
    doc.LoadFromFile(good);
    QVERIFY(doc.Loaded());
    QVERIFY(!ErrorOf([&] { doc.LoadFromFile(bad); }).isNull());
    QVERIFY(!doc.Loaded());
    // The good file has a lamp element, so a tree kept from the first load would give a value
    // here.
    QVERIFY(!doc.LampState().has_value());
    // Passing false would turn on="1" into on="0" if the earlier document were still held, which
    // makes an unwanted save of good.xml visible.
    doc.Write(false, false);
    QCOMPARE(ReadFile(good), QByteArray("<bosstimer><lamp on=\"1\"/></bosstimer>"));
    QCOMPARE(ReadFile(bad), QByteArray("<bosstimer>"));
}

void TestSettingsLoad::externalEntityInContentIsNotRead() {
    QTemporaryDir dir;
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    QVERIFY(bosstimer::test::WriteFile(secretPath, Secret));
    // The same file is named once by an absolute file URL and once relative to the settings file,
    // so both ways of resolving it are covered. In content an unread external entity is no error,
    // so this load succeeds.
    const QByteArray xml =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE bosstimer [\n"
        "  <!ENTITY leak SYSTEM \"file://" +
        QFile::encodeName(secretPath) +
        "\">\n"
        "  <!ENTITY near SYSTEM \"secret.txt\">\n"
        "]>\n"
        "<bosstimer>\n"
        "  <lamp on=\"0\"/>\n"
        "  <sound on=\"0\"/>\n"
        "  <tabs>\n"
        "    &leak;\n"
        "    <page caption=\"Vault\">&near;\n"
        "      <boss name=\"Keeper\" x=\"1\" y=\"1\" deltatime=\"60\"/>&leak;\n"
        "    </page>\n"
        "  </tabs>\n"
        "</bosstimer>\n";
    const QString path = SettingsFile(dir, xml);
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    TBossTimers timers;
    TRecordingBuilder builder;
    doc.BuildPages(timers, builder);
    // The references leave no trace: the one directly under tabs adds no page, and the two inside
    // the page do not raise the count of one boss.
    QCOMPARE(builder.Calls, (QStringList{QStringLiteral("clear"), QStringLiteral("page 0"),
                                         QStringLiteral("caption 0 Vault"),
                                         QStringLiteral("grid 0 rows 1 first 0 count 1"),
                                         QStringLiteral("row 0 0 timer 0 Keeper")}));

    // The references are written back as references; the secret never enters the file.
    doc.Write(true, false);
    const QByteArray saved = ReadFile(path);
    QVERIFY(!saved.contains(Secret));
    QByteArray expected = xml;
    // The lamp value is the sole difference expected. The sound is written with the state it
    // already had, and the DOCTYPE, spacing and references must come back byte for byte.
    expected.replace("<lamp on=\"0\"/>", "<lamp on=\"1\"/>");
    QCOMPARE(saved, expected);
}

void TestSettingsLoad::externalEntityInAttributeIsRefused() {
    QTemporaryDir dir;
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    QVERIFY(bosstimer::test::WriteFile(secretPath, Secret));
    const QString path = SettingsFile(
        dir, "<!DOCTYPE bosstimer [\n<!ENTITY leak SYSTEM \"file://" +
                 QFile::encodeName(secretPath) +
                 "\">\n]>\n<bosstimer><tabs>\n<page caption=\"&leak;\"/>\n</tabs></bosstimer>\n");
    TSettingsDocument doc;
    const QString error = ErrorOf([&] { doc.LoadFromFile(path); });
    QVERIFY2(error.startsWith(path + QStringLiteral(":5:")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("Attribute references external entity 'leak'")),
             qPrintable(error));
    QVERIFY(!error.contains(QString::fromLatin1(Secret)));
}

void TestSettingsLoad::externalDtdIsNotRead_data() {
    QTest::addColumn<QByteArray>("doctype");
    QTest::newRow("external subset") << QByteArray("<!DOCTYPE bosstimer SYSTEM \"secret.dtd\">");
    QTest::newRow("external parameter entity")
        << QByteArray("<!DOCTYPE bosstimer [<!ENTITY % defs SYSTEM \"secret.dtd\"> %defs;]>");
}

// The outside DTD would declare "leak" as the secret. It is never read, so the reference
// names an entity the parser does not know, and the file is refused without the secret.
void TestSettingsLoad::externalDtdIsNotRead() {
    QFETCH(QByteArray, doctype);
    QTemporaryDir dir;
    QVERIFY(bosstimer::test::WriteFile(dir.filePath(QStringLiteral("secret.dtd")),
                                       "<!ENTITY leak \"" + Secret + "\">\n"));
    const QString path = SettingsFile(
        dir, doctype + "\n<bosstimer><tabs><page caption=\"&leak;\"/></tabs></bosstimer>\n");
    TSettingsDocument doc;
    const QString error = ErrorOf([&] { doc.LoadFromFile(path); });
    QVERIFY2(error.startsWith(path + QStringLiteral(":2:")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("Entity 'leak' not defined")), qPrintable(error));
    QVERIFY(!error.contains(QString::fromLatin1(Secret)));
    QVERIFY(!doc.Loaded());
}

void TestSettingsLoad::billionLaughsIsRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::newRow("in a caption")
        << Laughs(9, "<bosstimer><tabs><page caption=\"&l9;\"/></tabs></bosstimer>\n") << 14;
    // The newline in the body moves the boss to its second line: 14 + 1 = 15. By the same count
    // the lamp below, after two newlines, is on 16.
    QTest::newRow("in a boss name")
        << Laughs(9,
                  "<bosstimer><tabs><page caption=\"A\">\n<boss name=\"&l9;\" x=\"1\" y=\"1\" "
                  "deltatime=\"1\"/></page></tabs></bosstimer>\n")
        << 15;
    QTest::newRow("in content") << Laughs(9, "<bosstimer>\n<tabs>&l9;</tabs></bosstimer>\n") << 15;
    QTest::newRow("in the on value")
        << Laughs(9, "<bosstimer>\n\n<lamp on=\"&l9;\"/></bosstimer>\n") << 16;
}

// A file of a few hundred bytes whose entities would expand to 3 GB: refused while parsing,
// with a message, and without the memory ever being taken.
void TestSettingsLoad::billionLaughsIsRefused() {
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QTemporaryDir dir;
    const QString path = SettingsFile(dir, content);
    const long peakBefore = PeakKilobytes();
    TSettingsDocument doc;
    const QString error = ErrorOf([&] { doc.LoadFromFile(path); });
    // Checked before the message, so a costly expansion is reported as such. The bound is 64 MB,
    // far below the 3 GB of a full expansion yet with room for ordinary parsing.
    QVERIFY2(PeakKilobytes() - peakBefore < 64 * 1024, "the expansion took memory");
    QVERIFY2(error.startsWith(path + QStringLiteral(":%1:").arg(line)), qPrintable(error));
    // The parser uses its loop message for excessive expansion too, so the text in brackets has to
    // tell the user about both cases.
    QVERIFY2(error.contains(QStringLiteral("Detected an entity reference loop (entities that refer "
                                           "to themselves or expand out of proportion to the "
                                           "file are refused)")),
             qPrintable(error));
    QVERIFY(!doc.Loaded());
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettingsLoad)
#include "tst_settingsload.moc"
