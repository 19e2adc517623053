"""The X side of the end-to-end GUI checks: windows found by title, waits
for them to come and go, keys typed with xdotool, screenshots, XDND drops.

A check subclasses Session and sets the screenshot prefix and the pauses
its programs need.
"""

import os
import re
import signal
import subprocess
import sys
import threading
import time

import xdnd_drop
from Xlib import X, display, error

HERE = os.path.dirname(os.path.abspath(__file__))


class Failure(Exception):
    pass


def text_rows():
    """The programs' user-visible texts by name, both languages, read from
    texts/ui_texts.def (kDesktopTitle -> ("VALLIX DT", "VALLIX DT")), so the
    checks keep no copies of them."""
    path = os.path.join(HERE, "..", "..", "texts", "ui_texts.def")
    with open(path, encoding="utf-8") as f:
        source = f.read()
    literal = r'u"((?:[^"\\]|\\.)*)"'
    pieces = r"((?:" + literal + r"\s*)+)"
    rows = {}
    for m in re.finditer(r"^VALLIX_(?:PAGE_)?TEXT\((k\w+),\s*" + pieces + r",\s*" + pieces + r"\)",
                         source, re.M):
        japanese, english = ("".join(re.findall(literal, m.group(i))).replace("\\n", "\n")
                             for i in (2, 4))
        rows[m.group(1)] = (japanese, english)
    return rows


ROWS = text_rows()
TEXTS = {name: japanese for name, (japanese, _) in ROWS.items()}
ENGLISH = {name: english for name, (_, english) in ROWS.items()}
# The programs choose their language from the locale; the checks name theirs.
JAPANESE_LOCALE = "ja_JP.UTF-8"
ENGLISH_LOCALE = "en_US.UTF-8"


class Clipboard:
    """Holds `text` as the X clipboard (CLIPBOARD) until closed, answering
    paste requests from a thread of its own: a paste puts a whole path into
    a field at once, where typed keys race the field's completion."""

    def __init__(self, text):
        self.d = display.Display()
        self.text = text.encode("utf-8")
        self.window = self.d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.atoms = {n: self.d.intern_atom(n) for n in ("CLIPBOARD", "TARGETS", "UTF8_STRING", "STRING")}
        self.window.set_selection_owner(self.atoms["CLIPBOARD"], X.CurrentTime)
        self.d.flush()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        from Xlib import Xatom
        from Xlib.protocol import event as xevent
        while not self.done.is_set():
            while self.d.pending_events():
                ev = self.d.next_event()
                if ev.type != X.SelectionRequest:
                    continue
                prop = ev.property or ev.target
                if ev.target == self.atoms["TARGETS"]:
                    ev.requestor.change_property(prop, Xatom.ATOM, 32,
                                                 [self.atoms["UTF8_STRING"], self.atoms["STRING"]])
                elif ev.target in (self.atoms["UTF8_STRING"], self.atoms["STRING"]):
                    ev.requestor.change_property(prop, ev.target, 8, self.text)
                else:
                    prop = X.NONE
                reply = xevent.SelectionNotify(time=ev.time, requestor=ev.requestor,
                                               selection=ev.selection, target=ev.target, property=prop)
                ev.requestor.send_event(reply, event_mask=0)
                self.d.flush()
            time.sleep(0.01)

    def close(self):
        self.done.set()
        self.thread.join()
        self.d.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def windows_form(path):
    # Wine maps the Unix root to drive Z:.
    return "Z:" + path.replace("/", "\\")


def stop(proc):
    """Ends a program that is still running (after a failure)."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def process_tree(pid):
    """`pid` and every process below it (Wine runs a program as a child of
    its loader)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                # The name may hold spaces: the parent comes after its ")".
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    tree, stack = [], [pid]
    while stack:
        p = stack.pop()
        tree.append(p)
        stack.extend(children.get(p, []))
    return tree


