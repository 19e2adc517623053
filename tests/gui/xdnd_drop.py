#!/usr/bin/python3
"""Drops files on an X window the way a file manager does (XDND, text/uri-list).

    xdnd_drop.py --window ID PATH...
    xdnd_drop.py --name 'VALLIX DT' PATH...

The drop point is the centre of the window (or --x/--y, relative to it).
The program walks from the root window down to that point, finds the
XdndAware window there (or its XdndProxy), and runs the protocol:
XdndEnter, XdndPosition until XdndStatus, XdndDrop, answers the target's
SelectionRequest for XdndSelection with the URI list, then waits for
XdndFinished. Exit status 0 when the target accepted and finished the drop.

GTK receives it as an ordinary drop; Wine's X11 driver turns it into
WM_DROPFILES with the paths in Windows form (Z:\\...).
"""

import argparse
import os
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display, error
from Xlib.protocol import event

XDND_VERSION = 5


def log(msg):
    if os.environ.get("VALLIX_XDND_VERBOSE"):
        print("xdnd: " + msg, file=sys.stderr)


def file_uri(path):
    path = os.path.abspath(path)
    return "file://" + urllib.parse.quote(path, safe="/")


class Dropper:
    def __init__(self, disp):
        self.d = disp
        self.root = disp.screen().root
        # Windows that vanished under us (BadWindow), e.g. a dialog that was
        # closing where the drop lands; the drop then starts again.
        self.gone = set()
        disp.set_error_handler(self.on_error)
        a = lambda name: disp.intern_atom(name)
        self.XdndAware = a("XdndAware")
        self.XdndProxy = a("XdndProxy")
        self.XdndEnter = a("XdndEnter")
        self.XdndPosition = a("XdndPosition")
        self.XdndStatus = a("XdndStatus")
        self.XdndLeave = a("XdndLeave")
        self.XdndDrop = a("XdndDrop")
        self.XdndFinished = a("XdndFinished")
        self.XdndSelection = a("XdndSelection")
        self.XdndActionCopy = a("XdndActionCopy")
        self.XdndTypeList = a("XdndTypeList")
        self.uri_list = a("text/uri-list")
        self.TARGETS = a("TARGETS")
        self.stamp_atom = a("_VALLIX_XDND_STAMP")
        # The source window: never mapped, it only owns the selection and
        # receives the target's replies.
        self.source = self.root.create_window(
            -10, -10, 1, 1, 0, X.CopyFromParent, X.InputOutput, X.CopyFromParent,
            event_mask=X.PropertyChangeMask,
        )
        self.source.change_property(self.XdndAware, Xatom.ATOM, 32, [XDND_VERSION])
        self.source.change_property(self.XdndTypeList, Xatom.ATOM, 32, [self.uri_list])

    def on_error(self, err, request):
        if isinstance(err, error.BadWindow):
            rid = err.resource_id
            self.gone.add(int(getattr(rid, "id", rid)))
        else:
            print("xdnd: X error %s" % err, file=sys.stderr)

    def server_time(self):
        """A real server timestamp, needed to own the selection."""
        self.source.change_property(self.stamp_atom, Xatom.STRING, 8, b"t")
        self.d.flush()
        while True:
            ev = self.d.next_event()
            if ev.type == X.PropertyNotify and ev.window.id == self.source.id:
                return ev.time

    def aware_version(self, win):
        try:
            prop = win.get_full_property(self.XdndAware, X.AnyPropertyType)
        except error.XError:
            return None
        if prop is None or not len(prop.value):
            return None
        return int(prop.value[0])

    def top_level_at(self, x, y):
        """The topmost viewable top-level window at (x, y), passing over
        tooltips: one under a resting pointer would be found first, where a
        real drag moves the pointer and the toolkit hides it."""
        tooltip = self.d.intern_atom("_NET_WM_WINDOW_TYPE_TOOLTIP")
        for w in reversed(self.root.query_tree().children):
            attrs = w.get_attributes()
            if attrs.map_state != X.IsViewable:
                continue
            kind = w.get_full_property(self.d.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM)
            if kind is not None and tooltip in kind.value:
                continue
            g = w.get_geometry()
            if g.x <= x < g.x + g.width and g.y <= y < g.y + g.height:
                return w
        return None

    def find_target(self, x, y):
        """Topmost XdndAware window on the path from the root to (x, y)."""
        win = self.root
        while True:
            # The child of win that contains the point (root coordinates).
            try:
                child = self.top_level_at(x, y) if win == self.root else win.translate_coords(
                    self.root, x, y).child
            except error.XError:
                return None  # it vanished meanwhile; the caller looks again
            if not child or child == X.NONE:
                return None
            win = child
            version = self.aware_version(win)
            if version is not None:
                proxy = None
                try:
                    p = win.get_full_property(self.XdndProxy, Xatom.WINDOW)
                    if p is not None and len(p.value):
                        proxy = self.d.create_resource_object("window", int(p.value[0]))
                except error.XError:
                    proxy = None
                return win, (proxy or win), version

    def send(self, target, to, msg_type, data):
        ev = event.ClientMessage(window=target, client_type=msg_type, data=(32, data))
        to.send_event(ev, event_mask=0)
        self.d.flush()

    def wait_for(self, predicate, timeout, uris=None):
        """Processes events until predicate(ev) is true; answers selection
        requests meanwhile. Returns the matching event or None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            while self.d.pending_events():
                ev = self.d.next_event()
                if ev.type == X.SelectionRequest and uris is not None:
                    self.answer(ev, uris)
                    continue
                if predicate(ev):
                    return ev
            time.sleep(0.01)
        return None

    def answer(self, req, uris):
        prop = req.property if req.property != X.NONE else req.target
        ok = req.selection == self.XdndSelection
        if ok and req.target == self.uri_list:
            data = "".join(u + "\r\n" for u in uris).encode("utf-8")
            req.requestor.change_property(prop, self.uri_list, 8, data)
        elif ok and req.target == self.TARGETS:
            req.requestor.change_property(prop, Xatom.ATOM, 32, [self.TARGETS, self.uri_list])
        else:
            prop = X.NONE
        log("selection request for %s -> %s" % (self.d.get_atom_name(req.target), "ok" if prop else "refused"))
        notify = event.SelectionNotify(
            time=req.time, requestor=req.requestor, selection=req.selection,
            target=req.target, property=prop,
        )
        req.requestor.send_event(notify, event_mask=0)
        self.d.flush()

    def drop(self, x, y, uris, timeout):
        for _ in range(5):
            rc = self.drop_once(x, y, uris, timeout)
            if rc != "gone":
                return rc
            log("the target window went away; starting again")
            time.sleep(0.5)
        print("xdnd: the target kept going away", file=sys.stderr)
        return 6

    def drop_once(self, x, y, uris, timeout):
        # A window that has just been mapped may not have announced itself yet.
        end = time.monotonic() + 10.0
        found = self.find_target(x, y)
        while found is None and time.monotonic() < end:
            time.sleep(0.2)
            found = self.find_target(x, y)
        if found is None:
            print("xdnd: no XdndAware window at %d,%d" % (x, y), file=sys.stderr)
            return 3
        target, to, version = found
        self.gone.clear()
        version = min(version, XDND_VERSION)
        log("target 0x%x (messages to 0x%x), version %d" % (target.id, to.id, version))
        src = self.source.id
        now = self.server_time()
        self.source.set_selection_owner(self.XdndSelection, now)
        self.d.flush()

        def is_msg(kind):
            return lambda ev: ev.type == X.ClientMessage and ev.client_type == kind

        self.send(target, to, self.XdndEnter, [src, version << 24, self.uri_list, 0, 0])
        status = None
        for attempt in range(20):
            # Small moves, as a pointer would make; some targets settle late.
            px, py = x + (attempt % 2), y
            self.send(target, to, self.XdndPosition,
                      [src, 0, (px << 16) | py, now, self.XdndActionCopy])
            status = self.wait_for(is_msg(self.XdndStatus), 1.0, uris)
            if status is not None and status.data[1][1] & 1:
                break
            self.d.sync()  # collects a BadWindow for the messages sent
            if target.id in self.gone or to.id in self.gone:
                return "gone"
        if status is None or not status.data[1][1] & 1:
            self.send(target, to, self.XdndLeave, [src, 0, 0, 0, 0])
            print("xdnd: the target did not accept the drop", file=sys.stderr)
            return 4
        log("accepted")
        self.send(target, to, self.XdndDrop, [src, 0, now, 0, 0])
        finished = self.wait_for(is_msg(self.XdndFinished), timeout, uris)
        self.d.sync()
        if finished is None and (target.id in self.gone or to.id in self.gone):
            print("xdnd: the target window went away after the drop", file=sys.stderr)
            return 5
        if finished is None:
            print("xdnd: no XdndFinished within %g s" % timeout, file=sys.stderr)
            return 5
        log("finished, flags %d" % finished.data[1][1])
        return 0


def window_by_name(disp, name, timeout):
    """First viewable window whose WM_NAME or _NET_WM_NAME equals name."""
    net_wm_name = disp.intern_atom("_NET_WM_NAME")
    utf8 = disp.intern_atom("UTF8_STRING")
    end = time.monotonic() + timeout
    while True:
        stack = [disp.screen().root]
        while stack:
            w = stack.pop()
            try:
                p = w.get_full_property(net_wm_name, utf8)
                title = p.value.decode("utf-8", "replace") if p else w.get_wm_name()
                if title == name and w.get_attributes().map_state == X.IsViewable:
                    return w
                stack.extend(w.query_tree().children)
            except error.XError:
                continue
        if time.monotonic() > end:
            return None
        time.sleep(0.2)


def drop_on(disp, win, paths, rel_x=None, rel_y=None, timeout=30.0):
    """Drops paths on win (at its centre by default); returns 0 on success."""
    geom = win.get_geometry()
    origin = disp.screen().root.translate_coords(win, 0, 0)
    x = origin.x + (rel_x if rel_x is not None else geom.width // 2)
    y = origin.y + (rel_y if rel_y is not None else geom.height // 2)
    return Dropper(disp).drop(x, y, [file_uri(p) for p in paths], timeout)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    g = ap.add_mutually_exclusive_group(required=True)
    g.add_argument("--window", help="X window id (decimal or 0x...)")
    g.add_argument("--name", help="window title to look for (waits up to --wait s)")
    ap.add_argument("--wait", type=float, default=10.0)
    ap.add_argument("--x", type=int, help="drop point, relative to the window (default: centre)")
    ap.add_argument("--y", type=int)
    ap.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for XdndFinished")
    ap.add_argument("paths", nargs="+")
    args = ap.parse_args()

    disp = display.Display()
    if args.window:
        win = disp.create_resource_object("window", int(args.window, 0))
    else:
        win = window_by_name(disp, args.name, args.wait)
        if win is None:
            print("xdnd: no window named %r" % args.name, file=sys.stderr)
            return 2
    return drop_on(disp, win, args.paths, args.x, args.y, args.timeout)


if __name__ == "__main__":
    sys.exit(main())
