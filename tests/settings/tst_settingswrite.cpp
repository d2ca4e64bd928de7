// Writing the switches back: only the "on" values change, byte for byte, in every encoding
// and layout; missing switch elements are added in the file's own indentation; a failed save
// leaves the old file whole and says why.

#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QTest>

#include "FileSizeLimit.h"
#include "SettingsTestSupport.h"

using namespace bosstimer;
using bosstimer::test::ErrorOf;
using bosstimer::test::FilesIn;
using bosstimer::test::Fixture;
using bosstimer::test::ReadFile;
using bosstimer::test::SettingsFile;
using bosstimer::test::TRecordingBuilder;

namespace {

// How a fixture stores ASCII characters: one byte each, or 16-bit units in either order.
enum class TUnits { Bytes, Utf16LE, Utf16BE };

// Works for ASCII only, because the other half of each 16-bit unit is simply a zero byte: "<" (3C)
// becomes 3C 00 in little-endian order and 00 3C in big-endian order. No byte order mark is added,
// so the result can be searched for in the middle of a file.
QByteArray Encoded(const QByteArray& ascii, TUnits units) {
    QByteArray out;
    for (const char c : ascii) {
        if (units == TUnits::Utf16BE) out += '\0';
        out += c;
        if (units == TUnits::Utf16LE) out += '\0';
    }
    return out;
}

// `original` with each `from` replaced by its `to`; every `from` must occur exactly once, so
// the expectation cannot silently miss its target.
QByteArray Replaced(QByteArray original, const QList<QPair<QByteArray, QByteArray>>& changes,
                    TUnits units) {
    // The changes are applied one after another to the same bytes, so each count sees the
    // replacements made before it. A `to` that contains a later `from` would upset that count.
    for (const auto& [from, to] : changes) {
        const QByteArray f = Encoded(from, units);
        // qFatal ends the whole test program. The QtTest macros fail a test by returning from a
        // void function, which cannot be done from a helper that returns a value.
        if (original.count(f) != 1) qFatal("\"%s\" is not in the fixture once", from.constData());
        original.replace(f, Encoded(to, units));
    }
    return original;
}

// Gives the pages as the list of calls the builder recorded, so two documents can be compared by
// comparing string lists. The timers are needed for the call to BuildPages but are thrown away.
QStringList PagesOf(TSettingsDocument& doc) {
    TBossTimers timers;
    TRecordingBuilder builder;
    doc.BuildPages(timers, builder);
    return builder.Calls;
}

using Changes = QList<QPair<QByteArray, QByteArray>>;

}  // namespace

// Lets the enum be stored in a QVariant, which is how addColumn and QFETCH pass test data. It has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TUnits)

class TestSettingsWrite : public QObject {
    Q_OBJECT

private slots:
    void onlyOnValuesChange_data();
    void onlyOnValuesChange();
    void missingSwitchesAreAdded_data();
    void missingSwitchesAreAdded();
    void onlyFirstOfTwoIsWritten();
    void secondWriteStartsFromSavedFile();
    void permissionsAreKept();
    void failedSaveLeavesOldFile();
    void vanishedFolderFailsSave();
    void notLoadedWritesNothing();
    void fileTheWriterCannotFollowIsLeftAlone();
};