class Throttle:
    """Lets a program and its children run a small share of the time,
    stopping and continuing them in turn, as on a far slower machine: a job
    that this one finishes in a moment stays up long enough to be cancelled
    on purpose. Windows, keys and clicks still reach it, only later."""

    def __init__(self, share=0.05, period=0.1):
        self.run_for = period * share
        self.stop_for = period - self.run_for
        self.pid = None
        self.done = threading.Event()
        self.thread = None

    def start(self, proc):
        self.pid = proc.pid
        self.thread = threading.Thread(target=self._cycle, daemon=True)
        self.thread.start()

    def _signal(self, sig):
        for p in process_tree(self.pid):
            try:
                os.kill(p, sig)
            except ProcessLookupError:
                pass

    def _cycle(self):
        while not self.done.is_set():
            self._signal(signal.SIGSTOP)
            if self.done.wait(self.stop_for):
                break
            self._signal(signal.SIGCONT)
            self.done.wait(self.run_for)

    def end(self):
        """Full speed again."""
        self.done.set()
        if self.thread:
            self.thread.join()
        if self.pid is not None:
            self._signal(signal.SIGCONT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.end()


class Session:
    shot_prefix = ""  # screenshots are <prefix><name>[_wine].png
    poll = 0.2  # seconds between looks for a window to appear
    gone_poll = 0.2  # seconds between looks for a window to close
    after_gone = 0.0  # pause once a window has closed
    key_delay = 80  # milliseconds between keys
    # Whether wait_window skips windows it has returned before (Wine may keep
    # a closed dialog's X window mapped for a moment).
    skip_seen = False

    def __init__(self, args):
        self.args = args
        self.suffix = "_wine" if args.wine else ""
        self.disp = display.Display()
        self.net_wm_name = self.disp.intern_atom("_NET_WM_NAME")
        self.utf8 = self.disp.intern_atom("UTF8_STRING")
        self.role_atom = self.disp.intern_atom("WM_WINDOW_ROLE")
        self.seen = set()
        # What each window returned by wait_window was waited for, to name it
        # when it goes away; and every kind of window met on any look.
        self.expected = {}
        self.kinds_met = set()
        # The last check on this display may have left the pointer where the
        # next program's window opens.
        self.park_pointer()

    def park_pointer(self):
        """The pointer to the screen's far corner, away from every window:
        one that rests on a control brings up its tooltip, which would then
        be what a drop or a screenshot meets."""
        screen = self.disp.screen()
        subprocess.run(["xdotool", "mousemove", str(screen.width_in_pixels - 1),
                        str(screen.height_in_pixels - 1)], check=False)

    def forget_seen(self):
        """A new program is a new X client, which may get the ids of one
        that ended."""
        self.seen = set()

    def title(self, w):
        try:
            p = w.get_full_property(self.net_wm_name, self.utf8)
            return p.value.decode("utf-8", "replace") if p else (w.get_wm_name() or "")
        except error.XError:
            return ""

    def viewable(self):
        """(window, title) of every viewable window with a title."""
        out = []
        stack = [self.disp.screen().root]
        while stack:
            w = stack.pop()
            try:
                t = self.title(w)
                if t and w.get_attributes().map_state == X.IsViewable:
                    out.append((w, t))
                    self.kinds_met.add(self.kind(w))
                stack.extend(w.query_tree().children)
            except error.XError:
                continue
        return out

    def kind(self, w):
        """Which of its program's windows `w` is where they share a title:
        its X window role (WM_WINDOW_ROLE), "" for none."""
        try:
            p = w.get_full_property(self.role_atom, X.AnyPropertyType)
            return p.value.decode("utf-8", "replace") if p else ""
        except error.XError:
            return ""

    def alive(self, w):
        try:
            return w.get_attributes().map_state == X.IsViewable
        except error.XError:
            return False

    def name(self, w):
        return self.expected.get(w.id, "window %#x" % w.id)

    def wait_window(self, match, timeout=60.0, exclude=(), settle=0.7, kind=None, what=None, may_go=False):
        """The first viewable window whose title matches (and, given `kind`,
        of that kind), after `settle` seconds to paint. `what` names it in
        failures; one that goes away meanwhile fails the check unless it
        `may_go`."""
        what = what or kind or "the window waited for"
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for w, t in self.viewable():
                if not match(t) or w.id in exclude:
                    continue
                if kind is not None and self.kind(w) != kind:
                    continue
                if self.skip_seen:
                    if w.id in self.seen:
                        continue
                    self.seen.add(w.id)
                self.expected[w.id] = what
                time.sleep(settle)  # let it paint
                if not may_go and not self.alive(w):
                    raise Failure("%s (%r) went away as soon as it came up" % (what, t))
                return w
            time.sleep(self.poll)
        raise Failure("no %s (have: %r)" % (what, [(t, self.kind(w)) for w, t in self.viewable()]))

    def geometry(self, w):
        try:
            return w.get_geometry()
        except error.XError:
            raise Failure("%s went away before its size was read" % self.name(w))

    def gone(self, w, timeout=30.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if all(v.id != w.id for v, _ in self.viewable()):
                time.sleep(self.after_gone)
                return
            time.sleep(self.gone_poll)
        raise Failure("window %r stayed open" % self.title(w))

    def gone_within(self, w, timeout):
        try:
            self.gone(w, timeout)
            return True
        except Failure:
            return False

    def click_until_gone(self, w, x, y, wait, tries=3):
        """Clicks (x, y) until the window closes, `wait` seconds after each
        click: a slowed Wine program now and then drops a click that came
        while it was stopped."""
        for attempt in range(tries):
            self.click(w, x, y, check=True)
            if self.gone_within(w, wait):
                return
            print("click %d left %r open" % (attempt + 1, self.title(w)))
        raise Failure("window %r stayed open after %d clicks" % (self.title(w), tries))

    def shot(self, name, w, may_go=False):
        """A screenshot of `w`; a window that has gone by then fails the
        check unless it `may_go` (one whose job may end meanwhile)."""
        env = dict(os.environ, VALLIX_ARTIFACTS=self.args.artifacts)
        done = subprocess.run([os.path.join(HERE, "screenshot.sh"), self.shot_prefix + name + self.suffix,
                               str(w.id)], env=env, check=False)
        if done.returncode != 0 and not may_go and w != self.disp.screen().root and not self.alive(w):
            raise Failure("%s went away before its screenshot %s" % (self.name(w), name))

    def activate(self, w):
        """Runs before the focus is set for keys; nothing by default."""

    def keys(self, w, *keys, text=None):
        self.activate(w)
        focused = subprocess.run(["xdotool", "windowfocus", "--sync", str(w.id)], check=False)
        if focused.returncode != 0 and not self.alive(w):
            raise Failure("%s went away before its keys %r" % (self.name(w), keys or text))
        time.sleep(0.3)
        if text is not None:
            subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
        if keys:
            subprocess.run(["xdotool", "key", "--delay", str(self.key_delay), *keys], check=True)

    def click(self, w, x, y, check=False):
        """A left click at (x, y) inside the window."""
        clicked = subprocess.run(["xdotool", "mousemove", "--window", str(w.id), str(x), str(y), "click", "1"],
                                 check=False)
        self.park_pointer()
        if clicked.returncode != 0:
            if not self.alive(w):
                raise Failure("%s went away before its click at (%d, %d)" % (self.name(w), x, y))
            if check:
                raise Failure("xdotool could not click %s at (%d, %d)" % (self.name(w), x, y))

    def drop(self, main, paths, at=None):
        """Starts a drop (at the window's centre, or at `at` relative to it)
        and returns the helper's process, which ends when the program has
        taken the drop."""
        where = ["--x", str(at[0]), "--y", str(at[1])] if at else []
        return subprocess.Popen([sys.executable, xdnd_drop.__file__, "--window", str(main.id), *where, *paths])
