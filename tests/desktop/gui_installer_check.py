#!/usr/bin/python3
"""The Windows installer under Wine, as a user and an administrator meet it.

For the current user (the default), with another program's .vxar
association and a PATH whose entries only resemble the install folder
(`...\Vallix\plugins`, `...\VallixOld\bin`):
  1. `setup.exe /S /PATH` installs the program, the page, the guide and the
     security notes, the Start menu (Vallix and the guide) and Send To
     shortcuts, the .vxar association ("開く", icon) under HKCU and the
     uninstall entry, and adds exactly one PATH entry at the end;
  2. the installed program, given two items as arguments, encrypts them
     (password typed twice into the real dialogs);
  3. the association's "開く" command, run as Explorer runs it, restores the
     archive beside itself (Wine 8 does not read HKCU\Software\Classes
     for ShellExecute, so the command is taken from the registry here);
  4. `uninstall.exe /S` removes the files, the shortcuts and the keys, gives
     the other program its association back and PATH its value, byte for
     byte and of the same type.
For every user (`/S /ALLUSERS /PATH`, an administrator's install):
  5. the same files and keys under Program Files and HKLM, and `start` on
     the archive (ShellExecute through the association) restores it;
  6. with PATH grown past what the installer can read whole (and holding
     the install folder), the uninstaller removes all of it, exits with 0
     and leaves PATH as it is. (Wine reports every user as an administrator,
     so its relaunch for rights is not reached here.)
Into a folder of the user's (`/S /PATH /D=...`), with a PATH of more than
1,800 characters:
  7. PATH stays as it was, and so do the user's README.txt (not replaced)
     and a note; the uninstaller leaves both files and PATH.
With its pages (`/PATH /D=...`, keys as a user presses them), with a PATH
of more than 1,800 characters:
  8. the language dialog (pictured) offers Japanese, the pages are in
     Japanese, a message box says PATH was left alone (pictured), and PATH
     is as it was after the install and after the uninstall.
With its pages (`/D=...`) under an English user locale:
  9. the language dialog offers English and the pages are in English
     (pictured); the install completes.

Steps 1 to 8 run under a Japanese locale (LC_ALL=ja_JP.UTF-8, which Wine
takes for the user's language), step 9 under LC_ALL=en_US.UTF-8.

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
                               enter_restore_password,
                               make_data, same_tree)
from xsession import Failure, stop, windows_form  # noqa: E402



UNINSTALL = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vallix"


def keys(root):
    """Every key the installer writes under HKCU or HKLM."""
    classes = root + "\\Software\\Classes"
    return [classes + "\\.vxar", classes + "\\Vallix.Archive",
            classes + "\\Applications\\vallix_desktop.exe",
            root + UNINSTALL]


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


ENVIRONMENT = "HKCU\\Environment"


def user_path():
    """The user's PATH as (type, raw bytes): 1 REG_SZ, 2 REG_EXPAND_SZ; None
    when there is none. From an export, which shows the exact bytes."""
    with tempfile.TemporaryDirectory(prefix="vallix-reg-") as tmp:
        out = os.path.join(tmp, "env.reg")
        if wine("reg", "export", ENVIRONMENT, windows_form(out), "/y", check=False).returncode != 0:
            return None
        with open(out, encoding="utf-16") as f:
            text = f.read()
    text = text.replace("\\\n", "")
    for line in text.splitlines():
        line = line.strip()
        if not line.lower().startswith('"path"='):
            continue
        data = line[len('"path"='):]
        for prefix, kind in (("hex(2):", 2), ("hex(1):", 1)):
            if data.startswith(prefix):
                hexed = data[len(prefix):].replace(" ", "")
                return kind, bytes(int(b, 16) for b in hexed.split(",") if b)
        if data.startswith('"') and data.endswith('"'):
            value = data[1:-1].replace('\\"', '"').replace("\\\\", "\\")
            return 1, (value + "\0").encode("utf-16-le")
        raise Failure("unexpected PATH in the export: %r" % data[:80])
    return None


def set_user_path(kind, value):
    """Sets the user's PATH to exactly `value` (type 1 or 2); None removes it."""
    if value is None:
        wine("reg", "delete", ENVIRONMENT, "/v", "Path", "/f", check=False)
        return
    raw = (value + "\0").encode("utf-16-le")
    body = ('Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n'
            '"Path"=hex(%d):%s\r\n' % (kind, ",".join("%02x" % b for b in raw)))
    with tempfile.TemporaryDirectory(prefix="vallix-reg-") as tmp:
        f = os.path.join(tmp, "path.reg")
        with open(f, "w", encoding="utf-16") as out:
            out.write(body)
        wine("reg", "import", windows_form(f))
    if user_path() != (kind, raw):
        raise Failure("could not set PATH for the check")


