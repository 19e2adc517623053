#!/usr/bin/python3
"""Self-extracting files for real, under X (the Windows build under Wine):

  1. sfx_make builds one from a file and a folder; started, it shows dialog
     102, the password is typed (xdotool) and the files come back beside it
     byte for byte with their modification times, "復号化が完了しました。";
  2. a wrong password: a message, nothing written and exit status 1;
  3. an existing file: dialog 103; Escape skips it (the rest is restored,
     the partly-skipped message); then "置換" with the apply-to-all box
     ticked replaces it and everything else without another question;
     Escape with the box ticked skips everything, with no message; "別名保存"
     for a name without a dot adds no extension;
  4. a long restore (about 120 MB of random bytes in three files): the
     progress window (dialog 104) comes up; "キャンセル" keeps the first
     file, leaves out the second (in progress) and the third, ends with the
     cancel message and leaves no temporary file; Escape cancels too; run
     again, dialog 103 for a file there comes up over the progress window,
     "置換", and everything comes back;
  5. with --desktop: a real drop (XDND) on vallix_desktop with
     "自己解凍形式で出力" pressed makes <first item>.exe / .run beside the
     dropped item, which restores the files as in 1.

With --cross VALLIX the file is the other system's: VALLIX (the Linux
vallix, or with --wine the Windows vallix.exe) makes it with `sfx --target`
(the stub it ships for the other system), and it is restored where it runs
(under Wine, or natively), the files coming back as in 1. With --restore
FILE --reference DIR a file made elsewhere (the .deb's vallix in the package
check) is restored, and must give DIR's files back.

The programs are started under a Japanese locale. With --english instead
one file is started under an English one: dialog 102 and 103 and the last
box come up in English ("VALLIX Decrypter"), Escape at 103 keeps the file
there and the rest is restored; slowed, with a large entry, so that the
progress window of the same caption comes and goes around them.

    gui_sfx_check.py --make EXE [--desktop EXE] [--wine WRAPPER] [--artifacts DIR] [--english]
    gui_sfx_check.py --cross VALLIX --wine WRAPPER [--artifacts DIR]
    gui_sfx_check.py --restore FILE --reference DIR [--wine WRAPPER] [--artifacts DIR]

Screenshots (sfx_*[_wine].png in DIR) of dialogs 102, 103 and 104 and the boxes;
prints the time from start to dialog 102 and the self-extracting file's size.
"""

import argparse
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from Xlib import error  # noqa: E402
from xsession import ENGLISH, ENGLISH_LOCALE, JAPANESE_LOCALE, TEXTS, Failure, Session, Throttle, stop, windows_form  # noqa: E402

PASSWORD = "sfx-Pass 7 and long enough"  # no weak-password box
CAPTION = TEXTS["kDecryptorCaption"]
MTIME = 1_500_000_000
# The program's windows all carry its caption; these tell them apart (see
# SfxSession.kind).
ASK, QUESTION, PROGRESS, BOX = "dialog-102", "dialog-103", "dialog-104", "message"
# The dialogs' sizes in dialog units (vallix_win.rc).
DIALOG_UNITS = {ASK: (161, 57), QUESTION: (189, 80), PROGRESS: (230, 76)}


