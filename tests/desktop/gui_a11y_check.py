#!/usr/bin/python3
"""What a screen reader is told about vallix_desktop's windows, read over
AT-SPI from the running program (found by its process id): in the main
window, the password question, its confirmation and the overwrite question,
every control that takes the focus has a name and a role that says what it
is, and the questions are dialogs.

The program starts with a file whose archive already exists, as a drop of
it would; the passwords are typed and the overwrite question escaped.

    dbus-run-session -- gui_a11y_check.py --app EXE [--artifacts DIR]

It needs an X display (scripts/with-xvfb.sh) and a session bus, on which the
toolkit's accessibility bus starts by itself.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from xsession import JAPANESE_LOCALE, TEXTS, Failure, Session, stop  # noqa: E402

import pyatspi  # noqa: E402

PASSWORD = "Vx-pass 42 and long enough"  # as the rule advises: no weak-password box
# Roles that tell a listener nothing about what a control does.
NO_ROLE = {pyatspi.ROLE_INVALID, pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_FILLER,
           pyatspi.ROLE_REDUNDANT_OBJECT}
QUESTION_ROLES = {pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT}


class A11ySession(Session):
    shot_prefix = "a11y_"


def application(pid, timeout=60.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.2)
    raise Failure("the program never appeared on the accessibility bus")


def top_window(app, name, role_check, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for w in app:
            if w is not None and w.name == name and role_check(w.getRole()) and \
                    w.getState().contains(pyatspi.STATE_SHOWING):
                return w
        time.sleep(0.2)
    raise Failure("no accessible window %r" % name)


def check(window, what):
    """Every showing, focusable control of `window` has a name and a role."""
    problems = []
    controls = 0
    stack = [window]
    while stack:
        o = stack.pop()
        state = o.getState()
        if state.contains(pyatspi.STATE_FOCUSABLE) and state.contains(pyatspi.STATE_SHOWING):
            controls += 1
            if not o.name.strip():
                problems.append("%s without a name" % o.getRoleName())
            if o.getRole() in NO_ROLE:
                problems.append("%r with the role %s" % (o.name, o.getRoleName()))
        stack.extend(c for c in o if c is not None)
    if controls == 0:
        problems.append("no focusable control at all")
    if problems:
        raise Failure("%s: %s" % (what, "; ".join(problems)))
    print("%s: %d focusable controls, each named, role %s" % (what, controls, window.getRoleName()))


def run(s, tmp):
    item = os.path.join(tmp, "report.txt")
    with open(item, "w", encoding="utf-8") as f:
        f.write("報告書\n")
    with open(os.path.join(tmp, "report.vxar"), "w") as f:
        f.write("an earlier archive")
    app = subprocess.Popen([s.args.app, item], cwd=tmp,
                           env=dict(os.environ, LC_ALL=JAPANESE_LOCALE, GSETTINGS_BACKEND="memory"))
    try:
        acc = application(app.pid)
        main = top_window(acc, TEXTS["kDesktopTitle"], lambda r: r == pyatspi.ROLE_FRAME)
        check(main, "main window")

        for shot in ("password", "confirm"):
            question = top_window(acc, TEXTS["kPasswordCaption"], lambda r: r in QUESTION_ROLES)
            check(question, shot + " question")
            x = s.wait_window(lambda t: t == TEXTS["kPasswordCaption"])
            s.shot(shot, x)
            s.keys(x, "Return", text=PASSWORD)
            s.gone(x)

        overwrite = top_window(acc, TEXTS["kDesktopTitle"], lambda r: r in QUESTION_ROLES)
        check(overwrite, "overwrite question")
        x = s.wait_window(lambda t: t == TEXTS["kDesktopTitle"], exclude={
            w.id for w, t in s.viewable() if t == TEXTS["kDesktopTitle"] and w.get_geometry().width == 260})
        s.keys(x, "Escape")
        s.gone(x)
    except (Failure, subprocess.TimeoutExpired):
        s.shot("failure", s.disp.screen().root)
        raise
    finally:
        stop(app)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--artifacts", default=os.environ.get("VALLIX_ARTIFACTS", "artifacts"))
    ap.add_argument("--wine")  # the same flags as the other checks; never set
    args = ap.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("gui_a11y_check: needs a display and a session bus "
              "(scripts/with-xvfb.sh dbus-run-session -- ...)", file=sys.stderr)
        return 1
    s = A11ySession(args)
    with tempfile.TemporaryDirectory(prefix="vallix-a11y-") as tmp:
        try:
            run(s, tmp)
        except (Failure, subprocess.TimeoutExpired) as e:
            print("gui_a11y_check: %s" % e, file=sys.stderr)
            return 1
    print("gui_a11y_check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
