/*
 * Reduces the argument list to one of two outcomes: text to print with an exit status, or a
 * settings file to run with. It uses parse() rather than process(), so nothing is printed and the
 * program is not ended here; the caller does both.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace bosstimer {

TCommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine",
        "Таймеры появления боссов: по строке на босса, лампа и звук за две минуты до "
        "появления."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption settings(
        QStringList{QStringLiteral("settings")},
        QCoreApplication::translate(
            "CommandLine", "Файл настроек FILE вместо обычного; файл состояния лежит рядом с ним."),
        QStringLiteral("FILE"));
    parser.addOption(settings);

    TCommandLine line;
    const bool parsed = parser.parse(arguments);
    QString error = parsed ? QString() : parser.errorText();
    // A later check replaces an earlier message, so a line with both an extra argument and an
    // empty --settings reports the latter.
    if (parsed && !parser.positionalArguments().isEmpty())
        error = QCoreApplication::translate("CommandLine", "Лишний аргумент: %1")
                    .arg(parser.positionalArguments().first());
    if (parsed && parser.isSet(settings) && parser.value(settings).isEmpty())
        error = QCoreApplication::translate("CommandLine", "После --settings нужно имя файла.");

    // Errors are tested before the options, so --help with an extra argument ends with status 2.
    if (!error.isEmpty()) {
        line.Done = true;
        line.ExitCode = 2;
        line.ToStandardError = true;
        line.Output = error + QStringLiteral("\n\n") + parser.helpText();
    } else if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // addHelpOption() registers --help-all as well, and both get the same text.
        line.Done = true;
        line.Output = parser.helpText();
    } else if (parser.isSet(version)) {
        line.Done = true;
        line.Output = QCoreApplication::applicationName() + QLatin1Char(' ') +
                      QCoreApplication::applicationVersion() + QLatin1Char('\n');
    } else {
        // Kept as typed; FindFileLocations makes it absolute.
        line.SettingsFile = parser.value(settings);
    }
    return line;
}

}  // namespace bosstimer
