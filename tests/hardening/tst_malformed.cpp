// Malformed settings files, one fault each, through the real window: nothing crashes, the error
// box names the file and the line, the window shows exactly what could be read, nothing beyond
// the settings file is opened or fetched, and a file that was not loaded is left byte for byte
// as it was. The same files then go through the document alone: every file it can load it also
// writes back without changing anything but the two switches.
#include <sys/stat.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "HardeningSupport.h"
#include "RecordingBuilder.h"
#include "WindowFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// What the external entities and DTDs of the corpus point at. It must never show up anywhere.
const QByteArray Secret = "SECRET-7f3a-do-not-read";

const QStringList Design{QStringLiteral("TabSheet1")};
const QStringList Forest{QStringLiteral("Forest")};
const QStringList BothPages{QStringLiteral("Forest"), QStringLiteral("Hills")};

QByteArray Corpus(const char* name) {
    const QByteArray bytes = ReadFile(CorpusPath(QLatin1String(name)));
    if (bytes.isEmpty() && QLatin1String(name) != QLatin1String("empty.xml"))
        qFatal("corpus file %s is missing", name);
    return bytes;
}

// The corpus's well-formed three-boss document with `extra` bytes inserted where the second
// page begins.
QByteArray WithBeforeSecondPage(const QByteArray& extra) {
    QByteArray xml = Corpus("x-plus.xml");
    const QByteArray at = "    <page caption=\"Hills\">";
    xml.insert(xml.indexOf(at), extra);
    return xml;
}

QByteArray Nested(int levels) {
    return QByteArray("<deep>").repeated(levels) + QByteArray("</deep>").repeated(levels) + '\n';
}

// A file of at least `bytes` bytes: one page of plain bosses, each on its own line.
QByteArray ManyBosses(qsizetype bytes) {
    QByteArray xml =
        "<?xml version=\"1.0\"?>\n<settings>\n<lamp on=\"0\"/>\n<sound on=\"1\"/>\n"
        "<tabs>\n<page caption=\"Crowd\">\n";
    for (int i = 0; xml.size() < bytes; ++i)
        xml += "<boss name=\"Boss " + QByteArray::number(i) + "\" x=\"" + QByteArray::number(i) +
               "\" y=\"0\" deltatime=\"600\"/>\n";
    return xml + "</page>\n</tabs>\n</settings>\n";
}

ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Every text the window shows, and every name it keeps.
QStringList TextsOf(TForm1& form) {
    QStringList texts{form.windowTitle()};
    for (const QLabel* label : form.findChildren<QLabel*>()) texts << label->text();
    for (const QLineEdit* edit : form.findChildren<QLineEdit*>()) texts << edit->text();
    for (int i = 0; i < form.pc->count(); ++i) texts << form.pc->tabText(i);
    for (const TBossResp& r : form.BossResps.Items()) texts << QString::fromStdString(r.Name);
    return texts;
}

QStringList TabTexts(const TForm1& form) {
    QStringList texts;
    for (int i = 0; i < form.pc->count(); ++i) texts << form.pc->tabText(i);
    return texts;
}

// The pages a document builds, the timers it appends and the error that stopped it, as text.
QStringList Reading(const TSettingsDocument& doc) {
    TBossTimers timers;
    TRecordingBuilder recorder;
    try {
        doc.BuildPages(timers, recorder);
    } catch (const TSettingsError& e) {
        recorder.Calls << QStringLiteral("error ") + QString::fromUtf8(e.what());
    }
    for (const TBossResp& r : timers.Items()) {
        recorder.Calls << QStringLiteral("timer %1 %2 %3 %4")
                              .arg(QString::fromStdString(r.Name))
                              .arg(r.X)
                              .arg(r.Y)
                              .arg(r.DeltaTime * SecondsPerDay, 0, 'g', 17);
    }
    return recorder.Calls;
}

}  // namespace

class TstMalformed : public QObject {
    Q_OBJECT

    // Stands where the URLs of the corpus point. A fetch, even one that gives up at once,
    // leaves a connection waiting here.
    QTcpServer server;

