// A boss's respawn window and warning time, and the board's warning time: read in the number
// forms of "deltatime", absent meaning none (the board's, two minutes), a bad value named with
// its file, line and attribute; the board's written back with nothing else changed.

#include <QTest>

#include "SettingsTestSupport.h"

using namespace bosstimer;
using bosstimer::test::ErrorOf;
using bosstimer::test::ReadFile;
using bosstimer::test::SettingsFile;
using bosstimer::test::TRecordingBuilder;

// Checks how respawn windows and warning times travel between the settings file and memory, in
// both directions. Each test runs once per row of the function that has its name plus "_data", and
// each run writes its own settings file into a fresh temporary folder, loads it and compares the
// results. The file holds seconds while the loaded values are in days, so expectations are divided
// by SecondsPerDay. A bad value is expected to be reported when it is read, by BuildPages or
// AlarmLead, and not by LoadFromFile.
class TestSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void bossAttributes_data();
    void bossAttributes();
    void boardLead_data();
    void boardLead();
    void writeBoardLead_data();
    void writeBoardLead();
};

void TestSettingsWindow::bossAttributes_data() {
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<double>("window");  // seconds
    QTest::addColumn<double>("lead");
    QTest::addColumn<QString>("error");  // the end of the message; empty when none
    QTest::newRow("neither") << QByteArray() << 0.0 << 0.0 << QString();
    QTest::newRow("window") << QByteArray(" window=\"14400\"") << 14400.0 << 0.0 << QString();
    QTest::newRow("window zero") << QByteArray(" window='0'") << 0.0 << 0.0 << QString();
    // A comma works as the decimal mark, spaces around the number are skipped and a point may end
    // it: " 1,5 " gives 1.5 and "300." gives 300.
    QTest::newRow("comma fraction, spaces")
        << QByteArray(" window=\" 1,5 \" lead=\"300.\"") << 1.5 << 300.0 << QString();
    QTest::newRow("lead") << QByteArray(" lead=\"+60\"") << 0.0 << 60.0 << QString();
    QTest::newRow("window word") << QByteArray(" window=\"soon\"") << 0.0 << 0.0
                                 << QStringLiteral(
                                        "attribute \"window\": \"soon\" is not a "
                                        "number of seconds");
    // An empty value is an error, unlike a missing attribute, which the first row expects to give
    // 0.
    QTest::newRow("window empty") << QByteArray(" window=\"\"") << 0.0 << 0.0
                                  << QStringLiteral(
                                         "attribute \"window\": \"\" is not a number "
                                         "of seconds");
    QTest::newRow("negative lead") << QByteArray(" lead=\"-5\"") << 0.0 << 0.0
                                   << QStringLiteral(
                                          "attribute \"lead\": \"-5\" is a negative "
                                          "number of seconds");
    // One second more than the largest value the message allows.
    QTest::newRow("window too long") << QByteArray(" window=\"86400000001\"") << 0.0 << 0.0
                                     << QStringLiteral(
                                            "attribute \"window\": \"86400000001\" is "
                                            "more than 86400000000 seconds");
    // The window is good and is kept, so 1 is expected for it although the lead beside it fails;
    // the lead itself stays 0.
    QTest::newRow("lead exponent") << QByteArray(" window=\"1\" lead=\"1e3\"") << 1.0 << 0.0
                                   << QStringLiteral(
                                          "attribute \"lead\": \"1e3\" is not a number "
                                          "of seconds");
}

void TestSettingsWindow::bossAttributes() {
    QFETCH(QByteArray, attributes);
    QFETCH(double, window);
    QFETCH(double, lead);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // The boss tag stands on the fourth line of this text, hence the ":4:" in the expected
    // message. The attributes under test go just before the end of the tag.
    const QString path = SettingsFile(
        dir, "<r>\n<tabs>\n<p caption=\"P\">\n<b name=\"B\" x=\"1\" y=\"2\" deltatime=\"60\"" +
                 attributes + "/>\n</p>\n</tabs>\n</r>\n");
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    TBossTimers timers;
    TRecordingBuilder builder;
    const QString thrown = ErrorOf([&] { doc.BuildPages(timers, builder); });
    if (error.isEmpty()) {
        QCOMPARE(thrown, QString());
    } else {
        QCOMPARE(thrown, path + QStringLiteral(":4: boss \"B\" on page \"P\": ") + error);
    }
    // What was read before a failure stands, as for every other attribute.
    QCOMPARE(timers.Count(), 1);
    QCOMPARE(timers[0].DeltaTime, 60 / SecondsPerDay);
    QCOMPARE(timers[0].Window, window / SecondsPerDay);
    QCOMPARE(timers[0].Lead, lead / SecondsPerDay);
}