void TestSettingsWrite::onlyOnValuesChange_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<TUnits>("units");
    QTest::addColumn<bool>("lamp");
    QTest::addColumn<bool>("sound");
    // The alias is needed by QFETCH as well: written out, the comma inside QPair would split the
    // type into two macro arguments.
    QTest::addColumn<Changes>("changes");

    // Lamp and sound are the values to write; the changes list the tags that should differ from
    // the fixture afterwards, and nothing else may.
    QTest::newRow("windows-1251, both flipped")
        << Fixture("cp1251.xml") << TUnits::Bytes << true << false
        << Changes{{"<lamp on=\"0\"/>", "<lamp on=\"1\"/>"},
                   {"<sound on=\"1\"/>", "<sound on=\"0\"/>"}};
    // The switches already have these values, so with no changes listed the saved file must equal
    // the fixture byte for byte.
    QTest::newRow("windows-1251, unchanged")
        << Fixture("cp1251.xml") << TUnits::Bytes << false << true << Changes{};
    // The changes are given in ASCII and turned into 16-bit units by Encoded before they are
    // looked up in the fixture.
    QTest::newRow("UTF-16 LE with BOM")
        << Fixture("utf16le-bom.xml") << TUnits::Utf16LE << false << true
        << Changes{{"<lamp on=\"1\"/>", "<lamp on=\"0\"/>"},
                   {"<sound on=\"0\"/>", "<sound on=\"1\"/>"}};
    QTest::newRow("UTF-16 BE with BOM")
        << Fixture("utf16be-bom.xml") << TUnits::Utf16BE << true << true
        << Changes{{"<lamp on=\"0\"/>", "<lamp on=\"1\"/>"},
                   {"<sound on=\"0\"/>", "<sound on=\"1\"/>"}};
    QTest::newRow("UTF-8 with BOM and CR LF")
        << Fixture("utf8-bom-crlf.xml") << TUnits::Bytes << false << false
        << Changes{{"<lamp on=\"1\"/>", "<lamp on=\"0\"/>"},
                   {"<sound on=\"1\"/>", "<sound on=\"0\"/>"}};
    QTest::newRow("entities, comments, instruction")
        << Fixture("entities.xml") << TUnits::Bytes << false << true
        << Changes{{"<lamp on=\"1\"/>", "<lamp on=\"0\"/>"},
                   {"<sound on=\"0\"/>", "<sound on=\"1\"/>"}};
    // The double space, the single quotes, the space before the slash and the separate end tag
    // belong to the author of the file and must stay; only the digit changes.
    QTest::newRow("hand-written") << Fixture("handwritten.xml") << TUnits::Bytes << true << true
                                  << Changes{
                                         {"<lamp  on='0' />", "<lamp  on='1' />"},
                                         {"<sound on=\"0\"></sound>", "<sound on=\"1\"></sound>"}};
}

void TestSettingsWrite::onlyOnValuesChange() {
    QFETCH(QString, fixture);
    QFETCH(TUnits, units);
    QFETCH(bool, lamp);
    QFETCH(bool, sound);
    QFETCH(Changes, changes);

    const QByteArray original = ReadFile(fixture);
    QVERIFY(!original.isEmpty());
    QTemporaryDir dir;
    // The test saves over a copy in a temporary folder, so the fixture itself stays as it is for
    // the other rows and tests.
    const QString path = SettingsFile(dir, original);
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    // Has to be taken before the save, to have something to compare the reloaded pages with.
    const QStringList pagesBefore = PagesOf(doc);

    doc.Write(lamp, sound);

    QCOMPARE(ReadFile(path), Replaced(original, changes, units));
    // Any other name in the folder would be a temporary file that the save left behind.
    QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("bosstimer.xml")});

    // The saved file reads back with the new switches and the same pages.
    TSettingsDocument again;
    again.LoadFromFile(path);
    // The state is optional, so a switch missing from the saved file would compare unequal to
    // false instead of passing as "off".
    QCOMPARE(again.LampState(), std::optional<bool>(lamp));
    QCOMPARE(again.SoundState(), std::optional<bool>(sound));
    QCOMPARE(PagesOf(again), pagesBefore);
}

