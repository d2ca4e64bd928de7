// The page's texts in the player's language. Each text is written where it is used as a
// qsTranslate call (a context, the Russian source, and "" and a count for a plural), which
// lupdate finds (scripts/check-translations); the build gathers their translations out of
// translations/*.ts into translations.json (make-translations.py), which the page loads before
// it shows anything.
// A context other than "WebPage" is the desktop program's own, where the page says what the
// program says.

let table = {};
let language = "ru";

// The language the page speaks: the first of the browser's languages that the program has;
// English when it has none of them.
export function chooseLanguage(languages) {
    for (const tag of languages || []) {
        const primary = String(tag).toLowerCase().split("-")[0];
        if (primary === "ru" || primary === "en") return primary;
    }
    return "en";
}

export function useTexts(translations, lang) {
    language = lang;
    table = (translations && translations[lang]) || {};
}

export function currentLanguage() {
    return language;
}

// Which plural form a count takes, as Qt's translations number them.
export function pluralForm(lang, n) {
    if (lang === "ru") {
        if (n % 10 === 1 && n % 100 !== 11) return 0;
        if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 10 || n % 100 >= 20)) return 1;
        return 2;
    }
    return n === 1 ? 0 : 1;
}

// The text in the page's language; "%n" replaced by the count when one is given.
export function qsTranslate(context, source, disambiguation, n) {
    const found = table[context + "\u0004" + source + "\u0004" + (disambiguation || "")];
    let text = source;
    if (Array.isArray(found) && n !== undefined)
        text = found[Math.min(pluralForm(language, n), found.length - 1)] || source;
    else if (typeof found === "string" && found !== "")
        text = found;
    if (n !== undefined) text = text.split("%n").join(String(n));
    return text;
}

// "%1", "%2", … replaced by values in one pass (a value holding "%2" stays as it is).
export function arg(text, values) {
    return text.replace(/%([1-9])/g, (whole, digit) => {
        const i = Number(digit) - 1;
        return i < values.length ? String(values[i]) : whole;
    });
}
