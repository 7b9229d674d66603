#!/usr/bin/env python3
"""Runs a Windows test program under wine with a COM port of the prefix linked to a
pseudo-terminal whose other side echoes every byte, as the SkyScan head does.

Usage: serial_pty_fixture.py PROGRAM [ARGS...]  (WINEPREFIX must name the run's prefix)
The COM name goes to the program in TALVANE_TEST_COM. Names COM1-COM4 are never used.

The program can stop and restart the pseudo-terminal's output, as a stalled line would, by
printing a line "talvane-pty-flow off" (or "on") to its standard output: the fixture applies
it (tcflow on its side) and answers with a line "ok" on the program's standard input. Every
other line of its output is passed on."""
import os
import signal
import subprocess
import sys
import termios
import threading
import tty

FLOW_REQUEST = b"talvane-pty-flow "

prefix = os.environ["WINEPREFIX"]
master, slave = os.openpty()
tty.setraw(slave)
device = os.ttyname(slave)

link = None
for n in range(50, 250):
    candidate = os.path.join(prefix, "dosdevices", "com%d" % n)
    try:
        os.symlink(device, candidate)
    except FileExistsError:
        continue
    link, com = candidate, "COM%d" % n
    break
if link is None:
    sys.exit("no free COM name in the prefix")


def echo():
    try:
        while True:
            data = os.read(master, 256)
            if not data:
                return
            os.write(master, data)
    except OSError:
        return


threading.Thread(target=echo, daemon=True).start()
child = None


def stop(signum, frame):
    # ctest's time-out: take the test program down too, so that no port stays open.
    if child is not None:
        child.kill()
    os.unlink(link)
    sys.exit(128 + signum)


signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGINT, stop)


def serve(child):
    for line in child.stdout:
        if line.startswith(FLOW_REQUEST):
            state = line[len(FLOW_REQUEST):].strip()
            termios.tcflow(slave, termios.TCOON if state == b"on" else termios.TCOOFF)
            child.stdin.write(b"ok\n")
            child.stdin.flush()
            continue
        sys.stdout.buffer.write(line)
        sys.stdout.buffer.flush()


try:
    child = subprocess.Popen(sys.argv[1:], env=dict(os.environ, TALVANE_TEST_COM=com),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    serve(child)
    status = child.wait()
finally:
    if os.path.lexists(link):
        os.unlink(link)
sys.exit(status)
