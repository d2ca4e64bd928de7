#!/usr/bin/env python3
"""Gathers the page's texts from the program's translations into one JSON file the page loads.

    make-translations.py --out translations.json --sources a.js b.js -- translations/bosstimer_*.ts

The page writes its texts as qsTranslate("Context", "Russian source"[, "disambiguation"[, n]])
calls, which lupdate finds (scripts/check-translations); this script finds the same calls and
takes, for each language file, the translation of each (plural forms as a list). Russian is the
source language: its file holds only the plural forms. A text the page asks for that a
translation file does not have is an error, named with its file, so that a page never ships
with a text missing.

Output: {"ru": {"<context>\\u0004<source>\\u0004<disambiguation>": "text" | ["form", …]}, "en": …}
"""

import argparse
import json
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

# A JavaScript string literal in double quotes, with its escapes.
STRING = r'"((?:[^"\\\n]|\\.)*)"'
CALL = re.compile(r"\bqsTranslate\(\s*" + STRING + r"\s*,\s*" + STRING + r"(?:\s*,\s*" + STRING +
                  r")?(\s*,)?")


def unescape(text):
    return json.loads('"' + text + '"')


def page_texts(sources):
    """(context, source, disambiguation, numerus) of every call, in file order, each once."""
    found = {}
    for path in sources:
        text = Path(path).read_text(encoding="utf-8")
        for match in CALL.finditer(text):
            context, source = unescape(match.group(1)), unescape(match.group(2))
            comment = unescape(match.group(3)) if match.group(3) is not None else ""
            numerus = match.group(4) is not None
            found.setdefault((context, source, comment), numerus)
    return found


def translations(ts_path):
    out = {}
    root = ET.parse(ts_path).getroot()
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            key = (name, message.findtext("source"), message.findtext("comment") or "")
            translation = message.find("translation")
            if translation is None or translation.get("type") in ("unfinished", "obsolete", "vanished"):
                continue
            forms = [form.text or "" for form in translation.iter("numerusform")]
            out[key] = forms if message.get("numerus") == "yes" else (translation.text or "")
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--sources", nargs="+", required=True)
    parser.add_argument("ts", nargs="+")
    args = parser.parse_args()

    wanted = page_texts(args.sources)
    if not wanted:
        sys.exit("make-translations: no qsTranslate calls in " + " ".join(args.sources))
    result = {}
    problems = []
    for ts in args.ts:
        language = re.fullmatch(r"bosstimer_(\w+)\.ts", Path(ts).name)
        if not language:
            continue
        language = language.group(1)
        known = translations(ts)
        texts = {}
        for (context, source, comment), numerus in wanted.items():
            key = "\u0004".join((context, source, comment))
            if (context, source, comment) in known:
                texts[key] = known[(context, source, comment)]
            elif language == "ru" and not numerus:
                continue  # the source text is the Russian one
            else:
                problems.append(f"{ts}: no finished translation of [{context}] {source!r}")
        result[language] = texts
    if problems:
        sys.exit("\n".join(problems) + "\nmake-translations: run scripts/check-translations --update "
                 "and fill in the texts")
    Path(args.out).parent.mkdir(parents=True, exist_ok=True)
    Path(args.out).write_text(json.dumps(result, ensure_ascii=False, sort_keys=True, indent=0) + "\n",
                              encoding="utf-8")


if __name__ == "__main__":
    main()
