#!/usr/bin/env python3
"""Ctrl-Z at vallix's password question, on a pseudo-terminal.

A small job-control shell runs vallix as the terminal's foreground job. The
check types part of a password, presses Ctrl-Z and, while the job is stopped,
looks at the terminal as the shell would find it: echo must be on. After the
job continues, the question is asked again without echo, and the password
typed then is the one the archive gets. While it waits at the question the
process may leave no core dump (core size limit 0).

Usage: terminal_stop_check.py VALLIX
"""

import fcntl
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

TIMEOUT = 20.0


def fail(message, seen=b""):
    print("FAIL:", message)
    if seen:
        print("terminal output so far:", seen.decode("utf-8", "replace"))
    sys.exit(1)


class Terminal:
    """The master side: what was written to the terminal, and typing."""

    def __init__(self, master):
        self.master = master
        self.seen = b""

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                return
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.seen += chunk

    def wait_for(self, text, after=0):
        end = time.monotonic() + TIMEOUT
        while self.seen.find(text, after) < 0:
            if time.monotonic() > end:
                fail("no %r on the terminal" % text, self.seen)
            self.pump(0.1)
        return self.seen.find(text, after) + len(text)

    def type(self, data):
        os.write(self.master, data)


def job_control_shell(slave, argv, reports, go):
    """The session leader: runs argv as the foreground job, tells the check
    about each stop and its echo state, and continues the job when told."""
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    job = os.fork()
    if job == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(slave, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.execv(argv[0], argv)
    os.setpgid(job, job)
    os.write(reports, b"pid %d\n" % job)
    while True:
        _, status = os.waitpid(job, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            # As a shell does: the terminal back to the shell, then a look.
            os.tcsetpgrp(slave, os.getpgrp())
            echo = bool(termios.tcgetattr(slave)[3] & termios.ECHO)
            os.write(reports, b"stopped echo=%d\n" % echo)
            os.read(go, 1)
            os.tcsetpgrp(slave, job)
            os.kill(-job, signal.SIGCONT)
        else:
            os.write(reports, b"exit %d\n" % os.waitstatus_to_exitcode(status))
            os._exit(0)


def read_report(fd):
    line = b""
    end = time.monotonic() + TIMEOUT
    while not line.endswith(b"\n"):
        if time.monotonic() > end:
            fail("the shell reported nothing")
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            byte = os.read(fd, 1)
            if not byte:
                fail("the shell ended without a report")
            line += byte
    return line.decode().strip()


def main():
    vallix = sys.argv[1]
    os.environ["LC_ALL"] = "C"  # the English question
    work = tempfile.mkdtemp(prefix="vx-stop-")
    item = os.path.join(work, "a.txt")
    archive = os.path.join(work, "a.vxar")
    with open(item, "w") as f:
        f.write("alpha\n")

    master, slave = pty.openpty()
    reports_r, reports_w = os.pipe()
    go_r, go_w = os.pipe()
    shell = os.fork()
    if shell == 0:
        os.close(master)
        try:
            job_control_shell(slave, [vallix, "encrypt", "-q", "-o", archive, item],
                              reports_w, go_r)
        finally:
            os._exit(2)
    os.close(slave)
    terminal = Terminal(master)
    job = int(read_report(reports_r).split()[1])

    at = terminal.wait_for(b"Password: ")
    with open("/proc/%d/limits" % job) as f:
        core = [line for line in f if line.startswith("Max core file size")]
    if not core or core[0].split()[4:6] != ["0", "0"]:
        fail("core dumps are allowed while the password is asked: %r" % core)

    terminal.type(b"first-try")
    terminal.pump(0.3)
    if b"first-try" in terminal.seen:
        fail("the password was echoed", terminal.seen)
    terminal.type(b"\x1a")  # Ctrl-Z
    report = read_report(reports_r)
    if report != "stopped echo=1":
        fail("with the job stopped by Ctrl-Z the shell found: %s" % report, terminal.seen)

    os.write(go_w, b"c")
    at = terminal.wait_for(b"Password: ", at)
    terminal.type(b"after-stop\n")
    at = terminal.wait_for(b"Password again: ", at)
    terminal.type(b"after-stop\n")
    report = read_report(reports_r)
    terminal.pump(0.2)
    if b"after-stop" in terminal.seen or b"first-try" in terminal.seen:
        fail("the password was echoed after the job continued", terminal.seen)
    if report != "exit 0":
        fail("vallix ended with: %s" % report, terminal.seen)

    listing = subprocess.run([vallix, "list", "--password-fd", "0", archive],
                             input=b"after-stop\n", capture_output=True)
    if listing.returncode != 0 or b"a.txt" not in listing.stdout:
        fail("the archive does not open with the password typed after the stop: %r"
             % listing.stderr)
    os.waitpid(shell, 0)
    print("ok: echo on while stopped, off again after; archive under the later password")


if __name__ == "__main__":
    main()
