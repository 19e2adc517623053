#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt, or the third-party paragraphs of the .deb's
copyright file, from the Debian copyright files of the packages the release
is built from (/usr/share/doc/PACKAGE/copyright).

  third_party_notices.py notices [OUT]   the Windows programs' notices
  third_party_notices.py deb [OUT]       paragraphs for debian/copyright
  third_party_notices.py copyright TEMPLATE LICENSE OUT [--page]
                                         the .deb's copyright file: TEMPLATE with
                                         LICENSE's text and, with --page, zlib's
  third_party_notices.py check FILE      fails when FILE is not what `notices` writes

The Windows programs link wxMSW (built without its bundled regex, SVG and
image libraries), zlib, libdeflate, the mingw-w64 runtime with winpthreads,
and GCC's libgcc and libstdc++ statically. The .deb links everything
dynamically; its browser page carries zlib compiled to WebAssembly.
"""
import re
import sys

DOC = "/usr/share/doc"


def paragraphs(package):
    with open(f"{DOC}/{package}/copyright", encoding="utf-8") as f:
        text = f.read()
    return [p.strip("\n") for p in re.split(r"\n[ \t]*\n(?=\S)", text)]


def field(paragraph, name):
    """The value of a field: its first line and its continuation lines."""
    lines = paragraph.split("\n")
    for i, line in enumerate(lines):
        if line.startswith(name + ":"):
            value = [line[len(name) + 1:].strip()]
            for more in lines[i + 1:]:
                if not more[:1].isspace():
                    break
                value.append(more.strip())
            return value
    return None


def files_paragraph(package, files):
    for p in paragraphs(package):
        value = field(p, "Files")
        if value and " ".join(value).split()[:1] == [files]:
            return p
    raise SystemExit(f"{package}: no 'Files: {files}' paragraph")


def licence_text(package, paragraph):
    """The licence's text: in the paragraph itself, or in a stand-alone one."""
    value = field(paragraph, "License")
    if len(value) > 1:
        return value[0], value[1:]
    for p in paragraphs(package):
        if p.startswith("License:"):
            full = field(p, "License")
            if full[0].lower() == value[0].lower() and len(full) > 1:
                return value[0], full[1:]
    raise SystemExit(f"{package}: no text for licence {value[0]}")


def plain(lines):
    """Continuation lines as text: "." is an empty line."""
    return "\n".join("" if line == "." else line for line in lines)


def gcc_exception():
    with open(f"{DOC}/gcc-mingw-w64-base/copyright", encoding="utf-8") as f:
        text = f.read()
    start = text.index("GCC RUNTIME LIBRARY EXCEPTION")
    end = text.index("2. No Weakening of GCC Copyleft.", start)
    end = text.index("\n\n\n", end)
    return text[start:end].strip("\n")


# (title, Debian package, the Files paragraphs that reach the programs)
WINDOWS = [
    ("wxWidgets 3.2 (wxMSW)", "wx-common", ["*"]),
    ("zlib", "libz-mingw-w64", ["*"]),
    ("libdeflate", "libdeflate0", ["*"]),
    ("mingw-w64 runtime", "mingw-w64-common",
     ["*", "mingw-w64-crt/crt/*", "mingw-w64-crt/gdtoa/*"]),
    ("winpthreads (mingw-w64)", "mingw-w64-common",
     ["mingw-w64-libraries/winpthreads/*", "mingw-w64-libraries/winpthreads/include/pthread.h",
      "mingw-w64-libraries/winpthreads/src/clock.c"]),
]


