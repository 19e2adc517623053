#!/usr/bin/env python3
"""Writes the programs' texts (texts/ui_texts.def) as resource-script macros,
VALLIX_JA_kName and VALLIX_EN_kName, for vallix_win.rc: the resource compiler
reads no C++, so its dialogs take their texts from this generated header.

Usage: dialog_texts.py TEXTS_DEF OUTPUT
"""
import re
import sys
from pathlib import Path

LITERAL = r'u"((?:[^"\\]|\\.)*)"'
ROW = re.compile(r"^VALLIX_(?:PAGE_)?TEXT\((k\w+),\s*((?:" + LITERAL + r"\s*)+),\s*((?:" +
                 LITERAL + r"\s*)+)\)", re.M)


def resource_string(pieces):
    """The C++ literal's pieces as one resource-script string: its escapes
    read, then a quote doubled, a line break as \\n."""
    text = "".join(re.findall(LITERAL, pieces))
    text = re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), text)
    text = re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)
    text = text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n").replace("\t", "\\t")
    return '"' + text + '"'


def main():
    source = Path(sys.argv[1]).read_text(encoding="utf-8")
    lines = ["// Generated from texts/ui_texts.def by scripts/dialog_texts.py; do not edit."]
    rows = 0
    for m in ROW.finditer(source):
        lines.append(f"#define VALLIX_JA_{m.group(1)} {resource_string(m.group(2))}")
        lines.append(f"#define VALLIX_EN_{m.group(1)} {resource_string(m.group(4))}")
        rows += 1
    if rows == 0:
        sys.exit("dialog_texts.py: no rows in " + sys.argv[1])
    output = Path(sys.argv[2])
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
