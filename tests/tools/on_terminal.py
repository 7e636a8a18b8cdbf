#!/usr/bin/env python3
"""Runs a command with its standard input and standard error on a
pseudo-terminal, as a person at a terminal would, and types ANSWER when the
tool asks "[y/N]": a line of text, "" for Enter alone, EOF for Ctrl-D at the
start of the line, ^C for an interrupt. Its standard output goes to STDOUT.
What the terminal showed goes to standard output, the questions counted in
the first line ("questions: N"); the exit status is the command's (128 + N
for a death by signal N), 77 where no pseudo-terminal can be opened.

    on_terminal.py ANSWER STDOUT COMMAND...
"""
import os
import pty
import select
import subprocess
import sys
import time

answer, stdout_path, command = sys.argv[1], sys.argv[2], sys.argv[3:]
try:
    master, slave = pty.openpty()
except OSError:
    sys.exit(77)
with open(stdout_path, "wb") as stdout:
    child = subprocess.Popen(command, stdin=slave, stdout=stdout, stderr=slave, start_new_session=True,
                             preexec_fn=lambda: __import__("fcntl").ioctl(0, __import__("termios").TIOCSCTTY, 0))
os.close(slave)
typed = {"EOF": b"\x04", "^C": b"\x03"}.get(answer, answer.encode() + b"\n")
shown = b""
questions = 0
deadline = time.time() + 60
while time.time() < deadline:
    ready, _, _ = select.select([master], [], [], 0.2)
    if ready:
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        shown += data
        while shown.count(b"[y/N] ") > questions:
            questions += 1
            os.write(master, typed)
    elif child.poll() is not None:
        break
status = child.wait()
os.close(master)
print("questions: %d" % questions)
sys.stdout.write(shown.decode(errors="replace").replace("\r\n", "\n"))
sys.exit(128 - status if status < 0 else status)
