#!/usr/bin/python3
"""The real vallix_desktop window under X: size and title, then three real
drops (XDND, as a file manager makes them) with the password typed into the
real dialogs:

  1. a file and a folder -> new password, confirmation, "暗号化が完了しました。";
     the archive is read back with archive_probe and compared;
  2. the same drop again, over the version label -> the remembered password accepted with Enter, the
     overwrite question for the existing archive, Escape -> no message and
     the archive untouched;
  3. the archive itself, dropped on a toggle button, originals moved away -> "復号化が完了しました。",
     restored files compared;
  4. a folder of a few hundred MB: the progress window ("VALLIX", after the
     password question) comes up, its キャンセル button is clicked -> no
     message, no archive and no temporary file;
  5. the same folder again, run to its end -> "暗号化が完了しました。", the
     archive read back and compared.

Its texts are read in Japanese: the program is started under a Japanese
locale. With --english it runs once under an English one instead: the main
window and the password question pictured, a confirmation that differs ->
the box "Passwords differ" (the English of "パスワード不一致"), no archive.

With --keyboard no mouse (under Wine, a click on each new window's caption
to activate it, as a window manager would) and no drop: keys alone press and
release the self-extracting toggle (pictured both ways), then Enter on the
drop area and the file picker encrypt a file, Ctrl+Shift+O and the folder
picker a folder, and Ctrl+O restores the first archive.

With --command-line the same files go in as the program's arguments
instead, which must act as the same drops: `vallix_desktop report.txt photos`
(relative, from their folder) encrypts them into report.vxar, and
`vallix_desktop /abs/report.vxar` in a new run restores it beside itself.

    gui_desktop_check.py --app EXE --probe EXE [--wine WRAPPER] [--artifacts DIR]
                         [--command-line | --english | --keyboard]

Screenshots (desktop_*[_wine].png in DIR): main window, password question,
confirmation, remembered-password question, overwrite question, result box,
progress window; desktop_english_*: the English run's windows.
"""

import argparse
import filecmp
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from xsession import ENGLISH, ENGLISH_LOCALE, JAPANESE_LOCALE, TEXTS, Clipboard, Failure, Session, Throttle, stop, windows_form  # noqa: E402
from Xlib import X  # noqa: E402
from Xlib.protocol import event  # noqa: E402

PASSWORD = "Vx-pass 42 and long enough"  # as the rule advises: no weak-password box


