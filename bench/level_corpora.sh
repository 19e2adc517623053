#!/usr/bin/env bash
# The corpora the writer's deflate rule is chosen on, each cut into units as
# the writer cuts them, measured by `archive_bench --levels` (zlib 6 against
# libdeflate 4..9 and the writer's own rule): the tables of
# bench/deflate_levels.md.
#   bench/level_corpora.sh [WORK-FOLDER]   (default $TMPDIR, else /tmp)
#   BUILD=build/native                     the build folder (archive_bench)
# Kinds: the bench's generated corpus (100 MiB mixed), source code (this
# tree and /usr/include), plain text (/usr/share/doc), Japanese text (the
# system's Japanese manual pages, message catalogues and tutorials, this
# tree's Japanese texts), office documents (.docx, .xlsx and .odt made
# from that text, zip-deflated as office programs save them) and the
# 20,000-small-file corpus.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$here/build/native}"
bench="$build/bench/archive_bench"
[ -x "$bench" ] || { echo "level_corpora: $bench is not built" >&2; exit 2; }

parent="${1:-${TMPDIR:-/tmp}}"
work="$(mktemp -d "$parent/vallix-levels.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# copy_tree SRC DEST [find-args...]: regular files below SRC, their paths kept.
copy_tree() {
  local src=$1 dest=$2
  shift 2
  [ -d "$src" ] || return 0
  mkdir -p "$dest"
  (cd "$src" && find . -type f "$@" -print0 | xargs -0 -r cp --parents -t "$dest")
}

"$bench" --corpus "$work/bench" 100 > /dev/null
"$bench" --small-corpus "$work/small" > /dev/null

copy_tree "$here" "$work/source" \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name '*.py' \
  -o -name '*.sh' -o -name '*.mjs' -o -name '*.js' -o -name '*.cmake' -o -name CMakeLists.txt \) \
  -not -path './build/*'
copy_tree /usr/include "$work/source/include"

copy_tree /usr/share/doc "$work/text" -not -name '*.gz'
find /usr/share/doc -type f -name '*.gz' -print0 | while IFS= read -r -d '' f; do
  out="$work/text/gz${f#/usr/share/doc}"
  mkdir -p "$(dirname "$out")"
  gzip -dc "$f" > "${out%.gz}" 2> /dev/null || rm -f "${out%.gz}"
done

ja="$work/japanese"
mkdir -p "$ja"
find /usr/share/man/ja -type f -name '*.gz' -print0 | while IFS= read -r -d '' f; do
  out="$ja/man${f#/usr/share/man/ja}"
  mkdir -p "$(dirname "$out")"
  gzip -dc "$f" > "${out%.gz}"
done
copy_tree /usr/share/locale/ja "$ja/locale"
for f in /usr/share/vim/vim*/tutor/tutor.ja.* /usr/share/vim/vim*/lang/menu_ja*.vim \
  /usr/share/gnupg/help.ja.txt "$here"/docs/*.md "$here"/archive/messages.h "$here"/cli/texts.cpp; do
  [ -f "$f" ] && cp "$f" "$ja/$(echo "${f#/}" | tr / _)"
done

# Office documents as their programs save them: zip archives of XML, each
# member deflated, made from the plain-text corpus.
python3 - "$work/text" "$work/office" << 'EOF'
import os, sys, zipfile
from xml.sax.saxutils import escape

src, dest = sys.argv[1], sys.argv[2]
os.makedirs(dest, exist_ok=True)
texts = []
for root, _, files in sorted(os.walk(src)):
    for name in sorted(files):
        with open(os.path.join(root, name), "rb") as f:
            texts.append(f.read().decode("utf-8", "replace"))
Z = zipfile.ZIP_DEFLATED

def paragraphs(text):
    return [escape("".join(c for c in line if c >= " " or c == "\t")) for line in text.splitlines()]

def docx(path, text):
    body = "".join(f'<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr><w:r><w:rPr><w:lang w:val="en-US"/>'
                   f'</w:rPr><w:t xml:space="preserve">{p}</w:t></w:r></w:p>' for p in paragraphs(text))
    with zipfile.ZipFile(path, "w", Z) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("word/document.xml", '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + body + "</w:body></w:document>")

def xlsx(path, text):
    rows = []
    words = text.split()
    for r in range(0, min(len(words), 40000), 8):
        cells = "".join(f'<c r="{chr(65 + i)}{r // 8 + 1}" t="inlineStr"><is><t>{escape(w)}</t></is></c>'
                        if i % 2 else f'<c r="{chr(65 + i)}{r // 8 + 1}"><v>{len(w) * 37.5 + r}</v></c>'
                        for i, w in enumerate(words[r:r + 8]))
        rows.append(f'<row r="{r // 8 + 1}">{cells}</row>')
    with zipfile.ZipFile(path, "w", Z) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("xl/worksheets/sheet1.xml", '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + "".join(rows) + "</sheetData></worksheet>")

def odt(path, text):
    body = "".join(f'<text:p text:style-name="Standard">{p}</text:p>' for p in paragraphs(text))
    with zipfile.ZipFile(path, "w", Z) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
        z.writestr("content.xml", '<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>' + body + "</office:text></office:body></office:document-content>")

# Documents of about 20 KB to 2 MB of text each.
chunk, n, size = [], 0, 20000
for t in texts:
    chunk.append(t)
    if sum(map(len, chunk)) >= size:
        joined = "\n".join(chunk)
        [docx, xlsx, odt][n % 3](os.path.join(dest, f"doc{n}.{['docx', 'xlsx', 'odt'][n % 3]}"), joined)
        chunk, n, size = [], n + 1, min(size * 3 // 2, 2000000) if n % 10 == 9 else size
EOF

args=()
for kind in bench source text japanese office small; do
  args+=("$kind=$work/$kind")
done
"$bench" --levels "${args[@]}"
