#!/usr/bin/env python3
"""A Linux self-extracting file started without a display.

With a terminal it asks for the password there (the echo off before the
question shows), asks the overwrite question there, and ends with the same
outcomes as with its windows: restored, kept, replaced, a wrong password
(status 1). With neither a display nor a terminal it names itself as the
user started it, says what to do and fails.

Usage: terminal_restore_check.py VALLIX
"""

import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import time

PASSWORD = b"Vx-pass 42 and long enough"


def fail(case, message, seen=b""):
    print("FAIL (%s): %s" % (case, message))
    if seen:
        print("terminal:", seen.decode("utf-8", "replace"))
    sys.exit(1)


def converse(case, program, steps):
    """Runs `program` on a pty without a display; each step waits for a text
    and answers a line. The terminal's text and the exit status."""
    master, slave = pty.openpty()
    pid = os.fork()
    if pid == 0:
        os.setsid()
        import fcntl
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.closerange(3, 256)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["LC_ALL"] = "C"
        os.execve(program, [program], env)
    seen, at = b"", 0
    end = time.monotonic() + 30
    for expected, answer, hidden in steps:
        while seen.find(expected, at) < 0:
            if time.monotonic() > end:
                fail(case, "no %r" % expected, seen)
            if select.select([master], [], [], 0.1)[0]:
                seen += os.read(master, 4096)
        at = seen.find(expected, at) + len(expected)
        echo = bool(termios.tcgetattr(slave)[3] & termios.ECHO)
        if echo == hidden:
            fail(case, "the echo was %s at %r" % ("on" if echo else "off", expected), seen)
        os.write(master, answer + b"\n")
    status = None
    while status is None or select.select([master], [], [], 0.1)[0]:
        if select.select([master], [], [], 0.1)[0]:
            seen += os.read(master, 4096)
        elif status is None:
            done, code = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(code)
            elif time.monotonic() > end:
                fail(case, "did not end", seen)
    os.close(slave)
    os.close(master)
    if PASSWORD in seen:
        fail(case, "the password was echoed", seen)
    return seen, status


def main():
    vallix = sys.argv[1]
    work = tempfile.mkdtemp(prefix="vx-run-")
    item = os.path.join(work, "a.txt")
    with open(item, "w") as f:
        f.write("alpha\n")
    secret = os.path.join(work, "pw")
    with open(secret, "wb") as f:
        f.write(PASSWORD + b"\n")
    os.chmod(secret, 0o600)
    program = os.path.join(work, "pack.run")
    subprocess.run([vallix, "sfx", "-q", "-o", program, "--password-file", secret, item],
                   check=True, start_new_session=True)
    os.remove(item)

    question = b"Enter the password to decrypt. "
    overwrite = b"[y]es replace, [n]o, [r]ename: "
    cases = [
        ("restored", None, [(question, PASSWORD, True)], 0, b"Decryption finished.", "alpha\n"),
        ("kept", "mine\n", [(question, PASSWORD, True), (overwrite, b"n", False)], 0, None,
         "mine\n"),
        ("replaced", "mine\n", [(question, PASSWORD, True), (overwrite, b"y", False)], 0,
         b"Decryption finished.", "alpha\n"),
        ("wrong password", None, [(question, b"wrong " + PASSWORD, True)], 1,
         b"The password is wrong.", None),
    ]
    for case, before, steps, status, said, after in cases:
        if os.path.exists(item):
            os.remove(item)
        if before is not None:
            with open(item, "w") as f:
                f.write(before)
        seen, code = converse(case, program, steps)
        if code != status:
            fail(case, "status %d, not %d" % (code, status), seen)
        if said is not None and said not in seen:
            fail(case, "no %r" % said, seen)
        content = open(item).read() if os.path.exists(item) else None
        if content != after:
            fail(case, "a.txt holds %r, not %r" % (content, after), seen)

    # Neither: said under its own name, with what to do, and status 1.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["LC_ALL"] = "C"
    run = subprocess.run([program], stdin=subprocess.DEVNULL, capture_output=True, env=env,
                         start_new_session=True)
    if run.returncode != 1 or not run.stderr.startswith(b"pack.run: ") \
            or b"vallix decrypt" not in run.stderr or b"vallix_win" in run.stderr:
        fail("no terminal", "status %d: %r" % (run.returncode, run.stderr))
    print("ok: asked on the terminal without a display, same outcomes; without one, said so")


if __name__ == "__main__":
    main()
