#!/usr/bin/env python3
"""Makes the Debian changelog from CHANGELOG.md.

  debian_changelog.py CHANGELOG.md "NAME <MAIL>" OUT [VERSION]

Each `## VERSION (YYYY-MM-DD)` heading becomes an entry, newest first as in
the file, and each `- ` item below it (with its indented continuation lines)
a `  * ` line, wrapped at 78 columns. With VERSION, the newest entry must be
that version: the package and its changelog cannot disagree.
"""
import datetime
import re
import sys
import textwrap

HEADING = re.compile(r"^## (\S+) \((\d{4}-\d{2}-\d{2})\)\s*$")


def entries(text):
    out = []
    item = None
    for line in text.splitlines():
        heading = HEADING.match(line)
        if heading:
            out.append((heading.group(1), heading.group(2), []))
            item = None
        elif line.startswith("## ") or line.startswith("# "):
            item = None
        elif out and line.startswith("- "):
            item = [line[2:].strip()]
            out[-1][2].append(item)
        elif out and item is not None and line.startswith("  ") and line.strip():
            item.append(line.strip())
        else:
            item = None
    return out


def main():
    if len(sys.argv) not in (4, 5):
        raise SystemExit(__doc__)
    source, maintainer, target = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        found = entries(f.read())
    if not found:
        raise SystemExit(f"{source}: no '## VERSION (DATE)' heading")
    if len(sys.argv) == 5 and found[0][0] != sys.argv[4]:
        raise SystemExit(f"{source}: the newest entry is {found[0][0]}, the package {sys.argv[4]}")
    lines = []
    for version, date, items in found:
        if not items:
            raise SystemExit(f"{source}: {version} lists nothing")
        day = datetime.datetime.strptime(date, "%Y-%m-%d")
        lines += [f"vallix ({version}) unstable; urgency=medium", ""]
        for item in items:
            lines += textwrap.wrap(" ".join(item).replace("`", ""), width=78, initial_indent="  * ",
                                   subsequent_indent="    ", break_on_hyphens=False)
        stamp = day.strftime("%a, %d %b %Y 00:00:00 +0000")
        lines += ["", f" -- {maintainer}  {stamp}", ""]
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