    QByteArray Placed(QByteArray content, const QString& folder) const {
        return content.replace("@PORT@", QByteArray::number(server.serverPort()))
            .replace("@DIR@", QFile::encodeName(folder));
    }
    bool Fetched() {
        server.waitForNewConnection(0);
        return server.hasPendingConnections();
    }

private slots:
    // The two witnesses must see what they are there for, or their silence means nothing.
    void initTestCase() {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(probe.waitForConnected(5000));
        QVERIFY(Fetched());
        delete server.nextPendingConnection();
        QVERIFY(!Fetched());

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("watched"));
        QVERIFY(WriteFile(file, Secret));
        TOpenWatch watch({file});
        QVERIFY(watch.Ok());
        QCOMPARE(watch.Events(), 0);
        QVERIFY(!ReadFile(file).isEmpty());
        QVERIFY(watch.Events() > 0);
    }

    void throughWindow_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loaded");  // the document took the file: closing saves it
        QTest::addColumn<int>("line");     // in the error text; 0: none given, -1: no error
        QTest::addColumn<QStringList>("mentions");  // in the error text
        QTest::addColumn<QStringList>("captions");  // the tabs shown
        QTest::addColumn<int>("timers");

        // Refused by the parser: nothing is built, the design page stays.
        const auto refused = [](const char* file, int line, const QStringList& mentions) {
            QTest::newRow(file) << Corpus(file) << false << line << mentions << Design << 0;
        };
        // Read until a value fails: what was built before it stays.
        const auto stopped = [](const char* file, int line, const QStringList& mentions,
                                const QStringList& captions, int timers) {
            QTest::newRow(file) << Corpus(file) << true << line << mentions << captions << timers;
        };
        const auto accepted = [](const char* file, const QStringList& captions) {
            QTest::newRow(file) << Corpus(file) << true << -1 << QStringList() << captions << 3;
        };
        const auto said = [](std::initializer_list<const char*> parts) {
            QStringList texts;
            for (const char* p : parts) texts << QString::fromUtf8(p);
            return texts;
        };

        // Not XML, or not a whole document.
        refused("not-xml.xml", 1, said({"Start tag expected"}));
        refused("empty.xml", 1, said({"Document is empty"}));
        refused("binary.xml", 1, said({"Start tag expected"}));
        refused("truncated.xml", 8, said({"attributes construct error"}));
        refused("truncated-in-value.xml", 11, said({"AttValue"}));
        refused("nul-byte.xml", 6, said({"Char 0x0 out of allowed range"}));
        refused("duplicate-attribute.xml", 8, said({"Attribute x redefined"}));
        refused("illegal-char-ref.xml", 8, said({"invalid xmlChar value 1"}));

        // Encodings: bytes that are not what the file says, or says nothing about.
        refused("bad-utf8.xml", 6, said({"not proper UTF-8", "0xC3 0x28"}));
        refused("legacy-declared-as-utf8.xml", 6, said({"not proper UTF-8", "0xCB 0xE5"}));
        refused("legacy-undeclared.xml", 5, said({"not proper UTF-8", "0xCB 0xE5"}));
        refused("unknown-encoding.xml", 1, said({"Unsupported encoding x-klingon"}));
        refused("bom-utf8-declared-utf16.xml", 1, said({"UTF-16", "UTF-8"}));
        refused("bom-utf8-declared-1251.xml", 1, said({"byte-order mark", "windows-1251"}));
        refused("bom-utf16le-declared-utf8.xml", 1, said({"byte-order mark", "UTF-8"}));
        refused("bom-utf16be-declared-1251.xml", 1, said({"byte-order mark", "windows-1251"}));
        QTest::newRow("legacy-declared.xml")
            << Corpus("legacy-declared.xml") << true << -1 << QStringList()
            << QStringList{QStringLiteral("Лес"), QStringLiteral("Горы")} << 3;

        // Entities and DTDs: nothing outside the file is read, nothing expands out of hand.
        refused("entity-bomb.xml", 23, said({"entity reference loop", "out of proportion"}));
        refused("entity-loop.xml", 14, said({"entity reference loop"}));
        // Found by the fuzzer: one loop met again in every expansion of the others. Each
        // meeting used to be reported anew, which kept the parser busy for seconds.
        refused("entity-loop-amplified.xml", 21, said({"entity reference loop"}));
        stopped("entity-quadratic.xml", 11,
                said({"boss 2 on page \"Forest\"", "\"name\"", "65536"}), Forest, 2);
        accepted("external-entity-file-content.xml", BothPages);
        refused("external-entity-file-attribute.xml", 13,
                said({"Attribute references external entity 'leak'"}));
        refused("external-entity-absolute-attribute.xml", 10,
                said({"Attribute references external entity 'leak'"}));
        accepted("external-entity-url-content.xml", BothPages);
        refused("external-entity-url-attribute.xml", 14,
                said({"Attribute references external entity 'leak'"}));
        refused("dtd-url.xml", 4, said({"Entity 'leak' not defined"}));
        refused("dtd-file.xml", 11, said({"Entity 'leak' not defined"}));
        accepted("parameter-entity-url.xml", BothPages);
        stopped("xinclude.xml", 11, said({"boss 1 on page \"Hills\"", "\"name\" is missing"}),
                BothPages, 3);
        stopped("attribute-default-from-dtd.xml", 11,
                said({"boss \"Troll\"", "\"deltatime\" is missing"}), Forest, 2);

        // Structure: only elements count, only the first "tabs".
        accepted("non-element-children.xml", BothPages);
        accepted("two-tabs.xml", BothPages);

        // Text values: a missing one stops the reading, an empty one is a valid text.
        stopped("missing-name.xml", 8, said({"boss 2 on page \"Forest\"", "\"name\" is missing"}),
                Forest, 2);
        accepted("empty-name.xml", BothPages);
        stopped("missing-caption.xml", 10, said({"page 2", "\"caption\" is missing"}),
                QStringList{QStringLiteral("Forest"), QString()}, 2);
        accepted("empty-caption.xml", QStringList{QStringLiteral("Forest"), QString()});

        // Whole numbers ("x" of the second boss, "y" of the third).
        const char* const notWhole = "is not a whole number";
        stopped("x-not-number.xml", 8, said({"boss \"Troll\"", "\"x\"", "\"three\"", notWhole}),
                Forest, 2);
        stopped("x-empty.xml", 8, said({"\"x\": \"\"", notWhole}), Forest, 2);
        stopped("x-out-of-range.xml", 8, said({"\"2147483648\"", "outside"}), Forest, 2);
        stopped("x-nan.xml", 8, said({"\"NaN\"", notWhole}), Forest, 2);
        stopped("x-1e400.xml", 8, said({"\"1e400\"", notWhole}), Forest, 2);
        stopped("x-hex.xml", 8, said({"\"0x1F\"", notWhole}), Forest, 2);
        stopped("x-fraction.xml", 8, said({"\"1.5\"", notWhole}), Forest, 2);
        stopped("x-inner-space.xml", 8, said({"\"1 2\"", notWhole}), Forest, 2);
        accepted("x-negative.xml", BothPages);
        accepted("x-spaces.xml", BothPages);
        accepted("x-plus.xml", BothPages);
        stopped("y-out-of-range-negative.xml", 11,
                said({"boss \"Giant\" on page \"Hills\"", "\"y\"", "\"-2147483649\"", "outside"}),
                BothPages, 3);
        accepted("y-min.xml", BothPages);
        accepted("y-tab-spaces.xml", BothPages);

        // Periods in seconds ("deltatime" of the third boss).
        const char* const notSeconds = "is not a number of seconds";
        const auto badPeriod = [&](const char* file, const char* text, const char* problem) {
            stopped(file, 11, said({"boss \"Giant\"", "\"deltatime\"", text, problem}), BothPages,
                    3);
        };
        badPeriod("deltatime-not-number.xml", "\"ten minutes\"", notSeconds);
        badPeriod("deltatime-empty.xml", "\"\"", notSeconds);
        badPeriod("deltatime-negative.xml", "\"-600\"", "negative");
        badPeriod("deltatime-nan.xml", "\"NaN\"", notSeconds);
        badPeriod("deltatime-inf.xml", "\"INF\"", notSeconds);
        badPeriod("deltatime-1e400.xml", "\"1e400\"", notSeconds);
        badPeriod("deltatime-exponent.xml", "\"6e2\"", notSeconds);
        badPeriod("deltatime-hex.xml", "\"0x258\"", notSeconds);
        badPeriod("deltatime-inner-space.xml", "\"12 00\"", notSeconds);
        badPeriod("deltatime-out-of-range.xml", "\"1000000000000000\"", "more than");
        badPeriod("deltatime-400-digits.xml", "\"1000000000", "more than");
        accepted("deltatime-spaces.xml", BothPages);
        accepted("deltatime-comma.xml", BothPages);
        accepted("deltatime-zero.xml", BothPages);
        accepted("deltatime-minus-zero.xml", BothPages);

        // Too big to keep in the corpus: made here.
        QTest::newRow("100000 levels inside a page")
            << WithBeforeSecondPage(Nested(100000)) << false << 10
            << said({"Excessive depth", "nested deeper are refused"}) << Design << 0;
        QTest::newRow("100000 levels, never closed")
            << "<settings>" + QByteArray("<deep>").repeated(100000) << false << 1
            << said({"Excessive depth", "nested deeper are refused"}) << Design << 0;
        QTest::newRow("20 MB") << ManyBosses(20 * 1024 * 1024) << false << 0
                               << said({"larger than"}) << Design << 0;
        QByteArray longName = Corpus("x-plus.xml");
        longName.replace("name=\"Troll\"", "name=\"" + QByteArray("T").repeated(100000) + "\"");
        QTest::newRow("name of 100000 characters")
            << longName << true << 8 << said({"\"name\"", "longer than 65536 bytes"}) << Forest
            << 2;
    }

    void throughWindow() {
        QFETCH(QByteArray, content);
        QFETCH(bool, loaded);
        QFETCH(int, line);
        QFETCH(QStringList, mentions);
        QFETCH(QStringList, captions);
        QFETCH(int, timers);

        TWindowFixture fx;
        fx.CopyAssets();
        const QString secretText = fx.Path("secret.txt");
        const QString secretDtd = fx.Path("secret.dtd");
        QVERIFY(WriteFile(secretText, Secret + '\n'));
        QVERIFY(WriteFile(secretDtd, "<!ENTITY leak \"" + Secret + "\">\n"));
        content = Placed(content, fx.Dir.path());
        fx.WriteSettings(content);
        const QStringList folder = FilesIn(fx.Dir.path());
        const ino_t inode = Inode(fx.SettingsPath());
        TOpenWatch watch({secretText, secretDtd});
        QVERIFY(watch.Ok());

        TForm1& form = fx.Open();
        form.Timer1Timer();  // one tick over whatever was built

        if (line < 0) {
            QVERIFY2(fx.Errors.isEmpty(), qPrintable(fx.Errors.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(fx.Errors.size(), 1);
            const QString& error = fx.Errors[0];
            const QString place = line > 0 ? fx.SettingsPath() + QStringLiteral(":%1:").arg(line)
                                           : fx.SettingsPath() + QStringLiteral(": ");
            QVERIFY2(error.startsWith(place), qPrintable(error));
            for (const QString& m : mentions) QVERIFY2(error.contains(m), qPrintable(error));
            // No hints for programmers, such as parser options, in a message for the user.
            QVERIFY2(!error.contains(QStringLiteral("XML_PARSE")), qPrintable(error));
        }
        QCOMPARE(TabTexts(form), captions);
        QCOMPARE(form.BossResps.Count(), timers);
        QCOMPARE(form.Grids().size(), std::size_t(loaded ? captions.size() : 0));

        // Not loaded: the switches change, and still nothing may be written.
        if (!loaded) {
            form.chbLamp->setChecked(!form.chbLamp->isChecked());
            form.chbSound->setChecked(!form.chbSound->isChecked());
        }
        const QStringList shown = TextsOf(form);
        const int errorsBefore = static_cast<int>(fx.Errors.size());
        fx.Close();

        QCOMPARE(fx.Errors.size(), errorsBefore);  // the save at close went through
        QCOMPARE(fx.ReadSettings(), content);
        // A save replaces the file; a file that was not loaded is not even touched.
        QCOMPARE(Inode(fx.SettingsPath()) != inode, loaded);
        QCOMPARE(FilesIn(fx.Dir.path()), folder);  // no temporary file left behind

        for (const QString& text : shown + fx.Errors)
            QVERIFY2(!text.contains(QString::fromLatin1(Secret)), qPrintable(text.left(200)));
        QCOMPARE(watch.Events(), 0);
        QVERIFY(!Fetched());
    }

    void writtenBackUnchanged_data() {
        QTest::addColumn<QString>("file");
        QDirIterator it(QStringLiteral(HARDENING_CORPUS), {QStringLiteral("*.xml")}, QDir::Files);
        QStringList files;
        while (it.hasNext()) files << it.next();
        files.sort();
        for (const QString& file : files)
            QTest::newRow(qPrintable(QFileInfo(file).fileName())) << file;
    }

    // Every file the document loads, it writes back with the switches turned over and reads
    // the same pages, timers and error from it again; turned back, the file is what it was. A
    // file it does not load it never writes.
    void writtenBackUnchanged() {
        QFETCH(QString, file);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
        const QByteArray original = Placed(ReadFile(file), dir.path());
        QVERIFY(WriteFile(path, original));

        TSettingsDocument doc;
        try {
            doc.LoadFromFile(path);
        } catch (const TSettingsError&) {
            QVERIFY(!doc.Loaded());
            doc.Write(true, true);
            QCOMPARE(ReadFile(path), original);
            return;
        }
        const bool lamp = doc.LampState().value_or(false);
        const bool sound = doc.SoundState().value_or(true);
        const QStringList reading = Reading(doc);

        doc.Write(!lamp, !sound);
        TSettingsDocument turned;
        turned.LoadFromFile(path);
        QCOMPARE(turned.LampState(), std::optional<bool>(!lamp));
        QCOMPARE(turned.SoundState(), std::optional<bool>(!sound));
        QCOMPARE(Reading(turned), reading);

        turned.Write(lamp, sound);
        QCOMPARE(ReadFile(path), original);
        QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("bosstimer.xml")});
        QVERIFY(!Fetched());
    }
};

QTEST_MAIN(TstMalformed)
#include "tst_malformed.moc"
