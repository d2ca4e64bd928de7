// The page's language and its texts, as the build gathers them from translations/*.ts.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { arg, chooseLanguage, pluralForm, qsTranslate, useTexts } from "../texts.js";

const page = fileURLToPath(new URL("..", import.meta.url));
const translations = fileURLToPath(new URL("../../../translations", import.meta.url));

test("the first of the browser's languages the program has; English for none", () => {
    assert.equal(chooseLanguage(["ru-RU", "en"]), "ru");
    assert.equal(chooseLanguage(["de-DE", "ru"]), "ru");
    assert.equal(chooseLanguage(["en-GB", "ru"]), "en");
    assert.equal(chooseLanguage(["fr-FR", "de"]), "en");
    assert.equal(chooseLanguage([]), "en");
});

test("plural forms as Qt numbers them", () => {
    const ru = [1, 2, 4, 5, 11, 12, 14, 21, 22, 25, 101, 111, 112].map((n) => pluralForm("ru", n));
    assert.deepEqual(ru, [0, 1, 1, 2, 2, 2, 2, 0, 1, 2, 0, 2, 2]);
    assert.deepEqual([0, 1, 2].map((n) => pluralForm("en", n)), [1, 0, 1]);
});

test("the page's texts from the program's translations, each of them there", () => {
    const out = join(mkdtempSync(join(tmpdir(), "page-texts-")), "translations.json");
    const sources = readdirSync(page).filter((f) => f.endsWith(".js")).map((f) => join(page, f));
    const ts = readdirSync(translations).filter((f) => f.endsWith(".ts")).map((f) => join(translations, f));
    execFileSync("python3", [join(page, "make-translations.py"), "--out", out, "--sources", ...sources, "--", ...ts]);
    const texts = JSON.parse(readFileSync(out, "utf8"));
    useTexts(texts, "en");
    assert.equal(qsTranslate("bosstimer::TOwnTimers", "Убит %n мин назад", "", 5), "Killed 5 min ago");
    assert.equal(qsTranslate("bosstimer::TOwnTimers", "Отменить"), "Undo");
    assert.equal(arg(qsTranslate("bosstimer::ClanStatus", "в комнате «%1»"), ["raid"]), "in room “raid”");
    assert.equal(qsTranslate("WebPage", "Отменять нечего"), "Nothing to undo");
    useTexts(texts, "ru");
    assert.equal(qsTranslate("bosstimer::TOwnTimers", "Убит %n мин назад", "", 5), "Убит 5 мин назад");
    assert.equal(qsTranslate("bosstimer::TClanRoom", "В сети (%n): %1", "", 2), "В сети (2): %1");
    assert.equal(qsTranslate("bosstimer::TOwnTimers", "Отменить"), "Отменить");
    // "%2" inside a value stays as it is.
    assert.equal(arg("%1 и %2", ["%2", "b"]), "%2 и b");
});
