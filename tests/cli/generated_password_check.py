#!/usr/bin/env python3
"""vallix encrypt and sfx --generate-password.

Each run, on a pseudo-terminal with its standard streams in files, shows a
password of 32 characters from the read-aloud alphabet once on the terminal
and nowhere else, makes the output with it (the archive opens with it and
not with a changed counted character), and two runs never share one. Without
a terminal it refuses with status 1 and writes nothing.

Usage: generated_password_check.py VALLIX
"""

import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import termios

ALPHABET = "23456789abcdefghijkmnpqrstuvwxyz"
LINE = re.compile(rb"^    (\S+)\r?$", re.M)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run_on_terminal(vallix, argv, out, err):
    """The terminal's text and the exit status of vallix run as a session on a pty."""
    master, slave = pty.openpty()
    pid = os.fork()
    if pid == 0:
        os.setsid()
        import fcntl
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
        os.dup2(os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 1)
        os.dup2(os.open(err, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 2)
        os.closerange(3, 256)
        os.execv(vallix, [vallix] + argv)
    # The slave stays open here until vallix has ended, so that the terminal
    # never hangs up under it.
    seen = b""
    status = None
    waited = 0.0
    while True:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            seen += os.read(master, 4096)
            continue
        if status is not None:
            break
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = code
            continue
        waited += 0.1
        if waited > 30:
            fail("vallix %s did not end" % argv)
    os.close(slave)
    os.close(master)
    return seen, os.waitstatus_to_exitcode(status)


def main():
    vallix = sys.argv[1]
    os.environ["LC_ALL"] = "C"
    work = tempfile.mkdtemp(prefix="vx-generate-")
    item = os.path.join(work, "a.txt")
    with open(item, "w") as f:
        f.write("alpha\n")
    out, err = os.path.join(work, "out"), os.path.join(work, "err")
    passwords = []
    for command, name in (("encrypt", "a.vxar"), ("encrypt", "b.vxar"), ("sfx", "c.run")):
        target = os.path.join(work, name)
        seen, status = run_on_terminal(vallix, [command, "--generate-password", "-o", target, item],
                                       out, err)
        if status != 0:
            fail("%s ended with %d: %s" % (command, status, open(err).read()))
        shown = LINE.findall(seen)
        if len(shown) != 1:
            fail("%s showed %d password lines: %r" % (command, len(shown), seen))
        password = shown[0].decode()
        if len(password) != 32 or any(c not in ALPHABET for c in password):
            fail("%r is not 32 characters of %s" % (password, ALPHABET))
        for stream in (out, err):
            if password.encode() in open(stream, "rb").read():
                fail("the password reached a standard stream")
        # The archive (or the self-extracting file's) opens with it; a change
        # to its counted half does not.
        changed = ("2" if password[0] != "2" else "3") + password[1:]
        for given, expected in ((password, 0), (changed, 2)):
            listing = subprocess.run([vallix, "list", "--password-fd", "0", target],
                                     input=(given + "\n").encode(), capture_output=True,
                                     start_new_session=True)
            if listing.returncode != expected:
                fail("list %s with %s ended with %d, not %d" % (name, given, listing.returncode,
                                                               expected))
        passwords.append(password)
    if len(set(passwords)) != len(passwords):
        fail("two runs made the same password")

    # Nobody to show it to: refused, nothing written.
    target = os.path.join(work, "none.vxar")
    run = subprocess.run([vallix, "encrypt", "--generate-password", "-o", target, item],
                         stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True)
    if run.returncode != 1 or b"there is none" not in run.stderr or os.path.exists(target):
        fail("without a terminal: status %d, %r" % (run.returncode, run.stderr))
    print("ok: 32 characters shown once on the terminal only, used, different each run")


if __name__ == "__main__":
    main()