def notices():
    out = [
        "Third-party notices",
        "",
        "The Vallix programs for Windows (vallix_desktop.exe, vallix.exe and the",
        "decryptor inside every self-extracting file) contain the following",
        "software, each under its own licence, as Debian distributes it.",
        "Vallix itself is under the MIT licence (LICENSE.txt).",
    ]
    for title, package, files in WINDOWS:
        out += ["", "=" * 72, title, "=" * 72]
        for files_value in files:
            p = files_paragraph(package, files_value)
            name, text = licence_text(package, p)
            out += ["", "Copyright: " + "\n           ".join(field(p, "Copyright")),
                    "Licence: " + name, "", plain(text)]
    out += ["", "=" * 72, "GCC runtime libraries (libgcc, libstdc++)", "=" * 72, "",
            "libgcc and libstdc++ are under the GNU General Public License,",
            "version 3, with the GCC Runtime Library Exception, version 3.1:", "",
            gcc_exception()]
    return "\n".join(out) + "\n"


# What the page's WebAssembly core and its JavaScript glue carry besides our
# code: zlib, and emscripten's runtime with musl, libc++ and libc++abi.
PAGE = [
    ("zlib1g", "*"),
    ("emscripten", "*"),
    ("emscripten", "system/lib/libc/musl/*"),
    ("emscripten", "system/lib/libcxx/*"),
]


def deb():
    """Files and License paragraphs for the page, after the project's own."""
    copyrights, names, texts = [], [], {}
    for package, files in PAGE:
        p = files_paragraph(package, files)
        copyrights += [c for c in field(p, "Copyright") if c and c not in copyrights]
        licence = field(p, "License")
        name = licence[0]
        if name not in names:
            names.append(name)
        if len(licence) > 1:
            # The text (here: an exception) in the paragraph itself.
            texts.setdefault(name, licence[1:])
            if name.startswith("Apache-2.0"):
                texts[name] += [".", "On Debian systems the Apache License 2.0 is in",
                                "/usr/share/common-licenses/Apache-2.0."]
            continue
        for single in re.split(r" (?:or|and) ", name.replace("(", "").replace(")", "")):
            if single not in texts and single != "Expat":
                texts[single] = licence_text(package, "License: " + single)[1]
    out = ["Files: usr/share/vallix/vallix.html",
           "Copyright: 2026 The Vallix developers",
           *(" " + c for c in copyrights),
           "Comment: the page's WebAssembly core contains zlib, emscripten's runtime,",
           " musl, libc++ and libc++abi, as Debian's zlib and emscripten packages",
           " distribute them.",
           "License: Expat and " + " and ".join(
               "(" + n + ")" if " or " in n else n for n in names if n != "Expat")]
    for name, text in texts.items():
        out += ["", "License: " + name, *(" " + line for line in text)]
    return "\n".join(out) + "\n"


def expat_text(licence_file):
    """LICENSE's permission and disclaimer, as a copyright file's continuation lines."""
    with open(licence_file, encoding="utf-8") as f:
        lines = f.read().strip("\n").split("\n")
    body = [line for line in lines if line != "MIT License" and not line.startswith("Copyright")]
    while body and not body[0].strip():
        body.pop(0)
    return "\n".join(" " + line if line.strip() else " ." for line in body)


def copyright_file(template, licence_file, page):
    with open(template, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("@VALLIX_DEB_LICENCE@", expat_text(licence_file))
    text = text.replace("@VALLIX_DEB_THIRD_PARTY@", "\n" + deb() if page else "")
    return text


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("notices", "deb", "check", "copyright"):
        raise SystemExit(__doc__)
    if sys.argv[1] == "copyright":
        text = copyright_file(sys.argv[2], sys.argv[3], "--page" in sys.argv[5:])
        with open(sys.argv[4], "w", encoding="utf-8") as f:
            f.write(text)
        return
    if sys.argv[1] == "check":
        with open(sys.argv[2], encoding="utf-8") as f:
            have = f.read().replace("\r\n", "\n")
        if have != notices():
            raise SystemExit(f"{sys.argv[2]} differs from the Debian copyright files: "
                             "run scripts/third_party_notices.py notices " + sys.argv[2])
        return
    text = notices() if sys.argv[1] == "notices" else deb()
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