void TestSettingsWindow::boardLead_data() {
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("error");
    QTest::newRow("no alarm element") << QByteArray("<lamp on=\"1\"/>") << AlarmLead << QString();
    QTest::newRow("no lead") << QByteArray("<alarm/>") << AlarmLead << QString();
    QTest::newRow("five minutes") << QByteArray("<alarm lead=\"300\"/>") << 300 / SecondsPerDay
                                  << QString();
    // The "x" in the second element would be an error if it were read, so this row also shows that
    // later alarm elements are not looked at.
    QTest::newRow("the first alarm element counts")
        << QByteArray("<alarm lead='30'/><alarm lead='x'/>") << 30 / SecondsPerDay << QString();
    // Zero is a value in its own right and must not be taken for a missing one, which would give
    // AlarmLead.
    QTest::newRow("zero") << QByteArray("<alarm lead=\"0\"/>") << 0.0 << QString();
    QTest::newRow("bad") << QByteArray("\n<alarm lead=\"5 min\"/>") << 0.0
                         << QStringLiteral(
                                ":2: element \"alarm\": attribute \"lead\": \"5 min\" "
                                "is not a number of seconds");
}

void TestSettingsWindow::boardLead() {
    QFETCH(QByteArray, children);
    QFETCH(double, days);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = SettingsFile(dir, "<r>" + children + "</r>");
    TSettingsDocument doc;
    QCOMPARE(doc.AlarmLead(), AlarmLead);  // nothing loaded
    doc.LoadFromFile(path);
    // Negative leads are not accepted, so -1 cannot be mistaken for a value that was read.
    double read = -1;
    const QString thrown = ErrorOf([&] { read = doc.AlarmLead(); });
    if (error.isEmpty()) {
        QCOMPARE(thrown, QString());
        // QCOMPARE allows doubles a small relative difference, which shrinks to nothing at 0.0, so
        // the "zero" row needs exactly 0.
        QCOMPARE(read, days);
    } else {
        QCOMPARE(thrown, path + error);
    }
}

void TestSettingsWindow::writeBoardLead_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QByteArray>("after");
    // The double space, the single quotes, the other attribute, the comment and the CR LF line
    // ends must all survive; only 120 becomes 300.
    QTest::newRow("value replaced, quotes kept")
        << QByteArray("<r>\r\n  <alarm  lead='120' x=\"1\"/><!-- c -->\r\n</r>") << 300.0
        << QByteArray("<r>\r\n  <alarm  lead='300' x=\"1\"/><!-- c -->\r\n</r>");
    QTest::newRow("attribute added") << QByteArray("<r>\n  <alarm/>\n</r>") << 90.0
                                     << QByteArray("<r>\n  <alarm lead=\"90\"/>\n</r>");
    // The new element follows the last child of the root and repeats its line break and tab.
    QTest::newRow("element added as the switches are")
        << QByteArray("<r>\n\t<lamp on=\"1\"/>\n\t<tabs/>\n</r>\n") << 600.0
        << QByteArray("<r>\n\t<lamp on=\"1\"/>\n\t<tabs/>\n\t<alarm lead=\"600\"/>\n</r>\n");
}

void TestSettingsWindow::writeBoardLead() {
    QFETCH(QByteArray, before);
    QFETCH(double, seconds);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = SettingsFile(dir, before);
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    // The lead goes in as days and must come out as the same whole seconds: 90 / SecondsPerDay has
    // to be written as "90", with no rounding residue.
    doc.WriteAlarmLead(seconds / SecondsPerDay);
    QCOMPARE(ReadFile(path), after);
    QCOMPARE(doc.AlarmLead(), seconds / SecondsPerDay);
    // A negative lead must be refused before the file is touched; the comparison after this line
    // would show a partial or changed save.
    QVERIFY(!ErrorOf([&] { doc.WriteAlarmLead(-1); }).isEmpty());
    QCOMPARE(ReadFile(path), after);
}

// Runs the tests with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