def expect_path(want, when):
    """PATH is (type, text) `want`, to the byte."""
    have = user_path()
    wanted = None if want is None else (want[0], (want[1] + "\0").encode("utf-16-le"))
    if have != wanted:
        shown = None if have is None else (have[0], have[1].decode("utf-16-le", "replace"))
        raise Failure("PATH %s is %r, not %r" % (when, shown, want))


def long_path(length, *extra):
    """A PATH of more than `length` characters: made-up tool folders, with
    `extra` entries in the middle."""
    entries = ["C:\\Tools\\kit%04d\\bin" % i for i in range(length // 18 + 1)]
    middle = len(entries) // 2
    return ";".join(entries[:middle] + list(extra) + entries[middle:])


def install_location(layout):
    """The folder the installer recorded, as Windows spells it."""
    out = wine("reg", "query", layout.root + UNINSTALL, "/v", "InstallLocation").stdout
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[0] == "InstallLocation":
            return parts[2]
    raise Failure("no InstallLocation under %s" % layout.root)


def key_exists(key):
    return wine("reg", "query", key, check=False).returncode == 0


def unix_folder(variable):
    win = wine("cmd", "/c", "echo %" + variable + "%").stdout.strip()
    return wine("winepath", "-u", win).stdout.strip()


def programs_running(names):
    """The Windows programs among `names` (file names) still running: Wine
    gives each its Windows command line, so the program comes first."""
    names = {n.lower() for n in names}
    running = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                first = f.read().split(b"\0", 1)[0].decode("utf-8", "replace")
        except OSError:
            continue
        name = first.replace("\\", "/").rsplit("/", 1)[-1].lower()
        if name in names:
            running.append("%s (%s)" % (first, entry))
    return running


def ended(*programs):
    """Waits until none of `programs` runs any more. The one wineserver that
    check-package.sh holds outlives them, so its end is no sign."""
    names = [os.path.basename(p) for p in programs]
    end = time.monotonic() + 60
    while True:
        left = programs_running(names)
        if not left:
            return
        if time.monotonic() > end:
            raise Failure("still running after 60 s: %s" % ", ".join(left))
        time.sleep(0.2)


def wait_until(cond, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return
        time.sleep(0.5)
    raise Failure(what)


# The guide's Start menu entry in the install's language.
GUIDE_SHORTCUT = {"ja": "Vallix 利用ガイド.lnk", "en": "Vallix user guide.lnk"}
# What the install folder holds besides the programs.
DOCUMENTS = ["README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "SECURITY.txt",
             "USER-GUIDE.txt", "vallix.html"]


class Layout:
    """Where one kind of install puts things."""

    def __init__(self, all_users, instdir=None, language="ja"):
        self.root = "HKLM" if all_users else "HKCU"
        appdata = unix_folder("APPDATA")
        if instdir:
            self.instdir = instdir
            menu = os.path.join(appdata, "Microsoft", "Windows", "Start Menu")
        elif all_users:
            self.instdir = os.path.join(unix_folder("ProgramFiles"), "Vallix")
            menu = os.path.join(unix_folder("ProgramData"), "Microsoft", "Windows", "Start Menu")
        else:
            self.instdir = os.path.join(unix_folder("LOCALAPPDATA"), "Programs", "Vallix")
            menu = os.path.join(appdata, "Microsoft", "Windows", "Start Menu")
        self.shortcuts = [os.path.join(menu, "Programs", "Vallix.lnk"),
                          os.path.join(menu, "Programs", GUIDE_SHORTCUT[language]),
                          os.path.join(appdata, "Microsoft", "Windows", "SendTo", "Vallix.lnk")]
        self.keys = keys(self.root)
        self.exe = os.path.join(self.instdir, "vallix_desktop.exe")
        self.win_instdir = wine("winepath", "-w", self.instdir).stdout.strip()

    def clear(self):
        """What an earlier, failed run may have left."""
        for key in self.keys:
            wine("reg", "delete", key, "/f", check=False)
        shutil.rmtree(self.instdir, ignore_errors=True)
        for f in self.shortcuts:
            if os.path.exists(f):
                os.remove(f)
        wine("reg", "delete", "HKCU\\Software\\Vallix", "/f", check=False)


def install(setup, layout, *options):
    r = wine(setup, "/S", *options, check=False)
    ended(setup)
    if r.returncode != 0:
        raise Failure("setup /S %s exited with %d" % (" ".join(options), r.returncode))
    # vallix_win: the Linux stub, for vallix sfx --target linux.
    for f in [layout.exe, os.path.join(layout.instdir, "uninstall.exe"),
              os.path.join(layout.instdir, "vallix_win"),
              *[os.path.join(layout.instdir, d) for d in DOCUMENTS], *layout.shortcuts]:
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


def is_setup(t):
    return t.startswith("Vallix ") and not t.startswith("Vallix DT")


# The title of the language dialog shown before the pages (the same in
# every language).
LANGUAGE_DIALOG = "Installer Language"
# How the pages' title ends in each language (Japanese adds a space).
SETUP_TITLE = {"ja": "セットアップ", "en": "Setup"}


def past_language_dialog(s, name):
    """Takes the language preselected in the dialog shown before the pages
    (pictured as `name`); returns the wizard."""
    first = s.wait_window(lambda t: t == LANGUAGE_DIALOG or is_setup(t), 120.0)
    if s.title(first) != LANGUAGE_DIALOG:
        raise Failure("the pages came without the language dialog: %r" % s.title(first))
    s.shot(name, first)
    s.keys(first, "Return")
    s.gone(first)
    return s.wait_window(is_setup, 120.0, exclude=(first.id,))


def expect_language(s, wizard, language):
    title = s.title(wizard)
    print("installer title: %r" % title)
    if not title.rstrip().endswith(" " + SETUP_TITLE[language]):
        raise Failure("the installer's title is %r, not ...%r" % (title, SETUP_TITLE[language]))


def click_through_pages(s, wizard, shot_prefix):
    """Licence ("I Agree"), components ("Next"), folder ("Install"): the
    default button of each page, each page pictured first."""
    for page in ("licence", "components", "folder"):
        s.shot(shot_prefix + page, wizard)
        s.keys(wizard, "Return")
        time.sleep(1.5)


def install_shown(s, setup, layout):
    """Runs the installer with its pages (/PATH, into `layout`), as a user
    clicks through them, and expects the message that PATH cannot be read
    whole while it installs."""
    s.forget_seen()
    proc = subprocess.Popen(["wine", setup, "/PATH", "/D=" + layout.win_instdir],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wizard = past_language_dialog(s, "installer_language")
        expect_language(s, wizard, "ja")
        click_through_pages(s, wizard, "installer_")
        box = s.wait_window(is_setup, 120.0, exclude=(wizard.id,))
        s.shot("installer_path_message", box)
        s.keys(box, "Return")
        s.gone(box)
        wait_until(lambda: os.path.isfile(os.path.join(layout.instdir, "uninstall.exe")) and
                   key_exists(layout.root + UNINSTALL), 60, "the shown install did not finish")
        s.shot("installer_finished", wizard)
    finally:
        # The finish page would start the program: the install is complete.
        stop(proc)
        ended(setup, "vallix_desktop.exe")


def install_in_english(s, setup, layout):
    """Runs the installer with its pages under an English user locale and
    clicks through them: the language dialog offers English and the pages
    speak it."""
    s.forget_seen()
    english = dict(os.environ, LC_ALL="en_US.UTF-8", LANG="en_US.UTF-8")
    proc = subprocess.Popen(["wine", setup, "/D=" + layout.win_instdir], env=english,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wizard = past_language_dialog(s, "installer_en_language")
        expect_language(s, wizard, "en")
        click_through_pages(s, wizard, "installer_en_")
        wait_until(lambda: os.path.isfile(os.path.join(layout.instdir, "uninstall.exe")) and
                   key_exists(layout.root + UNINSTALL), 60, "the English install did not finish")
        expect_language(s, wizard, "en")
        s.shot("installer_en_finished", wizard)
    finally:
        stop(proc)
        ended(setup, "vallix_desktop.exe")


def uninstall(layout, kept=()):
    """Runs the uninstaller as it runs itself (a copy elsewhere, with _?=),
    so that its exit status is seen; `kept` are the user's files that must
    stay in the install folder, and only they."""
    with tempfile.TemporaryDirectory(prefix="vallix-un-") as tmp:
        copy = os.path.join(tmp, "Un_A.exe")
        shutil.copy(os.path.join(layout.instdir, "uninstall.exe"), copy)
        # "_?=" counts only unquoted, as the last thing on the command line:
        # words without spaces are passed on by Wine as they are.
        words = ("_?=" + layout.win_instdir).split(" ")
        r = wine(windows_form(copy), "/S", *words, check=False)
        ended(copy)
    if r.returncode != 0:
        raise Failure("the uninstaller exited with %d" % r.returncode)
    if kept:
        left = sorted(os.listdir(layout.instdir)) if os.path.isdir(layout.instdir) else []
        if left != sorted(kept):
            raise Failure("the install folder holds %r, not the user's %r" % (left, sorted(kept)))
    elif os.path.exists(layout.instdir):
        raise Failure("the install folder stayed: %r" % os.listdir(layout.instdir))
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
        enter_restore_password(s, name)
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

    # Another program's association, and entries that only resemble ours.
    other = "Other.Archive"
    wine("reg", "add", "HKCU\\Software\\Classes\\.vxar", "/ve", "/d", other, "/f")
    parent = mine.win_instdir.rsplit("\\", 1)[0]
    neighbours = (2, "C:\\windows\\system32;%s\\plugins;%sOld\\bin;%%SystemRoot%%\\extra;D:\\bin" %
                  (mine.win_instdir, mine.win_instdir))
    set_user_path(*neighbours)
    command = install(setup, mine, "/PATH")
    expect_path((2, neighbours[1] + ";" + install_location(mine)), "after the install")
    print("1: installed with /S /PATH for this user; association, shortcuts and files in place; "
          "one PATH entry added, %s\\... entries untouched" % parent)
    archive = encrypt(s, mine.exe, data)
    print("2: the installed program encrypted its arguments")
    exe, arg = command.split('" "', 1)
    cmd = ["wine", exe.strip('"'), arg.strip('"').replace("%1", windows_form(archive))]
    open_archive(s, cmd, data, archive, reference, "association_user")
    print("3: the association's command restored the archive")
    mine.keys.remove("HKCU\\Software\\Classes\\.vxar")  # the other program's again
    uninstall(mine)
    expect_path(neighbours, "after the uninstall")
    if reg_value("HKCU\\Software\\Classes\\.vxar") != other:
        raise Failure(".vxar is %r after the uninstall, not %r" %
                      (reg_value("HKCU\\Software\\Classes\\.vxar"), other))
    wine("reg", "delete", "HKCU\\Software\\Classes\\.vxar", "/f", check=False)
    print("4: uninstalled; no files, shortcuts or keys left; PATH as before to the byte, "
          "the other program's association back")

    set_user_path(2, "C:\\Keep\\bin")
    install(setup, everyone, "/ALLUSERS", "/PATH")
    expect_path((2, "C:\\Keep\\bin;" + install_location(everyone)),
                "after the install for every user")
    open_archive(s, ["wine", "start", "/unix", archive], data, archive, reference, "association_all")
    print("5: installed with /S /ALLUSERS /PATH; opened through the association and restored")
    grown = (1, long_path(1850, install_location(everyone)))
    set_user_path(*grown)
    uninstall(everyone)
    expect_path(grown, "after the uninstall (%d characters)" % len(grown[1]))
    print("6: uninstalled with status 0; no files, shortcuts or keys left; a PATH of %d "
          "characters holding the install folder left as it was" % len(grown[1]))

    os.makedirs(os.path.join(tmp, "own"))
    own = Layout(False, os.path.join(tmp, "own"))
    user_files = {"README.txt": "the user's own readme\n", "notes.txt": "the user's notes\n"}
    for name, text in user_files.items():
        with open(os.path.join(own.instdir, name), "w") as f:
            f.write(text)
    start = (1, long_path(1800, "C:\\Windows\\system32", "%SystemRoot%"))
    set_user_path(*start)
    install(setup, own, "/PATH", "/D=" + own.win_instdir)
    expect_path(start, "after the install (%d characters)" % len(start[1]))
    uninstall(own, kept=user_files)
    for name, text in user_files.items():
        with open(os.path.join(own.instdir, name)) as f:
            if f.read() != text:
                raise Failure("the user's %s was changed" % name)
    expect_path(start, "after the uninstall")
    print("7: installed into the user's folder with a PATH of %d characters: PATH, README.txt "
          "and notes.txt as they were through install and uninstall" % len(start[1]))

    os.makedirs(os.path.join(tmp, "shown"))
    shown = Layout(False, os.path.join(tmp, "shown"))
    long_one = (2, long_path(1850, "%SystemRoot%\\system32"))
    set_user_path(*long_one)
    install_shown(s, setup, shown)
    expect_path(long_one, "after the install with its pages (%d characters)" % len(long_one[1]))
    uninstall(shown)
    expect_path(long_one, "after the uninstall")
    print("8: installed with its pages in Japanese and a PATH of %d characters: the installer "
          "said it left PATH alone, and PATH is as it was" % len(long_one[1]))

    os.makedirs(os.path.join(tmp, "english"))
    english = Layout(False, os.path.join(tmp, "english"), "en")
    install_in_english(s, setup, english)
    uninstall(english)
    print("9: installed with its pages under an English locale: the language dialog and the "
          "pages in English")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("setup")
    ap.add_argument("--artifacts", default=os.environ.get("VALLIX_ARTIFACTS", "artifacts"))
    args = ap.parse_args()
    args.wine = "wine"
    # Wine takes the user's language from the locale: Japanese unless a step
    # says otherwise.
    os.environ["LC_ALL"] = os.environ["LANG"] = "ja_JP.UTF-8"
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
