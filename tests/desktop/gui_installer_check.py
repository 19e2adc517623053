#!/usr/bin/python3
"""The Windows installer under Wine, as a user and an administrator meet it.

For the current user (the default):
  1. `setup.exe /S` installs the program, the Start menu and Send To
     shortcuts, the .vxar association ("開く", icon) under HKCU and the
     uninstall entry;
  2. the installed program, given two items as arguments, encrypts them
     (password typed twice into the real dialogs);
  3. the association's "開く" command, run as Explorer runs it, restores the
     archive beside itself (Wine 8 does not read HKCU\Software\Classes
     for ShellExecute, so the command is taken from the registry here);
  4. `uninstall.exe /S` removes the files, the shortcuts and the keys.
For every user (`/S /ALLUSERS`, an administrator's install):
  5. the same files and keys under Program Files and HKLM, and `start` on
     the archive (ShellExecute through the association) restores it;
  6. the uninstaller removes all of it.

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
from gui_desktop_check import (DesktopSession, close_result, enter_new_password,  # noqa: E402
                               make_data, same_tree)
from xsession import Failure, stop, windows_form  # noqa: E402



def keys(root):
    """Every key the installer writes under HKCU or HKLM."""
    classes = root + "\\Software\\Classes"
    return [classes + "\\.vxar", classes + "\\Vallix.Archive",
            classes + "\\Applications\\vallix_desktop.exe",
            root + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vallix"]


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


class Layout:
    """Where one kind of install puts things."""

    def __init__(self, all_users):
        self.root = "HKLM" if all_users else "HKCU"
        appdata = unix_folder("APPDATA")
        if all_users:
            self.instdir = os.path.join(unix_folder("ProgramFiles"), "Vallix")
            menu = os.path.join(unix_folder("ProgramData"), "Microsoft", "Windows", "Start Menu")
        else:
            self.instdir = os.path.join(unix_folder("LOCALAPPDATA"), "Programs", "Vallix")
            menu = os.path.join(appdata, "Microsoft", "Windows", "Start Menu")
        self.shortcuts = [os.path.join(menu, "Programs", "Vallix.lnk"),
                          os.path.join(appdata, "Microsoft", "Windows", "SendTo", "Vallix.lnk")]
        self.keys = keys(self.root)
        self.exe = os.path.join(self.instdir, "vallix_desktop.exe")

    def clear(self):
        """What an earlier, failed run may have left."""
        for key in self.keys:
            wine("reg", "delete", key, "/f", check=False)
        shutil.rmtree(self.instdir, ignore_errors=True)
        for f in self.shortcuts:
            if os.path.exists(f):
                os.remove(f)


def install(setup, layout, *options):
    r = wine(setup, "/S", *options, check=False)
    subprocess.run(["wineserver", "-w"], check=False)
    if r.returncode != 0:
        raise Failure("setup /S %s exited with %d" % (" ".join(options), r.returncode))
    for f in [layout.exe, os.path.join(layout.instdir, "uninstall.exe"),
              os.path.join(layout.instdir, "README.txt"), *layout.shortcuts]:
        if not os.path.isfile(f):
            raise Failure("not installed: %s" % f)
    classes = layout.root + "\\Software\\Classes"
    # (key, what its default value ends with)
    checks = [
        (classes + "\\.vxar", "Vallix.Archive"),
        (classes + "\\Vallix.Archive\\shell\\open", "開く"),
        (classes + "\\Vallix.Archive\\shell\\open\\command", '\\vallix_desktop.exe" "%1"'),
        (classes + "\\Vallix.Archive\\DefaultIcon", "\\vallix.ico"),
    ]
    for key, want in checks:
        have = reg_value(key)
        print("%s = %r" % (key, have))
        if have is None or not have.lower().endswith(want.lower()):
            raise Failure("%s is %r, not ...%r" % (key, have, want))
    return reg_value(classes + "\\Vallix.Archive\\shell\\open\\command")


def uninstall(layout):
    """The uninstaller runs from a copy of itself and returns at once."""
    wine(os.path.join(layout.instdir, "uninstall.exe"), "/S", check=False)
    wait_until(lambda: not os.path.exists(layout.instdir), 60, "the install folder stayed: %r" %
               (os.listdir(layout.instdir) if os.path.exists(layout.instdir) else None))
    subprocess.run(["wineserver", "-w"], check=False)
    left = [f for f in layout.shortcuts if os.path.exists(f)] + [k for k in layout.keys if key_exists(k)]
    if left:
        raise Failure("the uninstaller left %r" % left)


def encrypt(s, exe, data):
    """The installed program with a file and a folder as its arguments."""
    s.forget_seen()
    app = subprocess.Popen(["wine", exe, windows_form(os.path.join(data, "report.txt")),
                            windows_form(os.path.join(data, "photos"))])
    try:
        main = s.wait_window(lambda t: t == "VALLIX DT", 120.0)
        enter_new_password(s, "installed_password")
        close_result(s, "installed_encrypted", None, "first")
        s.close(main)
        app.wait(timeout=60)
    finally:
        stop(app)
    archive = os.path.join(data, "report.vxar")
    if not os.path.isfile(archive):
        raise Failure("the installed program wrote no archive")
    return archive


def open_archive(s, cmd, data, archive, reference, name):
    """Runs `cmd` (which opens `archive`) and sees it restored beside itself."""
    # Kept outside the folder that is compared afterwards.
    saved = os.path.join(os.path.dirname(data), os.path.basename(archive) + ".saved")
    shutil.copy(archive, saved)
    os.remove(os.path.join(data, "report.txt"))
    shutil.rmtree(os.path.join(data, "photos"))
    s.forget_seen()
    opener = subprocess.Popen(cmd)
    try:
        main = s.wait_window(lambda t: t == "VALLIX DT", 120.0)
        enter_new_password(s, name)
        close_result(s, name + "_restored", None, name)
        s.close(main)
        s.gone(main)
    finally:
        stop(opener)
    os.remove(archive)
    if not same_tree(data, reference):
        raise Failure("%s did not restore the files" % name)
    os.rename(saved, archive)


def run(s, setup, tmp):
    mine, everyone = Layout(False), Layout(True)
    mine.clear()
    everyone.clear()
    data, reference = make_data(tmp)

    command = install(setup, mine)
    print("1: installed with /S for this user; association, shortcuts and files in place")
    archive = encrypt(s, mine.exe, data)
    print("2: the installed program encrypted its arguments")
    exe, arg = command.split('" "', 1)
    cmd = ["wine", exe.strip('"'), arg.strip('"').replace("%1", windows_form(archive))]
    open_archive(s, cmd, data, archive, reference, "association_user")
    print("3: the association's command restored the archive")
    uninstall(mine)
    print("4: uninstalled; no files, shortcuts or keys left")

    install(setup, everyone, "/ALLUSERS")
    open_archive(s, ["wine", "start", "/unix", archive], data, archive, reference, "association_all")
    print("5: installed with /S /ALLUSERS; opened through the association and restored")
    uninstall(everyone)
    print("6: uninstalled; no files, shortcuts or keys left")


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
