#!/usr/bin/env python3
"""A terminal is refused as the archive's stream, with a hint.

`vallix list -` with a terminal as standard input would wait for an archive
typed in; `vallix encrypt -o -` with a terminal as standard output would
spill the archive's bytes on it. Both stop at once with status 1, a line
that says why and a hint, before any password is asked and leaving no
temporary file.

Usage: terminal_stream_check.py VALLIX
"""

import os
import pty
import subprocess
import sys
import tempfile

TIMEOUT = 20


def main():
    vallix = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vx-stream-")
    temp = os.path.join(work, "tmp")
    os.mkdir(temp)
    item = os.path.join(work, "a.txt")
    with open(item, "w") as f:
        f.write("alpha\n")
    env = dict(os.environ, LC_ALL="C", TMPDIR=temp, VX_PW="a-password-of-some-length")
    cases = (
        ("input", ["list", "-", "--password-env", "VX_PW"], "-: standard input is a terminal"),
        ("output", ["encrypt", "-o", "-", "--password-env", "VX_PW", item],
         "-o -: standard output is a terminal"),
    )
    failed = False
    for stream, argv, expected in cases:
        master, slave = pty.openpty()
        streams = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL}
        streams["std" + ("in" if stream == "input" else "out")] = slave
        run = subprocess.run([vallix] + argv, stderr=subprocess.PIPE, env=env, cwd=work,
                             timeout=TIMEOUT, **streams)
        os.close(master)
        os.close(slave)
        errors = run.stderr.decode("utf-8", "replace")
        problems = []
        if run.returncode != 1:
            problems.append("status %d, not 1" % run.returncode)
        if expected not in errors:
            problems.append("no line with %r" % expected)
        if "vallix: hint: " not in errors:
            problems.append("no hint")
        if os.listdir(temp):
            problems.append("left %s" % os.listdir(temp))
        for problem in problems:
            print("FAIL (%s a terminal): %s\n%s" % (stream, problem, errors))
            failed = True
    if failed:
        sys.exit(1)
    print("ok: a terminal is refused as the archive's input and output")


if __name__ == "__main__":
    main()