void TestSettingsWrite::missingSwitchesAreAdded_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("lamp");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QByteArray>("after");

    // New elements go after the last child element, lamp before sound, each with a copy of the
    // line break and the four spaces found in the file.
    QTest::newRow("both missing, indented")
        << QByteArray(
               "<?xml version=\"1.0\"?>\n<bosstimer>\n    <tabs>\n    </tabs>\n</bosstimer>\n")
        << true << false
        << QByteArray(
               "<?xml version=\"1.0\"?>\n<bosstimer>\n    <tabs>\n    </tabs>\n"
               "    <lamp on=\"1\"/>\n    <sound on=\"0\"/>\n</bosstimer>\n");
    // The place is after the last element and not after the last node: the closing comment stays
    // behind the new switches.
    QTest::newRow("CR LF and tabs")
        << QByteArray("<bosstimer>\r\n\t<tabs/>\r\n\t<!-- end -->\r\n</bosstimer>\r\n") << false
        << true
        << QByteArray(
               "<bosstimer>\r\n\t<tabs/>\r\n\t<lamp on=\"0\"/>\r\n\t<sound on=\"1\"/>\r\n"
               "\t<!-- end -->\r\n</bosstimer>\r\n");
    // The sound element exists and is changed where it stands; only the lamp is added, after it.
    // The indentation comes from the element (two spaces), not from the comment, which has none.
    QTest::newRow("indent taken after a leading comment")
        << QByteArray("<bosstimer>\n<!-- switches below -->\n  <sound on=\"0\"/>\n</bosstimer>")
        << true << true
        << QByteArray(
               "<bosstimer>\n<!-- switches below -->\n  <sound on=\"1\"/>\n"
               "  <lamp on=\"1\"/>\n</bosstimer>");
    QTest::newRow("no white space to copy")
        << QByteArray("<bosstimer><tabs/></bosstimer>") << true << true
        << QByteArray("<bosstimer><tabs/><lamp on=\"1\"/><sound on=\"1\"/></bosstimer>");
    // There is no child element to follow. The line break already in the root ends up before the
    // lamp, a second one goes before the sound, and the end tag then sits on the same line as the
    // sound.
    QTest::newRow("root with only text")
        << QByteArray("<bosstimer>\n</bosstimer>\n") << false << false
        << QByteArray(
               "<bosstimer>\n<lamp on=\"0\"/>\n<sound "
               "on=\"0\"/></bosstimer>\n");
    // The root has to be opened to hold children: its slash goes, the space before it stays, and
    // an end tag is added after the new elements.
    QTest::newRow("self-closed root") << QByteArray("<bosstimer />\n") << true << false
                                      << QByteArray(
                                             "<bosstimer ><lamp on=\"1\"/><sound "
                                             "on=\"0\"/></bosstimer>\n");
    // A missing attribute is added after the name or after the last attribute, so the space before
    // "/>" in the sound element stays where it was.
    QTest::newRow("on attribute missing")
        << QByteArray("<bosstimer>\n  <lamp/>\n  <sound kind=\"bell\" />\n</bosstimer>\n") << true
        << false
        << QByteArray(
               "<bosstimer>\n  <lamp on=\"1\"/>\n  <sound kind=\"bell\" on=\"0\" />\n"
               "</bosstimer>\n");
    // The lamp must be found although it is in a namespace. The added sound has no prefix, so it
    // falls into the same default namespace as its neighbours.
    QTest::newRow("default namespace")
        << QByteArray("<bosstimer xmlns=\"urn:bosstimer\">\n  <lamp on=\"0\"/>\n</bosstimer>\n")
        << true << true
        << QByteArray(
               "<bosstimer xmlns=\"urn:bosstimer\">\n  <lamp on=\"1\"/>\n"
               "  <sound on=\"1\"/>\n</bosstimer>\n");
}

void TestSettingsWrite::missingSwitchesAreAdded() {
    QFETCH(QByteArray, before);
    QFETCH(bool, lamp);
    QFETCH(bool, sound);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = SettingsFile(dir, before);
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    doc.Write(lamp, sound);
    QCOMPARE(ReadFile(path), after);
    // The document that did the writing must know the new values too, without being loaded again.
    QCOMPARE(doc.LampState(), std::optional<bool>(lamp));
    QCOMPARE(doc.SoundState(), std::optional<bool>(sound));
}

