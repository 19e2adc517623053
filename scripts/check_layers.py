#!/usr/bin/env python3
"""Fails when an include goes up the layers, naming file and line.

texts -> platform -> otf -> archive -> selfextract -> programs (cli,
desktop, decryptor, web), and the programs never include each other. texts/
(every text a user reads) is the floor: it includes only itself. Inside
archive/, the entry header and the record codec sit below everything else of
the room, and no file includes both the writer's and the reader's internals.
wx headers belong to
the desktop program and its window tests; Win32 headers to the *_win32.*
backends, resource scripts and the tests that need them.

usage: check_layers.py [SOURCE_ROOT]
"""

import os
import re
import sys

RANKS = {"texts": 0, "platform": 1, "otf": 2, "archive": 3, "selfextract": 4,
         "cli": 5, "desktop": 5, "decryptor": 5, "web": 5}
WX_FOLDERS = ("desktop/", "tests/desktop/", "tests/gui/")
WIN32_HEADERS = {
    "windows.h", "winuser.h", "winbase.h", "windef.h", "winnt.h", "winreg.h", "winver.h",
    "wtypes.h", "shellapi.h", "shlobj.h", "shlwapi.h", "shobjidl.h", "knownfolders.h",
    "commctrl.h", "commdlg.h", "objbase.h", "ole2.h", "bcrypt.h", "wincrypt.h", "winioctl.h",
    "winternl.h", "io.h", "direct.h", "process.h", "tchar.h", "winsock2.h", "ws2tcpip.h",
    "psapi.h", "dbghelp.h",
}
# Headers at the bottom of archive/: of their own room they include only these.
ROOM_BASE = {
    "archive/archive_entry.h": {"archive/format.h"},
    "archive/record.h": {"archive/format.h", "archive/archive_entry.h"},
}
# The two halves of an Archive; a file of archive/ includes one at most.
HALVES = ("archive/archive_writer.h", "archive/archive_reader.h")
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inl", ".def", ".rc")
SKIP = {"build", "node_modules", "data"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer(path):
    top = path.split("/", 1)[0]
    return top if top in RANKS else None


def resolve(root, source, name):
    """The include as a path from `root`, or None when it is not in the tree."""
    for base in (os.path.dirname(source), ""):
        candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def problems(root, path, lines):
    own = layer(path)
    win32_ok = (re.search(r"_win32\.[^/]*$", path) or path.endswith(".rc")
                or path.startswith("tests/"))
    halves = set()
    for number, line in enumerate(lines, 1):
        found = INCLUDE.match(line)
        if not found:
            continue
        quote, name = found.groups()
        if name.startswith("wx/") and not path.startswith(WX_FOLDERS):
            yield number, f"wx header <{name}> outside desktop/"
        if quote == "<" and name.lower() in WIN32_HEADERS and not win32_ok:
            yield number, f"Win32 header <{name}> outside a *_win32.* file"
        if quote != '"' or own is None:
            continue
        target = resolve(root, path, name)
        other = layer(target) if target else None
        if path in ROOM_BASE and other == own and target not in ROOM_BASE[path]:
            yield number, f"{path} includes \"{name}\" from above it in its room"
        if path.startswith("archive/") and target in HALVES:
            halves.add(target)
            if len(halves) == len(HALVES):
                yield number, "archive/ file includes both the writer's and the reader's internals"
        if other is None or other == own:
            continue
        if RANKS[other] > RANKS[own]:
            yield number, f"{own}/ includes \"{name}\" from the higher layer {other}/"
        elif RANKS[other] == RANKS[own]:
            yield number, f"{own}/ includes \"{name}\" from the program {other}/"


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    bad = 0
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d not in SKIP)
        for file in sorted(files):
            if not file.endswith(SOURCES):
                continue
            full = os.path.join(folder, file)
            path = os.path.relpath(full, root).replace(os.sep, "/")
            with open(full, encoding="utf-8", errors="replace") as text:
                for number, why in problems(root, path, text):
                    print(f"{path}:{number}: {why}")
                    bad += 1
    if bad:
        print(f"{bad} include(s) against the layers "
              "(texts -> platform -> otf -> archive -> selfextract -> cli/desktop/decryptor/web)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
