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
     restored files compared.

    gui_desktop_check.py --app EXE --probe EXE [--wine WRAPPER] [--artifacts DIR]

Screenshots (desktop_*[_wine].png in DIR): main window, password question,
confirmation, remembered-password question, overwrite question, result box.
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
from xsession import TEXTS, Failure, Session, stop, windows_form  # noqa: E402
from Xlib import X  # noqa: E402
from Xlib.protocol import event  # noqa: E402

PASSWORD = "Vx-pass 42"


class DesktopSession(Session):
    shot_prefix = "desktop_"
    after_gone = 0.5  # the owner is enabled again right after

    def activate(self, w):
        # A click on the window's top edge (the caption where Wine draws it)
        # makes it the active window, as a user's would; focus alone is not
        # enough for Wine when another program of the same prefix is up.
        geom = w.get_geometry()
        origin = self.disp.screen().root.translate_coords(w, 0, 0)
        subprocess.run(["xdotool", "mousemove", "--sync", str(origin.x + geom.width // 2),
                        str(origin.y + 8), "click", "1"], check=False)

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
    return t.endswith("Information")


def close_result(s, name, dropper, which):
    """Pictures the result box, closes it with Enter and sees that the drop
    helper's drop was taken."""
    box = s.wait_window(is_result)
    s.shot(name, box)
    s.keys(box, "Return")
    s.gone(box)
    if dropper.wait(timeout=60) != 0:
        raise Failure("the %s drop was not taken" % which)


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


def run(s, tmp):
    data = os.path.join(tmp, "data")
    os.makedirs(os.path.join(data, "photos", "empty"))
    with open(os.path.join(data, "report.txt"), "w", encoding="utf-8") as f:
        f.write("報告書\n" * 1000)
    with open(os.path.join(data, "photos", "日本語 の写真.bin"), "wb") as f:
        f.write(os.urandom(100000))
    reference = os.path.join(tmp, "reference")
    shutil.copytree(data, reference)
    dropped = [os.path.join(data, "report.txt"), os.path.join(data, "photos")]
    archive = os.path.join(data, "report.vxar")

    cmd = [s.args.app]
    if s.args.wine:
        cmd = [s.args.wine, s.args.app]
        # Without a window manager Wine leaves the frame to one and maps only
        # the client area; drawing the frame itself makes the X window the
        # whole 260x200 window, as Windows shows it. Only for this program.
        key = "HKCU\\Software\\Wine\\AppDefaults\\" + os.path.basename(s.args.app) + "\\X11 Driver"
        subprocess.run([s.args.wine, "reg", "add", key, "/v", "Decorated", "/t", "REG_SZ", "/d", "N", "/f"],
                       check=True, stdout=subprocess.DEVNULL)
    app = subprocess.Popen(cmd, cwd=tmp)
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

        # 1. Encrypt a file and a folder.
        dropper = s.drop(main, dropped)
        ask = s.wait_window(is_password)
        s.shot("password", ask)
        s.keys(ask, "Return", text=PASSWORD)
        s.gone(ask)
        confirm = s.wait_window(is_password)
        s.shot("password_confirm", confirm)
        s.keys(confirm, "Return", text=PASSWORD)
        close_result(s, "encrypted", dropper, "first")
        if not os.path.isfile(archive):
            raise Failure("no archive at %s" % archive)
        out = os.path.join(tmp, "probe")
        if s.probe(archive, out) != 0:
            raise Failure("the reader did not restore the archive")
        if not (same_tree(os.path.join(out, "photos"), os.path.join(reference, "photos"))
                and filecmp.cmp(os.path.join(out, "report.txt"), os.path.join(reference, "report.txt"),
                                shallow=False)):
            raise Failure("restored files differ from the dropped ones")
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

        s.close(main)
        code = app.wait(timeout=60)
        if code != 0:
            raise Failure("vallix_desktop exited with %d" % code)
    except (Failure, subprocess.TimeoutExpired):
        s.shot("failure", s.disp.screen().root)
        raise
    finally:
        stop(app)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--wine")
    ap.add_argument("--artifacts", default=os.environ.get("VALLIX_ARTIFACTS", "artifacts"))
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        print("gui_desktop_check: needs a display (run under scripts/with-xvfb.sh)", file=sys.stderr)
        return 1
    s = DesktopSession(args)
    with tempfile.TemporaryDirectory(prefix="vallix-desktop-gui-") as tmp:
        try:
            run(s, tmp)
        except (Failure, subprocess.TimeoutExpired) as e:
            print("gui_desktop_check: %s" % e, file=sys.stderr)
            return 1
    print("gui_desktop_check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
