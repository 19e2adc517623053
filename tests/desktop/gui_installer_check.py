#!/usr/bin/python3
"""The Windows installer under Wine, as a user and an administrator meet it:

  1. `setup.exe /S` installs for the current user: the program, the Start
     menu and Send To shortcuts, the .vxar association ("開く") in the
     registry and the uninstall entry;
  2. the installed program, given two items as arguments, encrypts them
     (password typed twice into the real dialogs);
  3. `start` on the archive (ShellExecute, the association) opens it in the
     installed program, which restores it beside itself;
  4. `uninstall.exe /S` removes the files, the shortcuts and the keys.

    gui_installer_check.py SETUP.EXE [--artifacts DIR]

Runs in the Wine prefix given by WINEPREFIX (scripts/check-package.sh makes
one of its own) on the display of scripts/with-xvfb.sh.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gui"))
from gui_desktop_check import (PASSWORD, DesktopSession, close_result, is_password,  # noqa: E402
                               make_data, same_tree)
from xsession import Failure, stop, windows_form  # noqa: E402

CLASSES = "HKCU\\Software\\Classes"
KEYS = [CLASSES + "\\.vxar", CLASSES + "\\Vallix.Archive",
        CLASSES + "\\Applications\\vallix_desktop.exe",
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vallix",
        "HKCU\\Software\\Vallix"]


def wine(*args, check=True):
    return subprocess.run(["wine", *args], check=check, capture_output=True, text=True,
                          encoding="utf-8", errors="replace")


def reg_value(key):
    """The data of a key's default value, or None when it is not there. Read
    from an export (UTF-16), which keeps non-ASCII text intact."""
    with tempfile.TemporaryDirectory(prefix="vallix-reg-") as tmp:
        out = os.path.join(tmp, "key.reg")
        if wine("reg", "export", key, windows_form(out), "/y", check=False).returncode != 0:
            return None
        with open(out, encoding="utf-16") as f:
            lines = f.read().splitlines()
    sections = [i for i, line in enumerate(lines) if line.startswith("[")]
    if not sections:
        return None
    end = sections[1] if len(sections) > 1 else len(lines)
    for line in lines[sections[0] + 1:end]:
        if line.startswith('@="') and line.endswith('"'):
            return line[3:-1].replace('\\"', '"').replace("\\\\", "\\")
    return None


def key_exists(key):
    return wine("reg", "query", key, check=False).returncode == 0


def unix_folder(variable):
    win = wine("cmd", "/c", "echo %" + variable + "%").stdout.strip()
    return wine("winepath", "-u", win).stdout.strip()


def wait_until(cond, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return
        time.sleep(0.5)
    raise Failure(what)


def run(s, setup, tmp):
    appdata = unix_folder("APPDATA")
    instdir = os.path.join(unix_folder("LOCALAPPDATA"), "Programs", "Vallix")
    shortcuts = [os.path.join(appdata, "Microsoft", "Windows", "Start Menu", "Programs", "Vallix.lnk"),
                 os.path.join(appdata, "Microsoft", "Windows", "SendTo", "Vallix.lnk")]
    # What an earlier, failed run may have left.
    for key in KEYS:
        wine("reg", "delete", key, "/f", check=False)
    shutil.rmtree(instdir, ignore_errors=True)
    for f in shortcuts:
        if os.path.exists(f):
            os.remove(f)

    # 1. Silent install.
    r = wine(setup, "/S", check=False)
    subprocess.run(["wineserver", "-w"], check=False)
    if r.returncode != 0:
        raise Failure("setup /S exited with %d" % r.returncode)
    exe = os.path.join(instdir, "vallix_desktop.exe")
    for f in [exe, os.path.join(instdir, "uninstall.exe"), os.path.join(instdir, "README.txt"),
              *shortcuts]:
        if not os.path.isfile(f):
            raise Failure("not installed: %s" % f)
    # (key, what its default value ends with)
    checks = [
        (CLASSES + "\\.vxar", "Vallix.Archive"),
        ("HKCR\\.vxar", "Vallix.Archive"),  # the merged view ShellExecute reads
        (CLASSES + "\\Vallix.Archive\\shell\\open", "開く"),
        (CLASSES + "\\Vallix.Archive\\shell\\open\\command", '\\vallix_desktop.exe" "%1"'),
        (CLASSES + "\\Vallix.Archive\\DefaultIcon", "\\vallix.ico"),
    ]
    for key, want in checks:
        have = reg_value(key)
        print("%s = %r" % (key, have))
        if have is None or not have.lower().endswith(want.lower()):
            raise Failure("%s is %r, not ...%r" % (key, have, want))
    print("1: installed with /S; association, shortcuts and files in place")

    # 2. The installed program encrypts two items given as arguments.
    data, reference = make_data(tmp)
    archive = os.path.join(data, "report.vxar")
    s.forget_seen()
    app = subprocess.Popen(["wine", exe, windows_form(os.path.join(data, "report.txt")),
                            windows_form(os.path.join(data, "photos"))])
    try:
        main = s.wait_window(lambda t: t == "VALLIX DT", 120.0)
        ask = s.wait_window(is_password)
        s.keys(ask, "Return", text=PASSWORD)
        s.gone(ask)
        confirm = s.wait_window(is_password)
        s.keys(confirm, "Return", text=PASSWORD)
        close_result(s, "installed_encrypted", None, "first")
        s.close(main)
        app.wait(timeout=60)
    finally:
        stop(app)
    if not os.path.isfile(archive):
        raise Failure("the installed program wrote no archive")
    print("2: the installed program encrypted its arguments")

    # 3. Open the archive through the association.
    os.remove(os.path.join(data, "report.txt"))
    shutil.rmtree(os.path.join(data, "photos"))
    s.forget_seen()
    opener = subprocess.Popen(["wine", "start", "/unix", archive])
    try:
        main = s.wait_window(lambda t: t == "VALLIX DT", 120.0)
        s.shot("installed_open", main)
        ask = s.wait_window(is_password)
        s.keys(ask, "Return", text=PASSWORD)
        close_result(s, "installed_decrypted", None, "association")
        s.close(main)
        s.gone(main)
    finally:
        stop(opener)
    os.remove(archive)
    if not same_tree(data, reference):
        raise Failure("the archive opened through the association did not restore the files")
    print("3: opened through the association and restored")

    # 4. Silent uninstall: the uninstaller runs from a copy of itself.
    wine(os.path.join(instdir, "uninstall.exe"), "/S", check=False)
    wait_until(lambda: not os.path.exists(instdir), 60, "the install folder stayed: %r" %
               (os.listdir(instdir) if os.path.exists(instdir) else None))
    subprocess.run(["wineserver", "-w"], check=False)
    left = [f for f in shortcuts if os.path.exists(f)] + [k for k in KEYS if key_exists(k)]
    if left:
        raise Failure("the uninstaller left %r" % left)
    print("4: uninstalled; no files, shortcuts or keys left")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("setup")
    ap.add_argument("--artifacts", default=os.environ.get("VALLIX_ARTIFACTS", "artifacts"))
    args = ap.parse_args()
    args.wine = "wine"
    if not os.environ.get("DISPLAY"):
        print("gui_installer_check: needs a display (run under scripts/with-xvfb.sh)", file=sys.stderr)
        return 1
    s = DesktopSession(args)
    with tempfile.TemporaryDirectory(prefix="vallix-installer-") as tmp:
        try:
            run(s, os.path.abspath(args.setup), tmp)
        except (Failure, subprocess.TimeoutExpired) as e:
            s.shot("installer_failure", s.disp.screen().root)
            print("gui_installer_check: %s" % e, file=sys.stderr)
            return 1
    print("gui_installer_check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