class DesktopSession(Session):
    shot_prefix = "desktop_"
    after_gone = 0.5  # the owner is enabled again right after
    mouse = True  # False: keys alone, the focus set by the window manager's way only

    def activate(self, w):
        if not self.mouse:
            return
        # A click on the window's top edge (the caption where Wine draws it)
        # makes it the active window, as a user's would; focus alone is not
        # enough for Wine when another program of the same prefix is up.
        # No --sync: xdotool then waits 15 s for a move to where the pointer
        # already is (the confirmation opens where the question was); the
        # server takes the click after the move anyway.
        geom = w.get_geometry()
        origin = self.disp.screen().root.translate_coords(w, 0, 0)
        subprocess.run(["xdotool", "mousemove", str(origin.x + geom.width // 2),
                        str(origin.y + 8), "click", "1"], check=False)
        self.park_pointer()

    def no_window(self, match, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            found = [t for _, t in self.viewable() if match(t)]
            if found:
                raise Failure("unexpected window %r" % found)
            time.sleep(0.2)

    def probe(self, archive, folder):
        cmd = [self.args.probe, archive, PASSWORD, folder]
        if self.args.wine:
            cmd = [self.args.wine, self.args.probe, windows_form(archive), PASSWORD, windows_form(folder)]
        return subprocess.run(cmd, check=False).returncode

    def close(self, w):
        wm_protocols = self.disp.intern_atom("WM_PROTOCOLS")
        wm_delete = self.disp.intern_atom("WM_DELETE_WINDOW")
        ev = event.ClientMessage(window=w, client_type=wm_protocols,
                                 data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(ev, event_mask=0)
        self.disp.flush()


def is_password(t):
    return t == TEXTS["kPasswordCaption"]


def is_result(t):
    return t == TEXTS["kResultCaption"]


def close_result(s, name, dropper, which):
    """Pictures the result box, closes it with Enter and sees that the drop
    helper's drop was taken (no helper: the paths came as arguments)."""
    box = s.wait_window(is_result)
    s.shot(name, box)
    s.keys(box, "Return")
    s.gone(box)
    if dropper is not None and dropper.wait(timeout=60) != 0:
        raise Failure("the %s drop was not taken" % which)


def enter_new_password(s, shot):
    """The first password of a run: asked, then confirmed."""
    ask = s.wait_window(is_password)
    s.shot(shot, ask)
    s.keys(ask, "Return", text=PASSWORD)
    s.gone(ask)
    confirm = s.wait_window(is_password)
    s.keys(confirm, "Return", text=PASSWORD)


def enter_restore_password(s, shot):
    """A restore's password with none remembered: asked once."""
    ask = s.wait_window(is_password)
    s.shot(shot, ask)
    s.keys(ask, "Return", text=PASSWORD)


def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.diff_files or cmp.funny_files:
        return False
    for f in cmp.common_files:
        if not filecmp.cmp(os.path.join(a, f), os.path.join(b, f), shallow=False):
            return False
    return all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in cmp.common_dirs)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def start(s, paths, cwd, locale=JAPANESE_LOCALE):
    """Starts the program with `paths` as its arguments, in `locale`'s language."""
    cmd = [s.args.app, *paths]
    if s.args.wine:
        cmd = [s.args.wine, s.args.app, *paths]
        # Without a window manager Wine leaves the frame to one and maps only
        # the client area; drawing the frame itself makes the X window the
        # whole 260x200 window, as Windows shows it. Only for this program.
        key = "HKCU\\Software\\Wine\\AppDefaults\\" + os.path.basename(s.args.app) + "\\X11 Driver"
        subprocess.run([s.args.wine, "reg", "add", key, "/v", "Decorated", "/t", "REG_SZ", "/d", "N", "/f"],
                       check=True, stdout=subprocess.DEVNULL)
    s.forget_seen()
    return subprocess.Popen(cmd, cwd=cwd, env=dict(os.environ, LC_ALL=locale))


def make_data(tmp):
    """The dropped items (a file and a folder with an empty folder and a
    non-ASCII name) and a copy to compare with."""
    data = os.path.join(tmp, "data")
    os.makedirs(os.path.join(data, "photos", "empty"))
    with open(os.path.join(data, "report.txt"), "w", encoding="utf-8") as f:
        f.write("報告書\n" * 1000)
    with open(os.path.join(data, "photos", "日本語 の写真.bin"), "wb") as f:
        f.write(os.urandom(100000))
    reference = os.path.join(tmp, "reference")
    shutil.copytree(data, reference)
    return data, reference


def check_archive(s, tmp, archive, reference):
    if not os.path.isfile(archive):
        raise Failure("no archive at %s" % archive)
    out = os.path.join(tmp, "probe")
    if s.probe(archive, out) != 0:
        raise Failure("the reader did not restore the archive")
    if not (same_tree(os.path.join(out, "photos"), os.path.join(reference, "photos"))
            and filecmp.cmp(os.path.join(out, "report.txt"), os.path.join(reference, "report.txt"),
                            shallow=False)):
        raise Failure("restored files differ from the dropped ones")


BIG_FILE_BYTES = 64 * 1024 * 1024


def make_big_data(s, tmp):
    """A folder of a few files of random bytes, big enough for the progress
    window to stay up for some seconds, and the digest of each file."""
    big = os.path.join(tmp, "big")
    os.makedirs(big)
    digests = {}
    for i in range(4):
        name = "part%d.bin" % i
        with open(os.path.join(big, name), "wb") as f:
            for _ in range(BIG_FILE_BYTES // (1 << 20)):
                f.write(os.urandom(1 << 20))
        digests[name] = digest(os.path.join(big, name))
    return big, digests


def progress_window(s, exclude, may_go=False):
    """The progress window: titled like the password question, which has
    gone by then."""
    return s.wait_window(lambda t: t == TEXTS["kPasswordCaption"], exclude=exclude, settle=0.5,
                         what="the progress window", may_go=may_go)


def cancel_button(w):
    """Where its キャンセル button is: the last control, at the bottom right."""
    geom = w.get_geometry()
    return geom.width - 55, geom.height - 25


def cancel_then_complete(s, tmp, app, main):
    big, digests = make_big_data(s, tmp)
    archive = os.path.join(tmp, "big.vxar")
    before = sorted(os.listdir(tmp))

    # 4. Cancelled from its progress window. Slowed down from the password
    # on, or every core would finish the job before a click could land.
    dropper = s.drop(main, [big])
    ask = s.wait_window(is_password)
    with Throttle() as throttle:
        throttle.start(app)
        s.keys(ask, "Return")  # the remembered password
        s.gone(ask, timeout=60)
        window = progress_window(s, {ask.id})
        geom = window.get_geometry()
        print("progress window: %r %dx%d" % (s.title(window), geom.width, geom.height))
        s.shot("progress", window)
        x, y = cancel_button(window)
        s.click_until_gone(window, x, y, wait=10.0)
    s.no_window(lambda t: is_result(t) or is_password(t), 3.0)
    if dropper.wait(timeout=60) != 0:
        raise Failure("the cancelled drop was not taken")
    if sorted(os.listdir(tmp)) != before:
        raise Failure("a cancelled encrypt left %r" % sorted(set(os.listdir(tmp)) - set(before)))
    print("drop 4: progress window shown, cancelled, nothing left")

    # 5. The same drop run to its end; a drop meanwhile starts nothing.
    dropper = s.drop(main, [big])
    ask = s.wait_window(is_password)
    s.keys(ask, "Return")
    s.gone(ask)
    window = progress_window(s, {ask.id}, may_go=True)  # unslowed, the job may end first
    s.shot("progress_over_main", s.disp.screen().root)
    time.sleep(0.5)  # a few refreshes: the figures move on
    s.shot("progress_later", window, may_go=True)
    # GTK refuses it while the first drop's handler runs (exit 4); taken, the
    # window ignores it. Either way no second job.
    second = s.drop(main, [os.path.join(tmp, "reference", "report.txt")], at=(60, 60))
    if second.wait(timeout=60) not in (0, 4):
        raise Failure("the drop during the job failed")
    time.sleep(1.0)
    if [t for w, t in s.viewable() if is_password(t) and w.id != window.id]:
        raise Failure("a drop during the job asked for a password")
    box = s.wait_window(is_result, timeout=600)
    s.keys(box, "Return")
    s.gone(box)
    if dropper.wait(timeout=60) != 0:
        raise Failure("the last drop was not taken")
    out = os.path.join(tmp, "big_probe")
    if s.probe(archive, out) != 0:
        raise Failure("the reader did not restore the big archive")
    restored = {n: digest(os.path.join(out, "big", n)) for n in os.listdir(os.path.join(out, "big"))}
    if restored != digests:
        raise Failure("the big archive restored other files")
    print("drop 5: run to its end, archive read back")


def finish(s, app, main):
    s.close(main)
    code = app.wait(timeout=60)
    if code != 0:
        raise Failure("vallix_desktop exited with %d" % code)


def run(s, tmp):
    data, reference = make_data(tmp)
    dropped = [os.path.join(data, "report.txt"), os.path.join(data, "photos")]
    archive = os.path.join(data, "report.vxar")

    app = start(s, [], tmp)
    try:
        main = s.wait_window(lambda t: t == TEXTS["kDesktopTitle"], 120.0)
        geom = main.get_geometry()
        print("main window: %r %dx%d" % (s.title(main), geom.width, geom.height))
        if (geom.width, geom.height) != (260, 200):
            raise Failure("main window is %dx%d, not 260x200" % (geom.width, geom.height))
        icon = main.get_full_property(s.disp.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
        sizes = []
        while icon is not None and len(icon.value) >= 2:
            w, h = int(icon.value[0]), int(icon.value[1])
            sizes.append((w, h))
            icon.value = icon.value[2 + w * h:]
        print("window icons: %r" % sizes)
        if (32, 32) not in sizes:
            raise Failure("the window carries no 32x32 icon (%r)" % sizes)
        s.shot("main", main)

        # 1. Encrypt a file and a folder. The file manager hears that the
        # drop was taken before the questions and the job.
        dropper = s.drop(main, dropped)
        ask = s.wait_window(is_password)
        if dropper.wait(timeout=30) != 0:
            raise Failure("the first drop was not taken")
        s.shot("password", ask)
        s.keys(ask, "Return", text=PASSWORD)
        s.gone(ask)
        confirm = s.wait_window(is_password)
        s.shot("password_confirm", confirm)
        s.keys(confirm, "Return", text=PASSWORD)
        close_result(s, "encrypted", dropper, "first")
        check_archive(s, tmp, archive, reference)
        print("drop 1: archive written and read back")

        # 2. Same drop, over the version label this time: Enter reuses the
        # password; Escape at the overwrite question.
        before = digest(archive)
        dropper = s.drop(main, dropped, at=(225, 150))
        ask = s.wait_window(is_password)
        s.shot("password_again", ask)
        s.keys(ask, "Return")
        question = s.wait_window(lambda t: t == TEXTS["kDesktopTitle"], exclude={main.id})
        s.shot("overwrite", question)
        s.keys(question, "Escape")
        s.gone(question)
        s.no_window(lambda t: is_result(t) or is_password(t), 3.0)
        if dropper.wait(timeout=60) != 0:
            raise Failure("the second drop was not taken")
        if digest(archive) != before:
            raise Failure("the archive changed although the question was escaped")
        print("drop 2: remembered password, overwrite question escaped, archive kept")

        # 3. Decrypt beside the archive.
        os.remove(dropped[0])
        shutil.rmtree(dropped[1])
        dropper = s.drop(main, [archive], at=(195, 188))  # over a toggle button
        ask = s.wait_window(is_password)
        s.keys(ask, "Return")
        close_result(s, "decrypted", dropper, "third")
        os.remove(archive)
        if not same_tree(data, reference):
            raise Failure("decrypted files differ from the originals")
        print("drop 3: restored beside the archive")

        cancel_then_complete(s, tmp, app, main)
        finish(s, app, main)
    except (Failure, subprocess.TimeoutExpired):
        s.shot("failure", s.disp.screen().root)
        raise
    finally:
        stop(app)


def run_english(s, tmp):
    data, _ = make_data(tmp)
    app = start(s, [], tmp, ENGLISH_LOCALE)
    try:
        main = s.wait_window(lambda t: t == ENGLISH["kDesktopTitle"], 120.0)
        s.shot("english_main", main)
        dropper = s.drop(main, [os.path.join(data, "report.txt")])
        ask = s.wait_window(lambda t: t == ENGLISH["kPasswordCaption"])
        s.shot("english_password", ask)
        s.keys(ask, "Return", text=PASSWORD)
        s.gone(ask)
        confirm = s.wait_window(lambda t: t == ENGLISH["kPasswordCaption"])
        s.keys(confirm, "Return", text=PASSWORD + "x")
        box = s.wait_window(lambda t: t == ENGLISH["kPasswordMismatchCaption"])
        s.shot("english_mismatch", box)
        s.keys(box, "Return")
        s.gone(box)
        if dropper.wait(timeout=60) != 0:
            raise Failure("the drop was not taken")
        if os.path.exists(os.path.join(data, "report.vxar")):
            raise Failure("an archive was written although the passwords differed")
        print("english: main window, password question and mismatch box in English")
        finish(s, app, main)
    except (Failure, subprocess.TimeoutExpired):
        s.shot("english_failure", s.disp.screen().root)
        raise
    finally:
        stop(app)


def pick(s, window, keys, title, path, shot, folder=False):
    """Opens a picker with `keys` on `window` and chooses `path` by typing it."""
    s.keys(window, keys)
    chooser = s.wait_window(lambda t: t == TEXTS[title])
    s.shot(shot, chooser)
    if s.args.wine:
        s.keys(chooser, "Return", text=windows_form(path))  # the name field has the focus
    else:
        # GTK's location field takes the path pasted whole (typed, its
        # completion races the keys); a folder's name it completes with "/".
        with Clipboard(path):
            s.keys(chooser, "ctrl+l", "ctrl+a", "ctrl+v")
            time.sleep(0.5)
        if folder:
            s.keys(chooser, "Delete")
            time.sleep(0.5)
        s.keys(chooser, "Return")
    s.gone(chooser)


def run_keyboard(s, tmp):
    # Wine without a window manager activates a window only on a click: its
    # caption is clicked there (nowhere near a control), and keys do the rest.
    s.mouse = bool(s.args.wine)
    data, reference = make_data(tmp)
    report, photos = os.path.join(data, "report.txt"), os.path.join(data, "photos")
    app = start(s, [], tmp)
    try:
        main = s.wait_window(lambda t: t == TEXTS["kDesktopTitle"], 120.0)
        s.shot("keyboard_main", main)
        first_pick = "ctrl+o"
        if not s.args.wine:
            # The drop area has the focus; Tab reaches the toggle, Space
            # presses it. (Wine without a window manager gives a window's
            # controls no keyboard focus that Tab could move.)
            s.keys(main, "Tab", "space")
            time.sleep(0.5)
            s.shot("toggle_pressed", main)
            s.keys(main, "space", "shift+Tab")
            time.sleep(0.5)
            s.shot("toggle_released", main)
            first_pick = "Return"

        pick(s, main, first_pick, "kPickFilesTitle", report, "picker_files")
        enter_new_password(s, "keyboard_password")
        close_result(s, "keyboard_encrypted", None, "file")
        archive = os.path.join(data, "report.vxar")
        out = os.path.join(tmp, "probe_file")
        if s.probe(archive, out) != 0 or not filecmp.cmp(os.path.join(out, "report.txt"), report,
                                                          shallow=False):
            raise Failure("the picked file's archive does not restore it")
        print("keyboard 1: %s, the file picker, a file encrypted" % first_pick)

        # Wine's folder picker is a tree without a field to type a path in.
        if not s.args.wine:
            pick(s, main, "ctrl+shift+o", "kPickFolderTitle", photos, "picker_folder", folder=True)
            ask = s.wait_window(is_password)
            s.keys(ask, "Return")  # the remembered password
            close_result(s, "keyboard_folder", None, "folder")
            out = os.path.join(tmp, "probe_folder")
            if s.probe(os.path.join(data, "photos.vxar"), out) != 0 or not same_tree(
                    os.path.join(out, "photos"), os.path.join(reference, "photos")):
                raise Failure("the picked folder's archive does not restore it")
            print("keyboard 2: Ctrl+Shift+O, the folder picker, a folder encrypted")

        os.remove(report)
        pick(s, main, "ctrl+o", "kPickFilesTitle", archive, "picker_archive")
        ask = s.wait_window(is_password)
        s.keys(ask, "Return")
        close_result(s, "keyboard_decrypted", None, "archive")
        if not filecmp.cmp(report, os.path.join(reference, "report.txt"), shallow=False):
            raise Failure("the picked archive restored another file")
        print("keyboard 3: Ctrl+O, the archive picked and restored beside itself")
        finish(s, app, main)
    except (Failure, subprocess.TimeoutExpired):
        s.shot("keyboard_failure", s.disp.screen().root)
        raise
    finally:
        stop(app)


def run_command_line(s, tmp):
    data, reference = make_data(tmp)
    archive = os.path.join(data, "report.vxar")

    # 1. Relative paths from their folder, as a shell gives them.
    app = start(s, ["report.txt", "photos/"], data)
    try:
        main = s.wait_window(lambda t: t == "VALLIX DT", 120.0)
        enter_new_password(s, "args_password")
        close_result(s, "args_encrypted", None, "first")
        check_archive(s, tmp, archive, reference)
        print("arguments 1: archive written and read back")
        finish(s, app, main)

        # 2. The archive by its full path in a new run: restored beside it.
        os.remove(os.path.join(data, "report.txt"))
        shutil.rmtree(os.path.join(data, "photos"))
        app = start(s, [windows_form(archive) if s.args.wine else archive], tmp)
        main = s.wait_window(lambda t: t == "VALLIX DT", 120.0)
        # A new run remembers no password: asked once, as for any restore.
        enter_restore_password(s, "args_password_again")
        close_result(s, "args_decrypted", None, "second")
        os.remove(archive)
        if not same_tree(data, reference):
            raise Failure("decrypted files differ from the originals")
        print("arguments 2: restored beside the archive")
        finish(s, app, main)
    except (Failure, subprocess.TimeoutExpired):
        s.shot("args_failure", s.disp.screen().root)
        raise
    finally:
        stop(app)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--wine")
    ap.add_argument("--artifacts", default=os.environ.get("VALLIX_ARTIFACTS", "artifacts"))
    mode = ap.add_mutually_exclusive_group()
    mode.add_argument("--command-line", action="store_true")
    mode.add_argument("--english", action="store_true")
    mode.add_argument("--keyboard", action="store_true")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        print("gui_desktop_check: needs a display (run under scripts/with-xvfb.sh)", file=sys.stderr)
        return 1
    s = DesktopSession(args)
    with tempfile.TemporaryDirectory(prefix="vallix-desktop-gui-") as tmp:
        try:
            modes = {"command_line": run_command_line, "english": run_english, "keyboard": run_keyboard}
            chosen = [run for name, run in modes.items() if getattr(args, name)]
            (chosen[0] if chosen else run)(s, tmp)
        except (Failure, subprocess.TimeoutExpired) as e:
            print("gui_desktop_check: %s" % e, file=sys.stderr)
            return 1
    print("gui_desktop_check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