// When an element occurs twice, the first one counts and the second stays as it is. Both lamps
// start at "0" and both sounds at "1", so the result shows which of each pair was written: 1, 0
// for the lamps and 0, 1 for the sounds.
void TestSettingsWrite::onlyFirstOfTwoIsWritten() {
    const QByteArray before =
        "<bosstimer>\n<lamp on=\"0\"/>\n<lamp on=\"0\"/>\n<sound on=\"1\"/>\n<sound on=\"1\"/>\n"
        "</bosstimer>\n";
    QTemporaryDir dir;
    const QString path = SettingsFile(dir, before);
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    doc.Write(true, false);
    QCOMPARE(ReadFile(path),
             QByteArray("<bosstimer>\n<lamp on=\"1\"/>\n<lamp on=\"0\"/>\n<sound on=\"0\"/>\n"
                        "<sound on=\"1\"/>\n</bosstimer>\n"));
}

// The first save adds both elements and so makes the text longer. The second must work from that
// longer text: it finds the lamp and turns its 1 into 0. Working from the text as first loaded
// would add elements again or write at outdated places.
void TestSettingsWrite::secondWriteStartsFromSavedFile() {
    QTemporaryDir dir;
    const QString path = SettingsFile(dir, "<bosstimer>\n  <tabs/>\n</bosstimer>\n");
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    doc.Write(true, true);
    doc.Write(false, true);
    QCOMPARE(ReadFile(path), QByteArray("<bosstimer>\n  <tabs/>\n  <lamp on=\"0\"/>\n"
                                        "  <sound on=\"1\"/>\n</bosstimer>\n"));
}

void TestSettingsWrite::permissionsAreKept() {
    QTemporaryDir dir;
    const QString path = SettingsFile(dir, "<bosstimer><lamp on=\"0\"/></bosstimer>");
    // rw-r-----: not what a new file gets under the usual umask.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Read back from the file instead of repeating the flags above, so the comparison is with what
    // the file system really stored.
    const QFile::Permissions before = QFile::permissions(path);
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    doc.Write(true, false);
    // Shows that a save did take place; without it, equal permissions would prove nothing.
    QCOMPARE(ReadFile(path),
             QByteArray("<bosstimer><lamp on=\"1\"/><sound on=\"0\"/></bosstimer>"));
    QCOMPARE(QFile::permissions(path), before);
}

// The disk fills up while the new file is written: the save fails with a reason, and the old
// file is still there, whole, with no temporary file left beside it.
void TestSettingsWrite::failedSaveLeavesOldFile() {
    const QByteArray original = ReadFile(Fixture("entities.xml"));
    QTemporaryDir dir;
    const QString path = SettingsFile(dir, original);
    TSettingsDocument doc;
    doc.LoadFromFile(path);

    QString error;
    {
        // The limit is far below the size of the new contents, so writing them must fail. It lasts
        // only for this block, because the same save has to succeed further down.
        TFileSizeLimit limit(64);
        QVERIFY(limit.Ok());
        error = ErrorOf([&] { doc.Write(false, true); });
    }
    // Only the start and the end of the message are compared; the reason between them is left
    // open.
    QVERIFY2(error.startsWith(path + QStringLiteral(": cannot save the settings: ")),
             qPrintable(error));
    QVERIFY2(error.endsWith(QStringLiteral("; the file was left as it was")), qPrintable(error));
    QCOMPARE(ReadFile(path), original);
    QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("bosstimer.xml")});

    // The document in memory is unharmed: with room again, the same write succeeds.
    doc.Write(false, true);
    // The failed attempt must not have counted as done: this save still has both changes to make,
    // and makes each of them once.
    QCOMPARE(ReadFile(path), Replaced(original,
                                      {{"<lamp on=\"1\"/>", "<lamp on=\"0\"/>"},
                                       {"<sound on=\"0\"/>", "<sound on=\"1\"/>"}},
                                      TUnits::Bytes));
}