class SfxSession(Session):
    shot_prefix = "sfx_"
    poll = 0.05
    gone_poll = 0.1
    key_delay = 120
    skip_seen = True

    def __init__(self, args):
        super().__init__(args)
        self.procs = []
        # Pixels per dialog unit of the running program's dialogs under Wine,
        # measured on its dialog 102.
        self.units = None

    def kind(self, w):
        """The GTK build names each window in its role. Wine gives its X
        windows no role; there a dialog's X window is its client area, whose
        size in dialog units tells the dialogs apart, and the message box
        is the window of another size."""
        role = super().kind(w)
        if role or not self.args.wine or self.units is None:
            return role
        try:
            g = w.get_geometry()
        except error.XError:
            return ""
        for name, (width, height) in DIALOG_UNITS.items():
            if abs(g.width - width * self.units[0]) <= 3 and abs(g.height - height * self.units[1]) <= 3:
                return name
        return BOX

    def close_with(self, w, *keys):
        """Presses keys in a dialog that they close; clicks into it first
        when the first keys went nowhere."""
        for attempt in range(3):
            if attempt:
                self.click(w, 3, 3)
            self.keys(w, *keys)
            if self.gone_within(w, 5.0):
                return
        raise Failure("window %r stayed open" % self.title(w))

    def type_password(self, w, password):
        """Clicks into the edit box of dialog 102 (at its place in dialog
        units: 7, 18, 147, 14 of 161 x 57), types and presses Enter; once
        more if the first keys came before the window took the focus."""
        for _ in range(3):
            g = self.geometry(w)
            self.click(w, g.width * 80 // 161, g.height * 25 // 57)
            time.sleep(0.3)
            self.keys(w, "ctrl+a", "BackSpace")
            self.keys(w, "Return", text=password)
            if self.gone_within(w, 8.0):
                return
        raise Failure("dialog 102 did not take the password")

    def start(self, program, locale=JAPANESE_LOCALE):
        cmd = [program]
        env = dict(os.environ, LC_ALL=locale)
        if self.args.wine:
            cmd = [self.args.wine, program]
        else:
            # A temporary folder of its own, to see that nothing stays there.
            env["TMPDIR"] = self.temp
        proc = subprocess.Popen(cmd, cwd=os.path.dirname(program), env=env)
        self.procs.append(proc)
        return proc

    def finish(self, proc, expected=0):
        code = proc.wait(timeout=60)
        if code != expected:
            raise Failure("the self-extracting file exited with %d, not %d" % (code, expected))
        if not self.args.wine and os.listdir(self.temp):
            raise Failure("temporary files left behind: %r" % os.listdir(self.temp))


def make_data(folder, large=0):
    """report.txt and photos/; `large` bytes of random data in photos/large.bin
    besides, to keep a restore busy after report.txt."""
    os.makedirs(os.path.join(folder, "photos", "空のフォルダ"))
    with open(os.path.join(folder, "report.txt"), "w", encoding="utf-8") as f:
        f.write("報告書\n" * 5000)
    with open(os.path.join(folder, "photos", "日本語 の写真.bin"), "wb") as f:
        f.write(os.urandom(300000))
    if large:
        write_random(os.path.join(folder, "photos", "large.bin"), large)
    for root, _, files in os.walk(folder):
        for name in files:
            os.utime(os.path.join(root, name), (MTIME, MTIME))


def same_tree(a, b, times=True):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.diff_files or cmp.funny_files:
        return False
    for f in cmp.common_files:
        pa, pb = os.path.join(a, f), os.path.join(b, f)
        if not filecmp.cmp(pa, pb, shallow=False):
            return False
        if times and int(os.stat(pa).st_mtime) != int(os.stat(pb).st_mtime):
            return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d), times) for d in cmp.common_dirs)


def listing(folder, program):
    return sorted(n for n in os.listdir(folder) if n != os.path.basename(program))


def came_back(where, reference):
    """report.txt and photos/ restored in `where`, report.txt with its time."""
    return (same_tree(os.path.join(where, "photos"), os.path.join(reference, "photos"))
            and filecmp.cmp(os.path.join(where, "report.txt"), os.path.join(reference, "report.txt"),
                            shallow=False)
            and int(os.stat(os.path.join(where, "report.txt")).st_mtime) == MTIME)


def write_old(path):
    with open(path, "w") as f:
        f.write("old")


def is_old(path):
    with open(path) as f:
        return f.read() == "old"


