// Where the program reads and writes its files, and its command line: the rule on folders of
// the test's own, the first start's copy of the example settings, and the real program's
// answers to --help, --version and a command line it does not understand.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "CommandLine.h"
#include "FileLocations.h"
#include "TestSupport.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// An output holds the expected text; an empty expectation means the output must be empty.
template <typename Text>
bool Holds(const Text& output, const Text& expected) {
    // The empty expectation needs its own branch because every text contains the empty one: with
    // contains() alone, a case that expects silence would pass on any output. QString and
    // QByteArray both fit the template.
    return expected.isEmpty() ? output.isEmpty() : output.contains(expected);
}

// A program at prefix/bin/bosstimer with a configuration home at config: an installation when
// a case makes prefix/share/bosstimer, else a folder like the build folder.
struct TLayout {
    // Removed with all its contents when the layout goes out of scope, so each case starts from an
    // empty folder and its paths hold only while the layout lives.
    QTemporaryDir Dir;
    QString Path(const QString& relative) const { return Dir.filePath(relative); }
    QString Program() const { return Path(QStringLiteral("prefix/bin/bosstimer")); }
    QString Data() const { return Path(QStringLiteral("prefix/share/bosstimer")); }
    QString Config() const { return Path(QStringLiteral("config")); }
    // The folders above the file are made too, so the files a case lists also decide which folders
    // exist: prefix/bin/other is what brings prefix/bin into being.
    void Make(const QString& relative) const {
        QDir().mkpath(QFileInfo(Path(relative)).absolutePath());
        WriteFile(Path(relative), "x");
    }
    // The values are matched to the fields by position: program, data folder, configuration home,
    // option. The data folder is named even when the case has not made it, and an empty option
    // stands for none given.
    TLocationInputs Inputs(const QString& settingsOption = {}) const {
        return {Program(), Data(), Config(), settingsOption};
    }
};

}  // namespace

// The location rule and the command line parser are called directly, with their inputs passed as
// arguments; only program() starts the built executable. Each test that needs files makes its own
// temporary folder, so the tests can run in any order.
class TstFileLocations : public QObject {
    Q_OBJECT
private slots:
    // The folder is not made here, so the answer has to follow from the path: the file name and
    // bin are dropped from /opt/x/bin/bosstimer and share/bosstimer is put in their place.
    void dataFolderBesideBinFolder() {
        QCOMPARE(DataFolderFor(QStringLiteral("/opt/x/bin/bosstimer")),
                 QStringLiteral("/opt/x/share/bosstimer"));
    }

    // Which files each layout uses; "-" marks a file made before the rule runs.
    void rule_data() {
        // Paths in this table are relative to the layout's folder, and rule() makes them absolute.
        // An empty example means there is nothing to copy at the first start. Values in a row must
        // keep the order of these columns.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("settingsOption");
        QTest::addColumn<bool>("portable");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("lamp");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("example");

        // The first file makes the data folder and doubles as the example settings. The second
        // makes a writable prefix/bin, so that "not portable" can only come from the data folder
        // being there.
        const QStringList installed{QStringLiteral("prefix/share/bosstimer/bosstimer.xml"),
                                    QStringLiteral("prefix/bin/other")};
        QTest::newRow("build folder: writable, no data folder")
            << QStringList{QStringLiteral("prefix/bin/other")} << QString() << true
            << "prefix/bin/bosstimer.xml"
            << "prefix/bin/t_red_small.bmp"
            << "prefix/bin/signal.wav"
            << "";
        QTest::newRow("installed: writable, but the data folder is there")
            << installed << QString() << false << "config/bosstimer/bosstimer.xml"
            << "prefix/share/bosstimer/t_red_small.bmp"
            << "prefix/share/bosstimer/signal.wav"
            << "prefix/share/bosstimer/bosstimer.xml";
        // The choice is made file by file: the lamp in the configuration folder wins, while the
        // sound, which has no copy there, still comes from the data folder.
        QTest::newRow("installed: the user's own lamp")
            << installed + QStringList{QStringLiteral("config/bosstimer/t_red_small.bmp")}
            << QString() << false << "config/bosstimer/bosstimer.xml"
            << "config/bosstimer/t_red_small.bmp"
            << "prefix/share/bosstimer/signal.wav"
            << "prefix/share/bosstimer/bosstimer.xml";
        QTest::newRow("installed: the user's own sound")
            << installed + QStringList{QStringLiteral("config/bosstimer/signal.wav")} << QString()
            << false << "config/bosstimer/bosstimer.xml"
            << "prefix/share/bosstimer/t_red_small.bmp"
            << "config/bosstimer/signal.wav"
            << "prefix/share/bosstimer/bosstimer.xml";
        // A bosstimer.xml beside the program outweighs the data folder. Lamp and sound then come
        // from prefix/bin as well, although neither file exists there: the rule does not fall back
        // to the installed ones.
        QTest::newRow("portable: settings beside an installed program")
            << installed + QStringList{QStringLiteral("prefix/bin/bosstimer.xml")} << QString()
            << true << "prefix/bin/bosstimer.xml"
            << "prefix/bin/t_red_small.bmp"
            << "prefix/bin/signal.wav"
            << "";
        // The option replaces the settings path only; lamp and sound stay where the layout puts
        // them. The example is empty although the data folder holds one, so a file the user named
        // is never filled from it.
        QTest::newRow("installed: --settings, no example copied")
            << installed << QStringLiteral("elsewhere/mine.xml") << false << "elsewhere/mine.xml"
            << "prefix/share/bosstimer/t_red_small.bmp"
            << "prefix/share/bosstimer/signal.wav"
            << "";
        QTest::newRow("portable: --settings")
            << QStringList{QStringLiteral("prefix/bin/other")}
            << QStringLiteral("elsewhere/mine.xml") << true << "elsewhere/mine.xml"
            << "prefix/bin/t_red_small.bmp"
            << "prefix/bin/signal.wav"
            << "";
        // A folder that cannot be written (here: one that is not there) is not portable.
        QTest::newRow("program folder not writable")
            << QStringList{} << QString() << false << "config/bosstimer/bosstimer.xml"
            << "prefix/share/bosstimer/t_red_small.bmp"
            << "prefix/share/bosstimer/signal.wav"
            << "prefix/share/bosstimer/bosstimer.xml";
    }