void TestSettingsWrite::vanishedFolderFailsSave() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/bosstimer.xml");
    QVERIFY(bosstimer::test::WriteFile(path, "<bosstimer><lamp on=\"0\"/></bosstimer>"));
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    // The folder goes after loading and before saving, so the document holds good contents but has
    // nowhere to put them.
    QVERIFY(QDir(folder).removeRecursively());

    const QString error = ErrorOf([&] { doc.Write(true, true); });
    QVERIFY2(error.startsWith(path + QStringLiteral(": cannot save the settings: ")),
             qPrintable(error));
    // The save must report the problem and not make the folder again to get its way.
    QVERIFY(!QFileInfo::exists(folder));
}

void TestSettingsWrite::notLoadedWritesNothing() {
    // No file known: nothing is thrown, no file is made (here or anywhere relative to the
    // working folder), and the document still knows no switches.
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // A file made under a relative or empty path would land in the working folder, so that is
    // moved to the empty temporary folder, where the listing below would show it.
    QVERIFY(QDir::setCurrent(dir.path()));
    TSettingsDocument never;
    const QString neverError = ErrorOf([&] { never.Write(true, true); });
    // Restored before the first check on the result, because a failing check returns at once and
    // would leave the following tests in a folder that is deleted with `dir`.
    QVERIFY(QDir::setCurrent(before));
    QVERIFY2(neverError.isNull(), qPrintable(neverError));
    // Hidden files are listed as well, so that a temporary file with a leading dot would not go
    // unnoticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QVERIFY(!never.Loaded());
    QCOMPARE(never.LampState(), std::optional<bool>());
    QCOMPARE(never.SoundState(), std::optional<bool>());

    // The sound element is never closed, so the text is not well-formed XML and loading it must
    // throw.
    const QByteArray broken = "<bosstimer>\n  <lamp on=\"0\"/>\n  <sound on=\"0\">\n</bosstimer>\n";
    const QString path = SettingsFile(dir, broken);
    TSettingsDocument doc;
    QVERIFY(!ErrorOf([&] { doc.LoadFromFile(path); }).isNull());
    // After a failed load the document counts as not loaded: the save does nothing and throws
    // nothing, although the path was given, and the broken file stays for its owner to mend.
    doc.Write(true, true);
    QCOMPARE(ReadFile(path), broken);
}

// In ISO-2022-JP the two bytes of a kanji are ASCII codes: here U+75B9 is "?>" in the middle
// of a processing instruction, which makes the text after it look like a lamp element. The
// writer must not trust that reading: the file is refused and stays exactly as it was.
void TestSettingsWrite::fileTheWriterCannotFollowIsLeftAlone() {
    // ESC $ B switches to two-byte characters and ESC ( B back to ASCII. Both hex escapes end at
    // two digits because "$" and "(" are not hex digits.
    const QByteArray kanji = "\x1b$B?>\x1b(B";
    // Decoded properly, the instruction runs to the second "?>" and the lamp inside it is only
    // text. Read byte by byte, it ends inside the kanji, and the first lamp found is the wrong
    // one.
    const QByteArray original =
        "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>\n"
        "<bosstimer>\n"
        "  <?note " +
        kanji +
        "<lamp on=\"0\"/>?>\n"
        "  <lamp on=\"0\"/>\n"
        "  <sound on=\"0\"/>\n"
        "</bosstimer>\n";
    QTemporaryDir dir;
    const QString path = SettingsFile(dir, original);
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    // Loading and reading are not affected; only saving is refused.
    QCOMPARE(doc.LampState(), std::optional<bool>(false));

    const QString error = ErrorOf([&] { doc.Write(true, true); });
    // The message is compared whole here, because its reason is fixed wording and does not depend
    // on the system.
    QCOMPARE(error, path + QStringLiteral(": cannot save the settings: the switches cannot be "
                                          "written into this file without changing the rest of "
                                          "it; the file was left as it was"));
    QCOMPARE(ReadFile(path), original);
    QCOMPARE(FilesIn(dir.path()), QStringList{QStringLiteral("bosstimer.xml")});
}

// Needs no display: the tests run under a QCoreApplication, and each one makes its own temporary
// folder and document.
QTEST_GUILESS_MAIN(TestSettingsWrite)
#include "tst_settingswrite.moc"
