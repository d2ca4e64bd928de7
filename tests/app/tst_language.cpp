// The language the program speaks: chosen from the locale variables as gettext chooses, and
// the real program's command line in English and in Russian, Qt's own texts with it.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Language.h"

using namespace bosstimer;

namespace {

// Feeds locale settings to ChooseLanguage and compares the language it returns, then starts the
// built program to see which language its output is really in. Both checks are table-driven: a
// slot ending in _data fills rows, and Qt Test runs the slot of the same name once for each row.
// The first check passes the four locale values as plain strings, so the test's own environment
// plays no part in it. The second runs a child process whose locale comes from LANG alone, then
// compares its exit code and looks for expected fragments in its output.
QStringList Texts(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* text : texts) out << QString::fromUtf8(text);
    return out;
}

}  // namespace

// Qt Test finds the private slots through the meta-object, so a data slot and its test are tied
// only by name: renaming one without the other leaves the test without its rows.
class TstLanguage : public QObject {
    Q_OBJECT

private slots:
    // The values of a row must follow the order of the columns declared here. An empty string
    // stands for a variable that is not set, and an empty "chosen" means that no translation is to
    // be used.
    void choice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("translated");
        QTest::addColumn<QString>("chosen");
        const QStringList en{QStringLiteral("en")};
        const QStringList enDe{QStringLiteral("en"), QStringLiteral("de")};
        const QString ru = QStringLiteral("ru_RU.UTF-8");
        const QString us = QStringLiteral("en_US.UTF-8");
        // Under C the texts are shown as written; nothing else is read.
        QTest::newRow("nothing set") << ""
                                     << ""
                                     << ""
                                     << "" << en << "";
        QTest::newRow("C") << ""
                           << ""
                           << ""
                           << "C" << en << "";
        QTest::newRow("POSIX") << ""
                               << ""
                               << ""
                               << "POSIX" << en << "";
        QTest::newRow("C.UTF-8") << ""
                                 << ""
                                 << ""
                                 << "C.UTF-8" << en << "";
        // LANGUAGE counts only when the locale itself is not C: here it names an available
        // language, yet the result stays empty.
        QTest::newRow("LANGUAGE under C") << "en"
                                          << ""
                                          << ""
                                          << "C" << en << "";
        // LC_ALL decides alone once it is set, so its C switches translation off although both
        // weaker variables ask for Russian.
        QTest::newRow("LC_ALL=C over a Russian LC_MESSAGES") << ""
                                                             << "C" << ru << ru << en << "";
        // The locale's language.
        QTest::newRow("Russian") << ""
                                 << ""
                                 << "" << ru << en << "ru";
        // Only the part before the underscore matters: territory, codeset and modifier are
        // dropped, and ru_UA.UTF-8@euro gives ru. Russian is accepted although the translated list
        // holds only en, because it is the language the texts are written in.
        QTest::newRow("Ukrainian Russian with a modifier") << ""
                                                           << ""
                                                           << ""
                                                           << "ru_UA.UTF-8@euro" << en << "ru";
        QTest::newRow("English") << ""
                                 << ""
                                 << "" << us << en << "en";
        QTest::newRow("British English") << ""
                                         << ""
                                         << ""
                                         << "en_GB" << en << "en";
        // A real locale with no translation falls back to English, not to the Russian source texts
        // that the C locale gets.
        QTest::newRow("French: no translation") << ""
                                                << ""
                                                << ""
                                                << "fr_FR.UTF-8" << en << "en";
        // The counterpart of the French row: de is in the translated list this time, so the
        // locale's language is taken and the English fallback is not reached.
        QTest::newRow("German when there is one") << ""
                                                  << ""
                                                  << ""
                                                  << "de_DE" << enDe << "de";
        // LC_ALL over LC_MESSAGES over LANG.
        QTest::newRow("LC_ALL overrides LANG") << "" << ru << "" << us << en << "ru";
        QTest::newRow("LC_ALL overrides LC_MESSAGES") << "" << us << ru << ru << en << "en";
        QTest::newRow("LC_MESSAGES overrides LANG") << ""
                                                    << "" << us << ru << en << "en";
        // LANGUAGE: the first one the program has.
        QTest::newRow("LANGUAGE=de:ru") << "de:ru"
                                        << ""
                                        << "" << us << en << "ru";
        QTest::newRow("LANGUAGE=en over a Russian locale") << "en"
                                                           << ""
                                                           << "" << ru << en << "en";
        // The list is walked in order: pt_BR has no translation, en_GB is reduced to en and
        // matches, so the Russian locale is not consulted.
        QTest::newRow("LANGUAGE with regions") << "pt_BR:en_GB"
                                               << ""
                                               << "" << ru << en << "en";
        // When nothing in LANGUAGE matches, the locale is tried before the English fallback: de
        // and fr are passed over and LANG gives ru.
        QTest::newRow("LANGUAGE of none we have: the locale's") << "de:fr"
                                                                << ""
                                                                << "" << ru << en << "ru";
        // Both stages fail here, de and it from the list and then fr from the locale, which leaves
        // the English fallback.
        QTest::newRow("LANGUAGE of none we have, French locale") << "de:it"
                                                                 << ""
                                                                 << ""
                                                                 << "fr_FR" << en << "en";
        // Splitting at the colons gives two empty entries, ru and another empty one. Empty entries
        // must be skipped, not taken as a match or as the end of the list.
        QTest::newRow("LANGUAGE with empty entries") << "::ru:"
                                                     << ""
                                                     << "" << us << en << "ru";
        QTest::newRow("LANGUAGE over LC_ALL") << "ru" << us << ""
                                              << "" << en << "ru";
    }

    // The braces fill the locale argument by position, so LANGUAGE, LC_ALL, LC_MESSAGES and LANG
    // must stay in this order; all four are strings, and a swap would still compile.
    void choice() {
        QFETCH(QString, language);
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(QStringList, translated);
        QFETCH(QString, chosen);
        QCOMPARE(ChooseLanguage({language, lcAll, lcMessages, lang}, translated), chosen);
    }

    // The translations are built into the program: English is there, the source language
    // (whose file holds only plural forms) is not counted as a translation.
    void translationsAreEmbedded() {
        const QStringList languages = TranslatedLanguages();
        QVERIFY2(languages.contains(QStringLiteral("en")), qPrintable(languages.join(u',')));
        QVERIFY(!languages.contains(QStringLiteral("ru")));
    }

    // The real program's command line: its own texts and Qt's in the desktop's language.
    void commandLine_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("says");
        const QStringList help{QStringLiteral("--help")};
        const QStringList stray{QStringLiteral("stray.xml")};
        const QStringList bogus{QStringLiteral("--bogus")};
        QTest::newRow("--help, English")
            << "en_US.UTF-8" << help << 0
            << Texts({"Boss respawn timers", "Displays help on commandline options.",
                      "--settings <FILE>"});
        QTest::newRow("--help, Russian")
            << "ru_RU.UTF-8" << help << 0
            << Texts({"Таймеры появления боссов", "Вывод справки по параметрам командной строки.",
                      "--settings <FILE>"});
        // Two languages in one output are expected here: the program's own description stays in
        // Russian as written, while Qt's built-in texts are English.
        QTest::newRow("--help, C: as written, Qt's own in English")
            << "C" << help << 0
            << Texts({"Таймеры появления боссов", "Displays help on commandline options."});
        QTest::newRow("French: English")
            << "fr_FR.UTF-8" << help << 0 << Texts({"Boss respawn timers"});
        QTest::newRow("a stray argument, English")
            << "en_US.UTF-8" << stray << 2 << Texts({"Unexpected argument: stray.xml"});
        QTest::newRow("a stray argument, Russian")
            << "ru_RU.UTF-8" << stray << 2 << Texts({"Лишний аргумент: stray.xml"});
        // This message comes from Qt's command line parser, so the row checks that Qt's
        // translation is already in place when parsing fails. Qt names the option without its
        // dashes.
        QTest::newRow("an unknown option, Russian")
            << "ru_RU.UTF-8" << bogus << 2 << Texts({"Неизвестный параметр «bogus»."});
    }

    void commandLine() {
        QFETCH(QString, lang);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, says);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These three outrank LANG, so a value inherited from the shell running the tests would
        // decide instead of the row: an inherited LC_ALL=C would turn the Russian rows into C
        // ones.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), lang);
        // The offscreen platform lets the program start on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QTemporaryDir runtime;
        // A runtime directory must be accessible to its owner only, and Qt checks this when it
        // uses XDG_RUNTIME_DIR.
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(BOSSTIMER_EXE), arguments);
        // Also fails when the program could not be started at all, so no separate wait for the
        // start is needed.
        QVERIFY(program.waitForFinished(30000));
        // Comes before the exit code, which means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        // Both channels are joined, so a row need not say whether its text goes to standard output
        // or standard error.
        const QString output =
            QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
        // Each text is looked for as one unbroken piece, so a fragment that the help output wraps
        // over two lines would not be found. On failure the whole output is printed.
        for (const QString& text : says) QVERIFY2(output.contains(text), qPrintable(output));
    }
};

// The test itself needs no GUI application object; only the child process has one.
QTEST_GUILESS_MAIN(TstLanguage)
#include "tst_language.moc"
