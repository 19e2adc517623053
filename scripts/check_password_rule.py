#!/usr/bin/env python3
"""The password rule is said the same way everywhere.

The rule comes from one number, kAdvisedKeyCharacters in archive/password.h:
a password should be at least twice that many characters long, since only
the first half of its characters make the key. Every doc and every text
that gives a password length as advice ("at least N characters", "fewer
than N characters", "N 文字以上", "N 文字未満") must give that length, and
each file below states the rule in its own words, identically. Prints each
offending file and line; exits 1 when there is one.

Usage: check_password_rule.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

ENGLISH = "Only the first half of a password's characters make the key: use at least {} characters."
JAPANESE = "鍵になるのはパスワードの前半の文字だけです。{} 文字以上を使ってください。"

# Where the rule is stated, and in which languages.
STATED = {
    "README.md": (ENGLISH,),
    "docs/user-guide.md": (ENGLISH, JAPANESE),
    "docs/security.md": (ENGLISH, JAPANESE),
    "cli/vallix.1.in": (ENGLISH,),
    "texts/cli_texts.def": (ENGLISH, JAPANESE),
    "texts/ui_texts.def": (ENGLISH, JAPANESE),
    "desktop/resources/vallix_desktop.1.in": (ENGLISH,),
    "desktop/resources/README.txt.in": (ENGLISH, JAPANESE),
}
# Searched for lengths given as advice, besides those above.
ALSO = ["web/page.html", "web/page.js", "decryptor/vallix_win.rc"]

LENGTH = [
    re.compile(r"(?:at least|fewer than|not fewer than|no fewer than|under|below|shorter than)"
               r"\s+(\d+)\s+(?:random\s+)?(?:characters|letters)", re.I),
    re.compile(r"(\d+)\s*(?:文字|字)\s*(?:以上|未満|より短)"),
]


def plain(text):
    """The text as a reader sees it: C++ literals joined, roff and Markdown
    markup and line breaks gone."""
    text = re.sub(r'"\s*\n\s*u?"', "", text)  # "..." u"..." across lines
    text = re.sub(r'"\s+u"', "", text)
    text = re.sub(r"^\.(?:B|I|BR|IR|RI|TP|PP)\b ?", "", text, flags=re.M)
    text = text.replace("\\-", "-").replace("\\(aq", "'").replace("**", "")
    text = re.sub(r"\s*\n\s*", " ", text)
    # Japanese lines join without a space.
    return re.sub(r"(?<=[\u3000-\u9fff\uff00-\uffef]) (?=[\u3000-\u9fff\uff00-\uffef])", "", text)


def main():
    root = Path(sys.argv[1])
    header = (root / "archive/password.h").read_text(encoding="utf-8")
    found = re.search(r"kAdvisedKeyCharacters\s*=\s*(\d+)", header)
    if not found:
        print("FAIL: archive/password.h has no kAdvisedKeyCharacters")
        return 1
    length = 2 * int(found.group(1))
    failures = []
    for name in list(STATED) + ALSO:
        path = root / name
        if not path.exists():
            if name in STATED:
                failures.append("%s: missing" % name)
            continue
        text = path.read_text(encoding="utf-8")
        for number, line in enumerate(text.split("\n"), 1):
            for pattern in LENGTH:
                for given in pattern.findall(line):
                    if int(given) != length:
                        failures.append("%s:%d: advises %s characters, the rule says %d: %s"
                                        % (name, number, given, length, line.strip()))
        joined = plain(text)
        for rule in STATED.get(name, ()):
            sentence = rule.format(length)
            if sentence not in joined and sentence[0].lower() + sentence[1:] not in joined:
                failures.append("%s: does not state the rule as \"%s\"" % (name, sentence))
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print("ok: every doc and text gives the rule as %d characters" % length)
    return 0


if __name__ == "__main__":
    sys.exit(main())
