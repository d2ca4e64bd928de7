#pragma once
// The language the program speaks, chosen as the rest of the desktop chooses it, and the
// translations that make it so.
//
// The program's own texts are written in Russian; other languages are translation files
// (translations/bosstimer_<code>.ts, compiled into the program), so another language is one
// file away. Qt's own texts (the file chooser, message-box buttons, the command line's
// "Usage:") come from the translations Qt installs, where it has them.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace bosstimer {

// The language the program's texts are written in.
inline constexpr const char* SourceLanguage = "ru";

// The locale variables as the C library reads them for messages.
struct TLocaleVariables {
    QString Language;    // LANGUAGE: a colon-separated list of preferred languages
    QString LcAll;       // LC_ALL
    QString LcMessages;  // LC_MESSAGES
    QString Lang;        // LANG

    static TLocaleVariables FromEnvironment();
};

// The languages a translation of the program's texts is built in ("en", …), without the
// source language.
QStringList TranslatedLanguages();

// The language to show, read as gettext reads it: the messages locale is the first of LC_ALL,
// LC_MESSAGES and LANG that is set; under the C (or POSIX) locale, or none, the program shows
// its texts as written and nothing else is consulted: the result is empty. Otherwise the first
// language of LANGUAGE that the program has (the source language or one of `translated`)
// wins, then the locale's own language when the program has it; any other language gets
// English, the language most players read beside their own.
QString ChooseLanguage(const TLocaleVariables& variables, const QStringList& translated);

// Installs the translators for `language` (as ChooseLanguage answers) into the application,
// replacing those an earlier call installed: the program's translation and Qt's own. The
// source language still gets a translation of its own, which holds only the plural forms
// (Russian has three; the texts as written hold one); under C nothing but that is installed.
void InstallTranslators(const QString& language);

// Chooses the language from the environment and installs it; returns the language chosen.
QString InstallLanguage();

}  // namespace bosstimer
