// The real program's command line where there is no display at all, as in a terminal over ssh:
// an environment of PATH and HOME only (and LANG where a case names one), no display server,
// no Qt platform. --help, --version and a line the program does not understand are answered
// in the desktop's language, with the right exit status, and never end in Qt's complaint
// that no window can be shown.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TstCommandLine : public QObject {
    Q_OBJECT

private slots:
    void withoutDisplay_data() {
        QTest::addColumn<QString>("lang");  // empty: not set
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutStart");
        QTest::addColumn<QString>("stderrHas");  // empty: nothing on standard error

        const QString usage = u"Usage: "_s + QStringLiteral(BOSSTIMER_EXE) + u" [options]\n"_s;
        QTest::newRow("--help, no locale: as written") << "" << QStringList{u"--help"_s} << 0
                                                       << usage +
                                                              u"Таймеры появления боссов: по "
                                                              u"строке на босса"_s
                                                       << "";
        QTest::newRow("-h, English") << "en_US.UTF-8" << QStringList{u"-h"_s} << 0
                                     << usage + u"Boss respawn timers: a row per boss"_s << "";
        QTest::newRow("--help, Russian")
            << "ru_RU.UTF-8" << QStringList{u"--help"_s} << 0
            << u"Использование: "_s + QStringLiteral(BOSSTIMER_EXE) << "";
        QTest::newRow("--version")
            << "" << QStringList{u"--version"_s} << 0 << u"bosstimer " BOSSTIMER_VERSION "\n"_s
            << "";
        QTest::newRow("-v, English")
            << "en_US.UTF-8" << QStringList{u"-v"_s} << 0 << u"bosstimer " BOSSTIMER_VERSION "\n"_s
            << "";
        QTest::newRow("an unknown option, English")
            << "en_US.UTF-8" << QStringList{u"--bogus"_s} << 2 << ""
            << "Unknown option 'bogus'.";
        QTest::newRow("a stray argument, Russian")
            << "ru_RU.UTF-8" << QStringList{u"stray.xml"_s} << 2 << ""
            << "Лишний аргумент: stray.xml";
        QTest::newRow("--settings without a file") << "" << QStringList{u"--settings"_s} << 2 << ""
                                                   << "--settings";
    }

    void withoutDisplay() {
        QFETCH(QString, lang);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutStart);
        QFETCH(QString, stderrHas);
        QTemporaryDir home;
        QProcessEnvironment env;
        env.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        env.insert(u"HOME"_s, home.path());
        if (!lang.isEmpty()) env.insert(u"LANG"_s, lang);
        // A sanitizer build keeps its options: they say nothing of a display.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(BOSSTIMER_EXE), arguments);
        QVERIFY(program.waitForFinished(30000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        const QString both = out + u"\n---\n"_s + err;
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, qPrintable(both));
        if (stdoutStart.isEmpty())
            QVERIFY2(out.isEmpty(), qPrintable(both));
        else
            QVERIFY2(out.startsWith(stdoutStart), qPrintable(both));
        if (stderrHas.isEmpty())
            QVERIFY2(err.isEmpty(), qPrintable(both));
        else
            QVERIFY2(err.contains(stderrHas), qPrintable(both));
    }

    // Qt's own window options are still the window's: with a platform named on the command
    // line, --help after it is answered as before.
    void qtOptionBeforeHelp() {
        QTemporaryDir home;
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env;
        env.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        env.insert(u"LANG"_s, u"en_US.UTF-8"_s);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(BOSSTIMER_EXE), {u"-platform"_s, u"offscreen"_s, u"--help"_s});
        QVERIFY(program.waitForFinished(30000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(out.contains(u"--settings <FILE>"_s), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