    void rule() {
        QFETCH(QStringList, existing);
        QFETCH(QString, settingsOption);
        QFETCH(bool, portable);
        QFETCH(QString, settings);
        QFETCH(QString, lamp);
        QFETCH(QString, sound);
        QFETCH(QString, example);
        TLayout layout;
        // The files have to be in place before FindFileLocations runs, since its answer depends on
        // what it finds on disk.
        for (const QString& file : existing) layout.Make(file);
        // An empty path must stay empty: Path() would turn it into the temporary folder itself,
        // which would read as an option that was given or as an example to copy.
        const auto at = [&](const QString& relative) {
            return relative.isEmpty() ? QString() : layout.Path(relative);
        };
        const TFileLocations where = FindFileLocations(layout.Inputs(at(settingsOption)));
        QCOMPARE(where.Portable, portable);
        QCOMPARE(where.SettingsFile, at(settings));
        QCOMPARE(where.LampFile, at(lamp));
        QCOMPARE(where.SoundFile, at(sound));
        QCOMPARE(where.ExampleSettings, at(example));
    }

    // A relative option counts from the current folder, not from the program's or the
    // configuration folder: started in /home/u, some/mine.xml means /home/u/some/mine.xml. The
    // file need not exist.
    void relativeSettingsOptionIsMadeAbsolute() {
        TLayout layout;
        const TFileLocations where =
            FindFileLocations(layout.Inputs(QStringLiteral("some/mine.xml")));
        QCOMPARE(where.SettingsFile,
                 QDir::current().absoluteFilePath(QStringLiteral("some/mine.xml")));
    }

    void firstStartCopiesTheExample() {
        TLayout layout;
        const QString example = layout.Path(QStringLiteral("example.xml"));
        QVERIFY(WriteFile(example, "<settings/>"));
        // An installed file is read-only; the user's copy must still be theirs to write.
        QVERIFY(QFile::setPermissions(example, QFile::ReadOwner | QFile::ReadOther));
        // Filled in by hand, so this test covers PrepareSettings alone and does not depend on the
        // rule that finds the locations.
        TFileLocations where;
        where.Portable = false;
        where.SettingsFile = layout.Path(QStringLiteral("config/bosstimer/bosstimer.xml"));
        where.ExampleSettings = example;

        // An empty string means success. The folder config/bosstimer does not exist yet, so the
        // call has to make it before it can copy.
        QCOMPARE(PrepareSettings(where), QString());
        QCOMPARE(ReadFile(where.SettingsFile), QByteArray("<settings/>"));
        // QFile::copy() hands the source's permissions on to the copy, so without a further step
        // the user's settings would be read-only here.
        QVERIFY(QFileInfo(where.SettingsFile).permissions() & QFile::WriteOwner);

        // Later starts leave the user's document alone.
        QVERIFY(WriteFile(where.SettingsFile, "<settings>mine</settings>"));
        QCOMPARE(PrepareSettings(where), QString());
        QCOMPARE(ReadFile(where.SettingsFile), QByteArray("<settings>mine</settings>"));
    }

