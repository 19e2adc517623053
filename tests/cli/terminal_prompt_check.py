#!/usr/bin/env python3
"""vallix's password question on the terminal, whatever its standard streams.

vallix runs with a pseudo-terminal as its controlling terminal while its
standard input is a pipe carrying other text (or empty) and its standard
error a file. The question must appear on the terminal with the echo already
off, the answer be read from the terminal, and the archive be made with the
password typed there, not with the piped text.

Usage: terminal_prompt_check.py VALLIX
"""

import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import time

TIMEOUT = 20.0
TYPED = b"typed-on-the-terminal-0123456789"
PIPED = b"piped-into-standard-input-012345"


def fail(case, message, seen=b""):
    print("FAIL (%s): %s" % (case, message))
    if seen:
        print("terminal output so far:", seen.decode("utf-8", "replace"))
    sys.exit(1)


def wait_for(case, master, seen, text, after):
    end = time.monotonic() + TIMEOUT
    while seen.find(text, after) < 0:
        if time.monotonic() > end:
            fail(case, "no %r on the terminal" % text, seen)
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                seen += os.read(master, 4096)
            except OSError:
                fail(case, "the terminal closed", seen)
    return seen, seen.find(text, after) + len(text)


def start(vallix, argv, slave, stdin_data, errors):
    """vallix as a session leader on `slave`, its input a pipe, its errors a file."""
    feed_r, feed_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.setsid()
        import fcntl
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.dup2(feed_r, 0)
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        os.dup2(os.open(errors, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 2)
        os.closerange(3, 256)
        os.execv(vallix, [vallix] + argv)
    os.close(feed_r)
    os.write(feed_w, stdin_data)
    os.close(feed_w)
    return pid


def run_case(vallix, work, case, stdin_data):
    item = os.path.join(work, "a.txt")
    archive = os.path.join(work, case.replace(" ", "_") + ".vxar")
    errors = os.path.join(work, "errors.txt")
    master, slave = pty.openpty()
    pid = start(vallix, ["encrypt", "-o", archive, item], slave, stdin_data, errors)

    seen, at = wait_for(case, master, b"", b"Password: ", 0)
    # Read through the slave the test holds: the terminal as vallix left it.
    if termios.tcgetattr(slave)[3] & termios.ECHO:
        fail(case, "the echo was on when the question showed", seen)
    os.write(master, TYPED + b"\n")
    seen, at = wait_for(case, master, seen, b"Password again: ", at)
    if termios.tcgetattr(slave)[3] & termios.ECHO:
        fail(case, "the echo was on at the second question", seen)
    os.write(master, TYPED + b"\n")
    _, status = os.waitpid(pid, 0)
    time.sleep(0.1)
    ready, _, _ = select.select([master], [], [], 0.2)
    if ready:
        seen += os.read(master, 4096)
    os.close(master)
    os.close(slave)
    if os.waitstatus_to_exitcode(status) != 0:
        fail(case, "vallix ended with %d: %s" % (os.waitstatus_to_exitcode(status),
                                               open(errors).read()), seen)
    if TYPED in seen:
        fail(case, "the password was echoed", seen)
    if b"Password" in open(errors, "rb").read():
        fail(case, "the question went to standard error")

    for password, expected in ((TYPED, 0), (PIPED, 2)):
        listing = subprocess.run([vallix, "list", "--password-fd", "0", archive],
                                 input=password + b"\n", capture_output=True,
                                 start_new_session=True)
        if listing.returncode != expected:
            fail(case, "list with %r ended with %d, not %d" % (password, listing.returncode,
                                                               expected))


def main():
    vallix = sys.argv[1]
    os.environ["LC_ALL"] = "C"  # the English question
    work = tempfile.mkdtemp(prefix="vx-prompt-")
    with open(os.path.join(work, "a.txt"), "w") as f:
        f.write("alpha\n")
    cases = (
        ("stdin a pipe with text", PIPED + b"\n"),
        ("stdin an empty pipe", b""),
    )
    for case, stdin_data in cases:
        run_case(vallix, work, case, stdin_data)
    print("ok: asked and answered on the terminal, echo off before each question")


if __name__ == "__main__":
    main()