def restore(s, program, password, name, throttle=None, caption=CAPTION, locale=JAPANESE_LOCALE):
    """Starts the program and types the password into dialog 102; returns
    the process and the time from the start to the dialog. A `throttle`
    slows the program from before the password, so from the job's start."""
    # Windows of an earlier run that Wine has not unmapped yet are not ours.
    earlier = {w.id for w, t in s.viewable() if t == caption}
    s.forget_seen()
    s.units = None
    started = time.monotonic()
    proc = s.start(program, locale)
    # Under Wine the first window of the new program is dialog 102: nothing
    # else comes before the password.
    ask = s.wait_window(lambda t: t == caption, 120.0, exclude=earlier, settle=0.0,
                        kind=None if s.args.wine else ASK, what="dialog 102")
    shown = time.monotonic() - started
    time.sleep(0.7)
    if s.args.wine:
        g = s.geometry(ask)
        s.units = (g.width / DIALOG_UNITS[ASK][0], g.height / DIALOG_UNITS[ASK][1])
    s.shot(name + "_102", ask)
    if throttle:
        throttle.start(proc)
    s.type_password(ask, password)
    return proc, shown


def close_last_box(s, proc, name=None, expected=0, caption=CAPTION):
    """The program's last box (pictured when named), closed with Enter; then
    the program must end with the `expected` status."""
    box = s.wait_window(lambda t: t == caption, kind=BOX, what="the last box")
    if name:
        s.shot(name, box)
    s.close_with(box, "Return")
    s.finish(proc, expected)


def make_program(s, tmp, large=0):
    """A self-extracting file of a file and a folder, moved to a folder of
    its own; returns it, that folder and a copy of the data to compare with."""
    s.temp = os.path.join(tmp, "tmp")
    os.makedirs(s.temp)
    suffix = ".exe" if s.args.wine else ".run"
    data = os.path.join(tmp, "data")
    make_data(data, large)
    reference = os.path.join(tmp, "reference")
    shutil.copytree(data, reference)

    dropped = [os.path.join(data, "report.txt"), os.path.join(data, "photos")]
    if s.args.wine:
        made = subprocess.run([s.args.wine, s.args.make, PASSWORD] + [windows_form(p) for p in dropped],
                              check=False)
    else:
        made = subprocess.run([s.args.make, PASSWORD] + dropped, check=False)
    program = os.path.join(data, "report" + suffix)
    if made.returncode != 0 or not os.path.isfile(program):
        raise Failure("sfx_make made no %s" % program)
    where = os.path.join(tmp, "stick")
    os.makedirs(where)
    shutil.move(program, where)
    program = os.path.join(where, "report" + suffix)
    print("self-extracting file: %d bytes" % os.path.getsize(program))
    if not s.args.wine and not os.access(program, os.X_OK):
        raise Failure("the self-extracting file is not executable")
    return program, where, reference, suffix


def run_cross(s, tmp):
    """A self-extracting file for the other system, made by VALLIX with
    --target and restored where it runs."""
    windows_maker = s.args.cross.lower().endswith(".exe")
    target, suffix = ("linux", ".run") if windows_maker else ("windows", ".exe")
    wine = s.args.wine
    data = os.path.join(tmp, "data")
    make_data(data)
    reference = os.path.join(tmp, "reference")
    shutil.copytree(data, reference)
    program = os.path.join(data, "report" + suffix)
    dropped = [os.path.join(data, "report.txt"), os.path.join(data, "photos")]
    cmd = [s.args.cross, "sfx", "--target", target, "--password-env", "VX_CROSS", "-o", program] + dropped
    if windows_maker:
        cmd = [wine] + cmd[:7] + [windows_form(p) for p in cmd[7:]]
    made = subprocess.run(cmd, env=dict(os.environ, VX_CROSS=PASSWORD), check=False)
    if made.returncode != 0 or not os.path.isfile(program):
        raise Failure("%s made no %s (status %d)" % (s.args.cross, program, made.returncode))
    where = os.path.join(tmp, "stick")
    os.makedirs(where)
    shutil.move(program, where)
    program = os.path.join(where, "report" + suffix)
    print("cross: %s for %s: %d bytes" % (os.path.basename(program), target, os.path.getsize(program)))
    # A file that comes from Windows has no execute bit: the recipient gives
    # it one, as the guide says.
    if windows_maker:
        os.chmod(program, 0o755)
    # Restored where it runs: under Wine, or natively (its GTK dialogs).
    s.args.wine = None if windows_maker else wine
    s.temp = os.path.join(tmp, "tmp")
    os.makedirs(s.temp)
    proc, _ = restore(s, program, PASSWORD, "cross_" + target)
    close_last_box(s, proc, "cross_%s_done" % target)
    if not came_back(where, reference):
        raise Failure("the files did not come back from the %s file" % target)
    print("cross: the %s file made by %s restored byte for byte with its times"
          % (target, os.path.basename(s.args.cross)))


