#!/usr/bin/env python3
"""Fails when a program or the page shows a text that is not in texts/.

Every text a user reads has its row in texts/ui_texts.def (the windows and
the page) or texts/cli_texts.def (vallix); the programs name rows, never
spell a text. So, outside texts/ and the tests:
- no string literal of the programs' C++ or the page's script holds Japanese
  script or a phrase of English words;
- every text the page's markup shows is the Japanese of a row;
- every text name the page's sources and its binding hand to the page's
  table is a row the page takes (VALLIX_PAGE_TEXT).
- a dialog control of a resource script names its text by the macro
  scripts/dialog_texts.py writes from the rows (VALLIX_JA_kName), never
  spells one (tests/decryptor/resource_texts_test.cpp reads them back). Prints each offending file and
line; exits 1 when there is one.

Usage: check_texts.py SOURCE_DIR
"""
import os
import re
import sys

PROGRAM_FOLDERS = ("platform", "otf", "archive", "selfextract", "cli", "desktop", "decryptor",
                   "web")
SKIP = {"tests", "node_modules", "resources"}
# Literals that are no text a user reads, each with why.
NOT_TEXTS = {
    # The build's own tool: its lines are for the build, never a user.
    ("decryptor/vallix_rc.cpp", None),
    # The markup a self-opening page is found by and made of.
    ("platform/payload.h", "<script type="),
    ("web/page.js", 'script type="'),
    ("web/page.js", "<!DOCTYPE html>"),
    # A kernel's name, printed by the benchmark and the tests.
    ("otf/camellia_simd.cpp", "wasm SIMD"),
    # Class names and the scripts' mode.
    ("web/page.js", "entry loading"),
    ("web/page.js", "use strict"),
    ("web/worker.js", "use strict"),
    # A fault of the worker itself, shown under kWebErrorDetails as the
    # error's own message, as the system's messages are.
    ("web/worker.js", "read outside the read-ahead"),
}
# Names the page sets as its state for the tests (body's data-outcome),
# never shown.
PAGE_STATES = {"kPasswordTooLong", "kWebPageTooLarge"}

JAPANESE = re.compile(r"[\u3000-\u9fff\uff00-\uffef]")
PHRASE = re.compile(r"[A-Za-z]{2,} +[A-Za-z]{2,}")
C_LITERAL = re.compile(r'(?:u8|u|U|L)?R?"((?:[^"\\\n]|\\.)*)"')
JS_LITERAL = re.compile(r"""'((?:[^'\\\n]|\\.)*)'|"((?:[^"\\\n]|\\.)*)"|`((?:[^`\\]|\\.)*)`""")
ROW = re.compile(r"^VALLIX_(PAGE_)?TEXT\((k\w+),\s*((?:(?:u\"(?:[^\"\\]|\\.)*\"|VALLIX_VERSION_TEXT)"
                 r"\s*)+),", re.M)
# What the page's sources hand to its table: t('k...'), showMessage('k...'),
# data-text="k...", and every other quoted name; the binding's names.
PAGE_NAME = re.compile(r"""['"`](k[A-Z]\w*)['"`]""")
BINDING_NAME = re.compile(r'"\d?(k[A-Z]\w*)"')


def without_comments(text, js=False):
    """`text` with its comments blanked, keeping the line numbers; strings
    are kept whole so that a "//" inside one stays."""
    literal = JS_LITERAL if js else C_LITERAL
    pattern = re.compile(r"//[^\n]*|/\*.*?\*/|" + literal.pattern, re.S)

    def blank(m):
        token = m.group(0)
        if token.startswith(("//", "/*")):
            return re.sub(r"[^\n]", " ", token)
        return token
    return pattern.sub(blank, text)


