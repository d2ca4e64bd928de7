/*
 * Chooses the language of the program's texts and loads the translators for it. InstallLanguage
 * runs the whole chain: the locale variables and the list of built-in translations go into
 * ChooseLanguage, and its answer into InstallTranslators. The choice depends on its arguments
 * alone, while the installed translators are kept in one shared list. Each installation empties
 * that list first, so the chain can run again for a second application object.
 */
#include "Language.h"

#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <vector>

namespace bosstimer {

namespace {

// Where the build puts the compiled translations among the program's resources.
const QString TranslationsResource = QStringLiteral(":/bosstimer/translations");

// The language of a locale name or of a LANGUAGE entry: "pt" of "pt_BR.UTF-8@euro"; empty for
// the C and POSIX locales (and their "C.UTF-8").
QString LanguageOf(const QString& name) {
    QString language = name;
    for (const QChar stop : {QLatin1Char('_'), QLatin1Char('.'), QLatin1Char('@')}) {
        if (const qsizetype at = language.indexOf(stop); at >= 0) language.truncate(at);
    }
    // Compared before lowering the case, and after the cut, so that "C.UTF-8" matches too.
    if (language == QLatin1String("C") || language == QLatin1String("POSIX")) return {};
    return language.toLower();
}

// The translators this program installed, so that the next choice replaces them.
std::vector<std::unique_ptr<QTranslator>>& Installed() {
    static std::vector<std::unique_ptr<QTranslator>> installed;
    return installed;
}

void Install(std::unique_ptr<QTranslator> translator) {
    // The application does not take ownership, so the translator has to live on in the list for as
    // long as it is in use.
    QCoreApplication::installTranslator(translator.get());
    Installed().push_back(std::move(translator));
}

}  // namespace

TLocaleVariables TLocaleVariables::FromEnvironment() {
    return {qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
            qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG")};
}

QStringList TranslatedLanguages() {
    QStringList languages;
    const QStringList files =
        QDir(TranslationsResource)
            .entryList({QStringLiteral("bosstimer_*.qm")}, QDir::Files, QDir::Name);
    // "bosstimer_en.qm" loses its last three characters, and what follows the first underscore is
    // "en".
    for (QString file : files) {
        file.chop(3);
        const QString language = file.mid(file.indexOf(QLatin1Char('_')) + 1);
        if (language != QLatin1String(SourceLanguage)) languages << language;
    }
    return languages;
}

QString ChooseLanguage(const TLocaleVariables& variables, const QStringList& translated) {
    // A variable set to an empty string counts as unset and the next one is asked.
    QString locale = variables.LcAll;
    if (locale.isEmpty()) locale = variables.LcMessages;
    if (locale.isEmpty()) locale = variables.Lang;
    const QString localeLanguage = LanguageOf(locale);
    if (localeLanguage.isEmpty()) return {};

    const auto have = [&](const QString& language) {
        return language == QLatin1String(SourceLanguage) || translated.contains(language);
    };
    // With LANG=de_DE.UTF-8, LANGUAGE=fr:en and only "en" translated, "fr" is passed over and "en"
    // wins before German is considered.
    for (const QString& entry : variables.Language.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (const QString language = LanguageOf(entry); have(language)) return language;
    }
    if (have(localeLanguage)) return localeLanguage;
    // Returned even when `translated` lacks it; loading then fails and the texts show as written.
    return QStringLiteral("en");
}

void InstallTranslators(const QString& language) {
    // The old translators go first, or their texts would show through wherever the new language
    // has no entry.
    for (const auto& translator : Installed()) QCoreApplication::removeTranslator(translator.get());
    Installed().clear();

    const QString ours = language.isEmpty() ? QString::fromLatin1(SourceLanguage) : language;
    auto program = std::make_unique<QTranslator>();
    // A translation that does not load is dropped without an error.
    if (program->load(QStringLiteral("bosstimer_") + ours, TranslationsResource))
        Install(std::move(program));
    if (language.isEmpty()) return;
    // Qt's own texts; a language Qt has no translation of keeps them in English.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(QStringLiteral("qtbase_") + language,
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        Install(std::move(qt));
}

QString InstallLanguage() {
    const QString language =
        ChooseLanguage(TLocaleVariables::FromEnvironment(), TranslatedLanguages());
    // The result is empty under the C locale, which InstallTranslators accepts.
    InstallTranslators(language);
    return language;
}

}  // namespace bosstimer
