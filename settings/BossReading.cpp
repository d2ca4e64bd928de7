/*
 * Turns attribute text from the settings tree into names, coordinates and seconds, or stops with
 * an error that says where the bad value stands. Each reader builds a TPlace for its element and
 * passes it down with the attribute name; the helpers fetch the text with ReadAttribute, parse it,
 * and end in a TPlace method when either step fails. Nothing is kept between calls, but ReadBoss
 * reads the name first because its later messages quote it.
 */
#include "BossReading.h"

#include <utility>

#include "SettingsError.h"
#include "TextForms.h"
#include "XmlTree.h"

namespace bosstimer::detail {

namespace {

// An attribute value as shown in a message: quoted, and cut short when it is long.
QString Shown(const std::string& utf8) {
    constexpr qsizetype MaxShown = 60;
    QString text = QString::fromUtf8(utf8);
    // The limit counts UTF-16 units, not bytes of the UTF-8 input: a value of 61 units is shown as
    // its first 60 followed by three dots, inside the quotes.
    if (text.size() > MaxShown) text = text.left(MaxShown) + QStringLiteral("...");
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Names the place in the file where a value could not be converted, in the words of the
// messages "<file>:<line>: <subject>: attribute "<name>" is missing" and
// "<file>:<line>: <subject>: attribute "<name>": "<text>" <problem>".
struct TPlace {
    // Held by reference, so a TPlace must not outlive the path its reader was given.
    const QString& Path;
    long Line;
    QString Subject;  // page 2 | boss "Orc King" on page "Forest" | boss 3 on page "Forest"

    // Being noreturn, this and its siblings can end a case in the switches below without a break:
    // control cannot run on into the next case.
    [[noreturn]] void Missing(const char* attribute) const {
        Fail(QStringLiteral(" is missing"), attribute);
    }
    [[noreturn]] void Invalid(const char* attribute, const std::string& text,
                              const QString& problem) const {
        Fail(QStringLiteral(": ") + Shown(text) + QLatin1Char(' ') + problem, attribute);
    }
    [[noreturn]] void TooLong(const char* attribute) const {
        Fail(QStringLiteral(": the value is longer than %1 bytes once its entities are expanded")
                 .arg(MaxAttributeBytes),
             attribute);
    }

private:
    [[noreturn]] void Fail(const QString& tail, const char* attribute) const {
        // Qualified because the plain name would find this member again. Subject, attribute and
        // tail go in through one arg call, which substitutes them in a single pass, so a "%1"
        // inside a boss name or a quoted value is not taken for a placeholder.
        detail::Fail(QStringLiteral("%1:%2: %3: attribute \"%4\"%5")
                         .arg(Path)
                         .arg(Line)
                         .arg(Subject, QString::fromLatin1(attribute), tail));
    }
};

// The attribute's text, or a conversion error when it is missing or expands too far.
std::string RequiredText(const xmlNode* element, const char* name, const TPlace& place) {
    TAttributeText value = ReadAttribute(element, name);
    switch (value.Status) {
        case TAttributeText::Present:
            break;
        case TAttributeText::Missing:
            place.Missing(name);
        case TAttributeText::TooLong:
            place.TooLong(name);
    }
    // A member of a local is not moved implicitly on return; without std::move the string would be
    // copied.
    return std::move(value.Utf8);
}

std::int32_t WholeNumberAttribute(const xmlNode* element, const char* name, const TPlace& place) {
    const std::string text = RequiredText(element, name, place);
    const TWholeNumber number = ParseWholeNumber(text);
    switch (number.Error) {
        case TFormError::None:
            return number.Value;
        case TFormError::OutOfRange:
            place.Invalid(name, text, QStringLiteral("is outside -2147483648 to 2147483647"));
        // Every parse error other than OutOfRange gets this one message.
        default:
            place.Invalid(name, text, QStringLiteral("is not a whole number"));
    }
}

double SecondsValue(const std::string& text, const char* name, const TPlace& place) {
    const TSeconds seconds = ParseSeconds(text);
    switch (seconds.Error) {
        case TFormError::None:
            return seconds.Value;
        case TFormError::Negative:
            place.Invalid(name, text, QStringLiteral("is a negative number of seconds"));
        case TFormError::TooLarge:
            // The cast makes the limit print as plain digits, where a large double could come out
            // in exponent form.
            place.Invalid(
                name, text,
                QStringLiteral("is more than %1 seconds").arg(static_cast<qint64>(MaxSeconds)));
        default:
            place.Invalid(name, text, QStringLiteral("is not a number of seconds"));
    }
}

double SecondsAttribute(const xmlNode* element, const char* name, const TPlace& place) {
    return SecondsValue(RequiredText(element, name, place), name, place);
}

// An attribute that may be left out: 0 when it is.
double OptionalSecondsAttribute(const xmlNode* element, const char* name, const TPlace& place) {
    TAttributeText value = ReadAttribute(element, name);
    switch (value.Status) {
        case TAttributeText::Present:
            break;
        case TAttributeText::Missing:
            // Only a missing attribute gives 0; one that is present must pass the same parse as a
            // required one.
            return 0;
        case TAttributeText::TooLong:
            place.TooLong(name);
    }
    return SecondsValue(value.Utf8, name, place);
}

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

std::string ReadCaption(const xmlNode* page, int position, const QString& path) {
    // The caption is what is being read here, so the message can name the page only by its
    // position.
    return RequiredText(page, "caption",
                        TPlace{path, xmlGetLineNo(page), QStringLiteral("page %1").arg(position)});
}

void ReadBoss(const xmlNode* boss, int position, const QString& pageCaption, TBossValues& values,
              const QString& path) {
    const QString onPage = QStringLiteral(" on page ") + Quoted(pageCaption);
    const long line = xmlGetLineNo(boss);
    // Until the name is known, the boss is named by its position: a third boss without a name is
    // reported as boss 3, but a bad x on it as boss "Orc King".
    values.Name = RequiredText(
        boss, "name", TPlace{path, line, QStringLiteral("boss %1").arg(position) + onPage});
    const TPlace place{path, line,
                       QStringLiteral("boss ") + Quoted(QString::fromUtf8(values.Name)) + onPage};
    // Each field is assigned only after its conversion succeeds. If y fails, Name and X are
    // already new, while Y, Period, Window and Lead still hold what the caller passed in.
    values.X = WholeNumberAttribute(boss, "x", place);
    values.Y = WholeNumberAttribute(boss, "y", place);
    values.Period = SecondsAttribute(boss, "deltatime", place);
    values.Window = OptionalSecondsAttribute(boss, "window", place);
    values.Lead = OptionalSecondsAttribute(boss, "lead", place);
}

std::optional<double> ReadAlarmLead(const xmlDoc* doc, const QString& path) {
    if (doc == nullptr) return std::nullopt;
    const xmlNode* alarm = FirstChildElement(xmlDocGetRootElement(doc), "alarm");
    if (alarm == nullptr) return std::nullopt;
    // Tested apart because OptionalSecondsAttribute answers 0 for a missing attribute, which the
    // caller could not tell from a written lead of 0. An overlong value passes this test and
    // throws in the call below.
    if (ReadAttribute(alarm, "lead").Status == TAttributeText::Missing) return std::nullopt;
    return OptionalSecondsAttribute(
        alarm, "lead", TPlace{path, xmlGetLineNo(alarm), QStringLiteral("element \"alarm\"")});
}

}  // namespace bosstimer::detail