def run_restore(s, tmp):
    """A self-extracting file made elsewhere, restored in a folder of its own."""
    where = os.path.join(tmp, "stick")
    os.makedirs(where)
    program = os.path.join(where, os.path.basename(s.args.restore))
    shutil.copy(s.args.restore, program)
    os.chmod(program, 0o755)
    s.temp = os.path.join(tmp, "tmp")
    os.makedirs(s.temp)
    proc, _ = restore(s, program, PASSWORD, "made_elsewhere")
    close_last_box(s, proc, "made_elsewhere_done")
    os.remove(program)
    if not same_tree(where, s.args.reference):
        raise Failure("%s did not give %s back" % (s.args.restore, s.args.reference))
    print("restore: %s gave its files back byte for byte with their times"
          % os.path.basename(s.args.restore))


def run_english(s, tmp):
    # Slowed, with a large entry after the question: the progress window,
    # of the same caption, comes and goes around dialog 103 and the last box,
    # as on a loaded machine, and each wait must still get its own window.
    program, where, reference, _ = make_program(s, tmp, large=32 << 20)
    caption = ENGLISH["kDecryptorCaption"]
    write_old(os.path.join(where, "report.txt"))
    s.kinds_met.clear()
    with Throttle() as throttle:
        proc, _ = restore(s, program, PASSWORD, "english", throttle, caption=caption, locale=ENGLISH_LOCALE)
        question = s.wait_window(lambda t: t == caption, kind=QUESTION, what="dialog 103")
        s.shot("english_103", question)
        s.close_with(question, "Escape")
        close_last_box(s, proc, "english_partly", caption=caption)
    if PROGRESS not in s.kinds_met:
        raise Failure("the progress window never came up: the run did not meet the windows it is for")
    if not is_old(os.path.join(where, "report.txt")):
        raise Failure("Escape replaced the existing file")
    if not same_tree(os.path.join(where, "photos"), os.path.join(reference, "photos")):
        raise Failure("the other entries were not restored after Escape")
    print("english: dialogs 102 and 103 and the last box in English, the rest restored")