    // With no example to copy, the returned text must name both the file that was looked for and
    // the one that could not be made.
    void missingExampleIsReported() {
        TLayout layout;
        TFileLocations where;
        where.SettingsFile = layout.Path(QStringLiteral("config/bosstimer/bosstimer.xml"));
        where.ExampleSettings = layout.Path(QStringLiteral("no-such/bosstimer.xml"));
        const QString error = PrepareSettings(where);
        QVERIFY2(error.contains(where.ExampleSettings) && error.contains(where.SettingsFile),
                 qPrintable(error));
        // A file left behind by the failed copy would pass for the user's own document at the next
        // start, and the example would then never be copied.
        QVERIFY(!QFileInfo::exists(where.SettingsFile));
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("done");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("toStandardError");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("outputHas");  // empty: no output at all

        // Puts the program's name first, as in argv, so args({"--help"}) stands for the line
        // "bosstimer --help". The parameter type is spelled out because a braced list cannot be
        // deduced for an auto parameter.
        const auto args = [](std::initializer_list<const char*> list) {
            QStringList out{QStringLiteral("bosstimer")};
            for (const char* a : list) out << QString::fromUtf8(a);
            return out;
        };
        // Done is false when the program should go on and start; it is true when the answer is
        // already in Output and only the exit status is left to return.
        QTest::newRow("nothing") << args({}) << false << 0 << false << ""
                                 << "";
        QTest::newRow("--settings FILE")
            << args({"--settings", "/tmp/a b.xml"}) << false << 0 << false << "/tmp/a b.xml"
            << "";
        QTest::newRow("--settings=FILE")
            << args({"--settings=x.xml"}) << false << 0 << false << "x.xml"
            << "";
        QTest::newRow("--help") << args({"--help"}) << true << 0 << false << ""
                                << "--settings <FILE>";
        QTest::newRow("--help-all") << args({"--help-all"}) << true << 0 << false << ""
                                    << "--settings <FILE>";
        QTest::newRow("-h") << args({"-h"}) << true << 0 << false << ""
                            << "--version";
        // The parser runs inside the test program here, so the name is asked of the application;
        // program_data() can spell out "bosstimer" because it runs the real one.
        QTest::newRow("--version") << args({"--version"}) << true << 0 << false << ""
                                   << QCoreApplication::applicationName();
        QTest::newRow("unknown option") << args({"--bogus"}) << true << 2 << true << ""
                                        << "bogus";
        // An error later on the line also drops what was read before it: SettingsFile is empty
        // although a.xml was a valid value.
        QTest::newRow("unknown option after a good one")
            << args({"--settings", "a.xml", "-x"}) << true << 2 << true << ""
            << "--settings <FILE>";
        QTest::newRow("--settings without a value")
            << args({"--settings"}) << true << 2 << true << ""
            << "--settings";
        // An empty value is refused like a missing one. Passed on, it would look the same as no
        // option at all, and the default settings would be used without a word.
        QTest::newRow("--settings with an empty value")
            << args({"--settings", ""}) << true << 2 << true << ""
            << "--settings";
        QTest::newRow("a stray argument") << args({"stray.xml"}) << true << 2 << true << ""
                                          << "stray.xml";
    }

    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, done);
        QFETCH(int, exitCode);
        QFETCH(bool, toStandardError);
        QFETCH(QString, settings);
        QFETCH(QString, outputHas);
        const TCommandLine line = ParseCommandLine(arguments);
        QCOMPARE(line.Done, done);
        QCOMPARE(line.ExitCode, exitCode);
        QCOMPARE(line.ToStandardError, toStandardError);
        QCOMPARE(line.SettingsFile, settings);
        QVERIFY2(Holds(line.Output, outputHas), qPrintable(line.Output));
    }

    // The real program: what it prints (an empty expectation: nothing at all), its exit
    // status, and that it opens no window (a window would wait to be closed) and touches no
    // file.
    void program_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // The process output is compared as raw bytes. Rows must write QByteArray(...) in full for
        // these columns, since QTest stores a bare literal as a QString.
        QTest::addColumn<QByteArray>("stdoutHas");
        QTest::addColumn<QByteArray>("stderrHas");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                                << QByteArray("--settings <FILE>") << QByteArray();
        QTest::newRow("--version")
            << QStringList{QStringLiteral("--version")} << 0
            << QByteArray("bosstimer " BOSSTIMER_VERSION "\n") << QByteArray();
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << 2
                                        << QByteArray() << QByteArray("--settings <FILE>");
    }

    void program() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, stdoutHas);
        QFETCH(QByteArray, stderrHas);
        QTemporaryDir dir;
        const QString program = MakeProgramFolder(QStringLiteral(BOSSTIMER_EXE), dir.path());
        QVERIFY(!program.isEmpty());
        // Listed after the program folder is made and before the start, so any file the program
        // adds or removes shows up in the comparison at the end.
        const QStringList before = FilesIn(dir.path());

        QProcess p;
        // The rest of the environment is inherited, the language included, so the expected texts
        // are option names and the version, which do not change with it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A runtime folder, as every desktop session has: without one Qt warns about it.
        QTemporaryDir runtime;
        // Qt wants this folder open to its owner only and warns otherwise; a warning would break
        // the cases that expect nothing on standard error.
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        QVERIFY(p.waitForFinished(10000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        const QByteArray out = p.readAllStandardOutput();
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(Holds(out, stdoutHas), out.constData());
        QVERIFY2(Holds(err, stderrHas), err.constData());
        QCOMPARE(FilesIn(dir.path()), before);
    }
};

// Runs the tests under a QCoreApplication, so the test program itself needs no display. The moc
// output is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TstFileLocations)
#include "tst_filelocations.moc"