def rows(root):
    """{name: (japanese, is_page)} from texts/ui_texts.def."""
    with open(os.path.join(root, "texts", "ui_texts.def"), encoding="utf-8") as f:
        source = f.read()
    found = {}
    for m in ROW.finditer(source):
        parts = re.findall(r'u"((?:[^"\\]|\\.)*)"|(VALLIX_VERSION_TEXT)', m.group(3))
        japanese = "".join("@VERSION@" if version else text for text, version in parts)
        found[m.group(2)] = (japanese.replace("\\n", "\n"), bool(m.group(1)))
    return found


def literal_problems(path, text, js):
    if (path, None) in NOT_TEXTS:
        return
    code = without_comments(text, js)
    # A static assertion's message is for the developer.
    code = re.sub(r"static_assert\s*\(.*?\);", lambda m: re.sub(r"[^\n]", " ", m.group(0)),
                  code, flags=re.S)
    for number, line in enumerate(code.split("\n"), 1):
        if re.match(r"\s*#\s*include", line):
            continue
        for m in (JS_LITERAL if js else C_LITERAL).finditer(line):
            literal = next(g for g in m.groups() if g is not None) if js else m.group(1)
            if any(path == p and s is not None and s in literal for p, s in NOT_TEXTS):
                continue
            if JAPANESE.search(literal):
                yield number, f"a Japanese text outside texts/: {literal[:60]}"
            elif PHRASE.search(literal):
                yield number, f"an English text outside texts/: {literal[:60]}"


def resource_problems(text):
    """A dialog control's text is a generated macro or empty."""
    for number, line in enumerate(text.split("\n"), 1):
        m = re.match(r'\s+\w+\s+"((?:[^"\\]|\\.)*)"\s*,', line)
        if m and re.search(r"[^\W\d_]", m.group(1)):
            yield number, f"a dialog text outside texts/: {m.group(1)[:60]}"


def markup_problems(text, known):
    """Each text between the page's tags is the Japanese of a row."""
    japanese = {value for value, _ in known.values()}
    body = re.sub(r"<(script|style)\b.*?</\1>", lambda m: re.sub(r"[^\n]", " ", m.group(0)),
                  text, flags=re.S | re.I)
    body = re.sub(r"<!--.*?-->", lambda m: re.sub(r"[^\n]", " ", m.group(0)), body, flags=re.S)
    for number, line in enumerate(body.split("\n"), 1):
        for shown in re.split(r"<[^>]*>", line):
            shown = shown.strip()
            if re.search(r"[^\W\d_]", re.sub(r"@\w+@", "", shown)) and shown not in japanese:
                yield number, f"a text outside texts/: {shown[:60]}"


def name_problems(names, known):
    for number, name in names:
        if name in PAGE_STATES:
            continue
        if name not in known:
            yield number, f"{name} is no text of texts/ui_texts.def"
        elif not known[name][1]:
            yield number, f"{name} is not one of the page's texts (VALLIX_PAGE_TEXT)"


def numbered(pattern, text):
    for number, line in enumerate(text.split("\n"), 1):
        for name in pattern.findall(line):
            yield number, name


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    known = rows(root)
    failures = []
    if not known:
        failures.append("texts/ui_texts.def: no rows found")
    for top in PROGRAM_FOLDERS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in SKIP)
            for file in sorted(files):
                path = os.path.relpath(os.path.join(folder, file), root).replace(os.sep, "/")
                if not file.endswith((".cpp", ".h", ".js", ".html", ".rc")):
                    continue
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    text = f.read()
                found = []
                if file.endswith(".html"):
                    found += markup_problems(text, known)
                elif file.endswith(".rc"):
                    found += resource_problems(text)
                else:
                    found += literal_problems(path, text, file.endswith(".js"))
                if top == "web":
                    names = BINDING_NAME if file.endswith(".cpp") else PAGE_NAME
                    if not file.endswith(".html"):
                        text = without_comments(text, file.endswith(".js"))
                    found += name_problems(numbered(names, text), known)
                failures += [f"{path}:{number}: {why}" for number, why in found]
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print(f"ok: every text shown comes from texts/ ({len(known)} rows of the programs' table)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