def run(s, tmp):
    program, where, reference, suffix = make_program(s, tmp)

    # 1. Restore beside the program.
    proc, shown = restore(s, program, PASSWORD, "restore")
    print("start to dialog 102: %.2f s" % shown)
    close_last_box(s, proc, "done")
    if not same_tree(where, reference) and not (listing(where, program) == ["photos", "report.txt"]
                                                and came_back(where, reference)):
        raise Failure("restored files differ from the originals (or their times)")
    print("1: restored byte for byte with modification times")

    # 2. Wrong password: a message and nothing written.
    shutil.rmtree(os.path.join(where, "photos"))
    os.remove(os.path.join(where, "report.txt"))
    proc, _ = restore(s, program, "wrong " + PASSWORD, "wrong")
    close_last_box(s, proc, "failed", expected=1)
    if listing(where, program):
        raise Failure("a wrong password wrote %r" % listing(where, program))
    print("2: wrong password, nothing written")

    # 3a. An existing file: dialog 103, Escape skips it.
    write_old(os.path.join(where, "report.txt"))
    proc, _ = restore(s, program, PASSWORD, "existing")
    question = s.wait_window(lambda t: t == CAPTION, kind=QUESTION, what="dialog 103")
    s.shot("overwrite_103", question)
    s.close_with(question, "Escape")
    close_last_box(s, proc, "partly")
    if not is_old(os.path.join(where, "report.txt")):
        raise Failure("Escape replaced the existing file")
    if not same_tree(os.path.join(where, "photos"), os.path.join(reference, "photos")):
        raise Failure("the other entries were not restored after Escape")
    print("3a: dialog 103, Escape kept the existing file, the rest restored")

    # 3b. Replace with the box ticked: no further question although the
    # folder and its files exist now.
    proc, _ = restore(s, program, PASSWORD, "replace")
    question = s.wait_window(lambda t: t == CAPTION, kind=QUESTION, what="dialog 103")
    # Focus starts on "置換"; Tab order: 置換, キャンセル, 別名保存, the box.
    s.keys(question, "Tab", "Tab", "Tab", "space")
    time.sleep(0.5)
    s.shot("overwrite_103_ticked", question)
    s.keys(question, "shift+Tab", "shift+Tab", "shift+Tab", "space")
    s.gone(question)
    close_last_box(s, proc, "replaced")
    if not filecmp.cmp(os.path.join(where, "report.txt"), os.path.join(reference, "report.txt"),
                       shallow=False):
        raise Failure("置換 did not replace the existing file")
    print("3b: 置換 with the box ticked replaced everything without another question")

    # 3c. "別名保存": the save dialog; a name without a dot gets the
    # entry's extension.
    shutil.rmtree(os.path.join(where, "photos"))
    write_old(os.path.join(where, "report.txt"))
    proc, _ = restore(s, program, PASSWORD, "saveas")
    question = s.wait_window(lambda t: t == CAPTION, kind=QUESTION, what="dialog 103")
    s.keys(question, "Tab", "Tab", "space")
    save = s.wait_window(lambda t: t == TEXTS["kSaveFileTitle"], 60.0, settle=1.5)
    s.shot("save_dialog", save)
    s.keys(save, "ctrl+a", "BackSpace")
    s.keys(save, text="report2")
    time.sleep(1.0)  # the name completion takes an Enter that comes at once
    s.keys(save, "Return")
    close_last_box(s, proc, "saved")
    if not is_old(os.path.join(where, "report.txt")):
        raise Failure("save-as touched the existing file")
    if not filecmp.cmp(os.path.join(where, "report2.txt"), os.path.join(reference, "report.txt"),
                       shallow=False):
        raise Failure("save-as did not write report2.txt")
    print("3c: 別名保存 wrote report2.txt beside the kept original")

    # 3d. Escape with the box ticked: "キャンセル" for everything, so the
    # folder that does not exist is not restored either, and no message.
    shutil.rmtree(os.path.join(where, "photos"))
    proc, _ = restore(s, program, PASSWORD, "escape_ticked")
    question = s.wait_window(lambda t: t == CAPTION, kind=QUESTION, what="dialog 103")
    s.keys(question, "Tab", "Tab", "Tab", "space")
    time.sleep(0.5)
    s.shot("overwrite_103_escape_ticked", question)
    s.close_with(question, "Escape")
    s.finish(proc)  # a message box would keep it running
    if not is_old(os.path.join(where, "report.txt")):
        raise Failure("Escape with the box ticked replaced the existing file")
    if os.path.exists(os.path.join(where, "photos")):
        raise Failure("Escape with the box ticked still restored photos/")
    print("3d: Escape with the box ticked skipped everything without a message")

    save_as_without_extension(s, tmp, suffix)

    cancel_long_restore(s, tmp, suffix)

    if s.args.desktop:
        drop_on_desktop(s, tmp, reference, suffix)


def save_as_without_extension(s, tmp, suffix):
    """3e. "別名保存" for an entry whose name has no dot: the typed name is
    kept as it is, no extension added."""
    data = os.path.join(tmp, "plain")
    os.makedirs(data)
    with open(os.path.join(data, "notes"), "w") as f:
        f.write("no extension\n" * 100)
    make = [s.args.make, PASSWORD, os.path.join(data, "notes")]
    if s.args.wine:
        make = [s.args.wine, s.args.make, PASSWORD, windows_form(make[2])]
    program = os.path.join(data, "notes" + suffix)
    if subprocess.run(make, check=False).returncode != 0 or not os.path.isfile(program):
        raise Failure("sfx_make made no %s" % program)
    where = os.path.join(tmp, "plain_stick")
    os.makedirs(where)
    shutil.move(program, where)
    program = os.path.join(where, os.path.basename(program))
    write_old(os.path.join(where, "notes"))
    proc, _ = restore(s, program, PASSWORD, "plain")
    question = s.wait_window(lambda t: t == CAPTION, kind=QUESTION, what="dialog 103")
    s.keys(question, "Tab", "Tab", "space")  # one entry: the box is disabled
    save = s.wait_window(lambda t: t == "ファイルを保存", 60.0, settle=1.5)
    s.keys(save, "ctrl+a", "BackSpace")
    s.keys(save, text="notes2")
    time.sleep(1.0)
    s.keys(save, "Return")
    close_last_box(s, proc, "plain_saved")
    if listing(where, program) != ["notes", "notes2"]:
        raise Failure("save-as of a name without a dot gave %r" % listing(where, program))
    if not filecmp.cmp(os.path.join(where, "notes2"), os.path.join(data, "notes"), shallow=False):
        raise Failure("notes2 does not hold the entry's bytes")
    print("3e: 別名保存 of a name without a dot wrote notes2, no extension added")


