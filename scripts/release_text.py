#!/usr/bin/env python3
"""A doc of docs/ (English, "---", Japanese) as the plain text a release
ships beside the programs: Japanese first as in README.txt, the Markdown
marks taken out, links to the other docs named by their shipped names.

    release_text.py IN.md OUT.txt [--windows]

--windows: a UTF-8 byte order mark and CRLF line ends, as Notepad of every
Windows version needs them (README.txt's rules). Without it: LF, no mark.
The docs use few Markdown features (headings, lists, emphasis, code,
links, one pipe table, fenced blocks); this handles those and no more.
"""

import re
import sys

# What a link to another doc becomes in the shipped text.
SHIPPED = {"security.md": "SECURITY.txt", "user-guide.md": "USER-GUIDE.txt"}


def halves(text):
    lines = text.split("\n")
    try:
        cut = lines.index("---")
    except ValueError:
        sys.exit("release_text: no '---' line between the English and the Japanese part")
    english, japanese = lines[:cut], lines[cut + 1:]
    return japanese, english


def inline(line):
    # [text](target): a jump inside the page says nothing in plain text; a
    # link to another doc names its shipped file.
    def link(m):
        label, target = m.group(1), m.group(2)
        doc = target.split("#", 1)[0]
        if not doc:
            return label
        shipped = SHIPPED.get(doc)
        if shipped is None:
            return "%s (%s)" % (label, target)
        return shipped if label == doc else "%s (%s)" % (label, shipped)

    line = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", link, line)
    line = re.sub(r"\*\*(.+?)\*\*", r"\1", line)
    line = line.replace("`", "")
    return line


def width(s):
    # East Asian wide characters take two columns in Notepad's fonts too.
    return sum(2 if ord(c) >= 0x1100 and not 0xFF61 <= ord(c) <= 0xFFDC else 1 for c in s)


def table(rows):
    cells = [[inline(c.strip()) for c in row.strip().strip("|").split("|")] for row in rows]
    cells = [r for r in cells if not all(re.fullmatch(r":?-+:?", c) for c in r)]
    widths = [max(width(r[i]) for r in cells if i < len(r)) for i in range(len(cells[0]))]
    out = []
    for n, r in enumerate(cells):
        out.append("  ".join(c + " " * (widths[i] - width(c)) for i, c in enumerate(r)).rstrip())
        if n == 0:
            out.append("  ".join("-" * w for w in widths))
    return out


def plain(lines):
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if re.fullmatch(r"\[[^\]]+\]\(#[^)]*\)", line.strip()):
            i += 1  # "the other language is below"
            continue
        if line.startswith("```"):
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                out.append("    " + lines[i] if lines[i] else "")
                i += 1
            i += 1
            continue
        if line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i])
                i += 1
            out.extend(table(rows))
            continue
        m = re.match(r"(#+) (.*)", line)
        if m:
            title = inline(m.group(2))
            out.append(title)
            out.append(("=" if len(m.group(1)) == 1 else "-") * width(title))
        else:
            out.append(inline(line))
        i += 1
    # One blank line between paragraphs (a dropped line leaves two).
    out = [l for n, l in enumerate(out) if l or n == 0 or out[n - 1]]
    while out and not out[0]:
        out.pop(0)
    while out and not out[-1]:
        out.pop()
    return out


def main():
    args = [a for a in sys.argv[1:] if a != "--windows"]
    windows = "--windows" in sys.argv[1:]
    if len(args) != 2:
        sys.exit(__doc__)
    with open(args[0], encoding="utf-8") as f:
        japanese, english = halves(f.read())
    lines = plain(japanese) + ["", "", ""] + plain(english)
    text = "\n".join(lines) + "\n"
    if windows:
        text = "\ufeff" + text.replace("\n", "\r\n")
    with open(args[1], "w", encoding="utf-8", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main()
