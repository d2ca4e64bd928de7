// The program as the Debian package installs it, unpacked into a folder of its own and
// started from there with a home folder of the test's own: the first start makes the user's
// settings document from the example, the lamp and the sound come from the data folder, a
// close writes the document back, and --settings and a portable folder still work.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "TestSupport.h"

using namespace bosstimer::test;

namespace {

const QString Root = QStringLiteral(PACKAGE_ROOT);
const QString Program = Root + QStringLiteral("/usr/bin/bosstimer");
const QString Data = Root + QStringLiteral("/usr/share/bosstimer");

// "maybe" reads as unchecked and is written back as "0": a written document shows it.
QByteArray Unsure(QByteArray xml) {
    return xml.replace(R"(<lamp on="0"/>)", R"(<lamp on="maybe"/>)");
}

}  // namespace

class TstInstalled : public QObject {
    Q_OBJECT

    QTemporaryDir FHome;

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), FHome.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("BOSSTIMER_MODULE_PATH"));  // the installation's own modules
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Starts the program, closes it as the desktop does at logout (SIGTERM) once it listens,
    // and waits for it to end normally.
    void RunAndClose(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& env) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program, arguments);
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(Catches(p.processId(), SIGTERM), 10000);
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    QString Config(const char* name = "") const {
        return FHome.filePath(QStringLiteral(".config/bosstimer/")) + QLatin1String(name);
    }

private slots:
    void init() {
        QVERIFY(QFileInfo(Program).isExecutable());
        QVERIFY(QDir(FHome.path()).removeRecursively());
        QVERIFY(QDir().mkpath(FHome.path()));
    }

    void firstStartMakesSettingsAndCloseWritesThem() {
        const QByteArray example = ReadFile(Data + QStringLiteral("/bosstimer.xml"));
        QVERIFY(example.contains("<boss "));
        TOpenWatch lamp({Data + QStringLiteral("/t_red_small.bmp")});
        TOpenWatch sound({Data + QStringLiteral("/signal.wav")});
        QVERIFY(lamp.Ok() && sound.Ok());

        RunAndClose(Program, {}, Environment());
        if (QTest::currentTestFailed()) return;
        QCOMPARE(ReadFile(Config("bosstimer.xml")), example);
        QVERIFY(QFileInfo(Config("bosstimer.xml")).permissions() & QFile::WriteOwner);
        QVERIFY(lamp.Events() > 0);
        QVERIFY(sound.Events() > 0);
        // Nothing is written beside the installed program (and bosstimer-web).
        QCOMPARE(FilesIn(Root + QStringLiteral("/usr/bin")),
                 (QStringList{QStringLiteral("bosstimer"), QStringLiteral("bosstimer-web")}));

        QVERIFY(WriteFile(Config("bosstimer.xml"), Unsure(example)));
        RunAndClose(Program, {}, Environment());
        QCOMPARE(ReadFile(Config("bosstimer.xml")), example);
    }

    void configHomeFromEnvironment() {
        QProcessEnvironment env = Environment();
        const QString configHome = FHome.filePath(QStringLiteral("elsewhere"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        RunAndClose(Program, {}, env);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(ReadFile(configHome + QStringLiteral("/bosstimer/bosstimer.xml")),
                 ReadFile(Data + QStringLiteral("/bosstimer.xml")));
        QVERIFY(!QFileInfo::exists(Config()));
    }

    void usersOwnLampAndSound() {
        QVERIFY(QDir().mkpath(Config()));
        for (const char* name : {"t_red_small.bmp", "signal.wav"})
            QVERIFY(QFile::copy(AssetPath(name), Config(name)));
        TOpenWatch lamp({Config("t_red_small.bmp")});
        TOpenWatch sound({Config("signal.wav")});
        TOpenWatch installed(
            {Data + QStringLiteral("/t_red_small.bmp"), Data + QStringLiteral("/signal.wav")});
        QVERIFY(lamp.Ok() && sound.Ok() && installed.Ok());
        RunAndClose(Program, {}, Environment());
        QVERIFY(lamp.Events() > 0);
        QVERIFY(sound.Events() > 0);
        QCOMPARE(installed.Events(), 0);
    }

    void settingsOption() {
        QTemporaryDir elsewhere;
        const QString mine = elsewhere.filePath(QStringLiteral("mine.xml"));
        const QByteArray example = ReadFile(Data + QStringLiteral("/bosstimer.xml"));
        QVERIFY(WriteFile(mine, Unsure(example)));
        RunAndClose(Program, {QStringLiteral("--settings"), mine}, Environment());
        if (QTest::currentTestFailed()) return;
        QCOMPARE(ReadFile(mine), example);
        QVERIFY(!QFileInfo::exists(Config("bosstimer.xml")));
    }

    // The installed program copied into a folder of its own with its files, as a user
    // carries it on a stick: everything stays in that folder.
    void portableFolder() {
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("bosstimer"));
        QVERIFY(QFile::copy(Program, program));
        for (const char* name : {"t_red_small.bmp", "signal.wav"})
            QVERIFY(QFile::copy(AssetPath(name), folder.filePath(QLatin1String(name))));
        const QByteArray example = ReadFile(Data + QStringLiteral("/bosstimer.xml"));
        QVERIFY(WriteFile(folder.filePath(QStringLiteral("bosstimer.xml")), Unsure(example)));
        RunAndClose(program, {}, Environment());
        if (QTest::currentTestFailed()) return;
        QCOMPARE(ReadFile(folder.filePath(QStringLiteral("bosstimer.xml"))), example);
        QVERIFY(!QFileInfo::exists(Config()));
    }
};

QTEST_GUILESS_MAIN(TstInstalled)
#include "tst_installed.moc"