# The long restore's files, in archive order: long enough that the progress
# window is up for a few seconds, short enough to keep the check quick.
LONG_FILES = [("first.bin", 16 << 20), ("second.bin", 96 << 20), ("third.bin", 8 << 20)]


def write_random(path, size):
    with open(path, "wb") as f:
        for _ in range(size >> 20):
            f.write(os.urandom(1 << 20))


def temp_files(s):
    """The program's temporary files ("vx..."): natively in the folder its
    TMPDIR names, under Wine in the prefix's temporary folders."""
    if not s.args.wine:
        return set(os.listdir(s.temp))
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    found = set()
    for folder in glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local", "Temp")) + \
            glob.glob(os.path.join(prefix, "drive_c", "users", "*", "Temp")) + \
            glob.glob(os.path.join(prefix, "drive_c", "windows", "temp")):
        found |= {os.path.join(folder, n) for n in os.listdir(folder) if n.lower().startswith("vx")}
    return found


def click_cancel(s, window):
    """Clicks "キャンセル" of dialog 104 (173, 55, 50, 14 of 230 x 76 dialog units)
    until the window closes."""
    g = s.geometry(window)
    s.click_until_gone(window, g.width * 198 // 230, g.height * 62 // 76, wait=5.0)


def cancel_long_restore(s, tmp, suffix):
    data = os.path.join(tmp, "long")
    os.makedirs(data)
    items = [os.path.join(data, name) for name, _ in LONG_FILES]
    for path, (_, size) in zip(items, LONG_FILES):
        write_random(path, size)
    make = [s.args.make, PASSWORD] + items
    if s.args.wine:
        make = [s.args.wine, s.args.make, PASSWORD] + [windows_form(p) for p in items]
    program = os.path.join(data, "first" + suffix)
    if subprocess.run(make, check=False).returncode != 0 or not os.path.isfile(program):
        raise Failure("sfx_make made no %s" % program)
    where = os.path.join(tmp, "long_stick")
    os.makedirs(where)
    shutil.move(program, where)
    program = os.path.join(where, os.path.basename(program))
    print("long self-extracting file: %d bytes" % os.path.getsize(program))
    temp_before = temp_files(s)

    # First run: キャンセル once the first file is in place. Slowed down, or
    # every core would restore the lot before a click could land.
    with Throttle() as throttle:
        proc, _ = restore(s, program, PASSWORD, "long", throttle)
        window = s.wait_window(lambda t: t == CAPTION, 60.0, settle=0.3, kind=PROGRESS, what="dialog 104")
        s.shot("progress_104", window)
        first = os.path.join(where, "first.bin")
        end = time.monotonic() + 300
        while not (os.path.isfile(first) and os.path.getsize(first) == LONG_FILES[0][1]):
            if time.monotonic() > end or proc.poll() is not None:
                raise Failure("the first file did not come back while the window was up")
            time.sleep(0.05)
        s.shot("progress_104_second", window)
        click_cancel(s, window)
    close_last_box(s, proc, "cancelled")
    if listing(where, program) != ["first.bin"]:
        raise Failure("after キャンセル the folder holds %r, not only first.bin" % listing(where, program))
    if not filecmp.cmp(first, items[0], shallow=False):
        raise Failure("first.bin differs after キャンセル")
    if temp_files(s) != temp_before:
        raise Failure("temporary files left after キャンセル: %r" % (temp_files(s) - temp_before))
    print("4: キャンセル in the progress window kept first.bin, left out second.bin and third.bin")

    # Escape cancels as well, pressed as soon as the window is up: the files
    # done by then stay whole, the one in progress and those after it are
    # left out.
    os.remove(first)
    with Throttle() as throttle:
        proc, _ = restore(s, program, PASSWORD, "long_escape", throttle)
        window = s.wait_window(lambda t: t == CAPTION, 60.0, settle=0.3, kind=PROGRESS, what="dialog 104")
        s.keys(window, "Escape")
        s.gone(window, 60.0)
    close_last_box(s, proc, "escape_cancelled")
    left = listing(where, program)
    names = [name for name, _ in LONG_FILES]
    if len(left) >= len(names) or left != names[:len(left)]:
        raise Failure("after Escape the folder holds %r" % left)
    for name in left:
        if not filecmp.cmp(os.path.join(where, name), os.path.join(data, name), shallow=False):
            raise Failure("%s differs after Escape" % name)
    if temp_files(s) != temp_before:
        raise Failure("temporary files left after Escape: %r" % (temp_files(s) - temp_before))
    print("4: Escape in the progress window cancelled, %r left" % left)

    # Then to the end, with second.bin there already: dialog 103 comes up
    # over the progress window while the job waits, and "置換" (where the
    # focus starts; space presses it in both toolkits) lets it go on.
    # Slowed until the question, or a fast machine would reach second.bin
    # before the job had worked long enough to show its window.
    for name in left:
        os.remove(os.path.join(where, name))
    write_old(os.path.join(where, "second.bin"))
    with Throttle() as throttle:
        proc, _ = restore(s, program, PASSWORD, "long_again", throttle)
        window = s.wait_window(lambda t: t == CAPTION, 60.0, settle=0.3, kind=PROGRESS, what="dialog 104")
        question = s.wait_window(lambda t: t == CAPTION, 300.0, kind=QUESTION, what="dialog 103")
    s.shot("progress_104_and_103", s.disp.screen().root)
    if not os.path.isfile(first) or not is_old(os.path.join(where, "second.bin")):
        raise Failure("dialog 103 came before first.bin was restored, or after second.bin was replaced")
    s.close_with(question, "space")
    s.gone(window, 300.0)
    close_last_box(s, proc, "long_done")
    if listing(where, program) != sorted(name for name, _ in LONG_FILES):
        raise Failure("the second run restored %r" % listing(where, program))
    for path in items:
        if not filecmp.cmp(os.path.join(where, os.path.basename(path)), path, shallow=False):
            raise Failure("%s differs after the whole run" % os.path.basename(path))
    if temp_files(s) != temp_before:
        raise Failure("temporary files left after the whole run")
    print("4: run again, dialog 103 over the progress window, 置換, and all three files came back")
    shutil.rmtree(data)
    shutil.rmtree(where)


def check_resources(s, program):
    """The output's resources: the stub's own (on Windows: icon group 101,
    dialogs 102 to 104 in 1041 and 1033, the version, the manifest) and the "DATA"
    chunks, all in 1041."""
    cmd = [s.args.rc, "list", program]
    if s.args.wine:
        cmd = [s.args.wine, s.args.rc, "list", windows_form(program)]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    print("resources of %s:\n%s" % (os.path.basename(program), out.rstrip()))
    entries = [line.split() for line in out.splitlines() if line.strip()]
    chunks = [e for e in entries if e[0] == '"DATA"']
    if not chunks or any(e[2] != "1041" for e in chunks) or chunks[0][1] != '"0"':
        raise Failure("no \"DATA\" chunks in language 1041")
    if s.args.wine:
        have = {(e[0], e[1], e[2]) for e in entries}
        for need in [("14", "101", "1041"), ("5", "102", "1041"), ("5", "103", "1041"), ("5", "104", "1041"),
                     ("5", "102", "1033"), ("5", "103", "1033"), ("5", "104", "1033"),
                     ("16", "1", "0"), ("24", "1", "0")]:
            if need not in have:
                raise Failure("the stub's resource %r is missing" % (need,))


def drop_on_desktop(s, tmp, reference, suffix):
    data = os.path.join(tmp, "dropped")
    shutil.copytree(reference, data)
    cmd = ([s.args.wine] if s.args.wine else []) + [s.args.desktop]
    s.forget_seen()
    app = subprocess.Popen(cmd, cwd=tmp, env=dict(os.environ, LC_ALL=JAPANESE_LOCALE))
    try:
        main = s.wait_window(lambda t: t == TEXTS["kDesktopTitle"], 120.0)
        geom = main.get_geometry()
        # "自己解凍形式で出力" is the left half of the bottom row.
        s.click(main, geom.width // 4, geom.height - 8, check=True)
        time.sleep(0.5)
        s.shot("desktop_toggle", main)
        dropper = s.drop(main, [os.path.join(data, "report.txt"), os.path.join(data, "photos")])
        ask = s.wait_window(lambda t: t == TEXTS["kPasswordCaption"])
        s.keys(ask, "Return", text=PASSWORD)
        s.gone(ask)
        confirm = s.wait_window(lambda t: t == TEXTS["kPasswordCaption"])
        s.keys(confirm, "Return", text=PASSWORD)
        box = s.wait_window(lambda t: t == TEXTS["kResultCaption"])
        s.shot("desktop_done", box)
        s.close_with(box, "Return")
        if dropper.wait(timeout=60) != 0:
            raise Failure("the drop was not taken")
    finally:
        stop(app)
    program = os.path.join(data, "report" + suffix)
    if not os.path.isfile(program):
        raise Failure("the drop made no %s" % program)
    print("5: the drop made %s (%d bytes)" % (os.path.basename(program), os.path.getsize(program)))
    if s.args.rc:
        check_resources(s, program)
    where = os.path.join(tmp, "elsewhere")
    os.makedirs(where)
    shutil.move(program, where)
    program = os.path.join(where, os.path.basename(program))
    proc, _ = restore(s, program, PASSWORD, "desktop_restore")
    close_last_box(s, proc)
    if not came_back(where, reference):
        raise Failure("the dropped files did not come back")
    print("5: its output restored the dropped files with their times")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--make")
    ap.add_argument("--cross")
    ap.add_argument("--restore")
    ap.add_argument("--reference")
    ap.add_argument("--desktop")
    ap.add_argument("--rc")
    ap.add_argument("--wine")
    ap.add_argument("--artifacts", default=os.environ.get("VALLIX_ARTIFACTS", "artifacts"))
    ap.add_argument("--english", action="store_true")
    args = ap.parse_args()
    if not args.make and not args.cross and not (args.restore and args.reference):
        ap.error("--make, --cross or --restore with --reference is needed")
    if args.make:
        args.make = os.path.abspath(args.make)
    if args.cross:
        args.cross = os.path.abspath(args.cross)
    if args.wine and os.path.exists(args.wine):
        args.wine = os.path.abspath(args.wine)
    if args.desktop:
        args.desktop = os.path.abspath(args.desktop)
    if args.rc:
        args.rc = os.path.abspath(args.rc)
    if not os.environ.get("DISPLAY"):
        print("gui_sfx_check: needs a display (run under scripts/with-xvfb.sh)", file=sys.stderr)
        return 1
    os.environ.setdefault("GSETTINGS_BACKEND", "memory")  # no dconf service under Xvfb
    s = SfxSession(args)
    with tempfile.TemporaryDirectory(prefix="vallix-sfx-gui-") as tmp:
        try:
            if args.restore:
                run_restore(s, tmp)
            elif args.cross:
                run_cross(s, tmp)
            else:
                (run_english if args.english else run)(s, tmp)
        except (Failure, subprocess.TimeoutExpired) as e:
            print("gui_sfx_check: %s" % e, file=sys.stderr)
            s.shot("failure", s.disp.screen().root)
            return 1
        finally:
            for proc in s.procs:
                stop(proc)
    print("gui_sfx_check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
