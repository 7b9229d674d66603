#!/usr/bin/env python3
"""Runs a Windows test program under wine with a COM port of the prefix linked to a
pseudo-terminal whose other side echoes every byte, as the SkyScan head does.

Usage: serial_pty_fixture.py PROGRAM [ARGS...]  (WINEPREFIX must name the run's prefix)
The COM name goes to the program in TALVANE_TEST_COM. Names COM1-COM4 are never used."""
import os
import signal
import subprocess
import sys
import threading
import tty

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
try:
    child = subprocess.Popen(sys.argv[1:], env=dict(os.environ, TALVANE_TEST_COM=com))
    status = child.wait()
finally:
    if os.path.lexists(link):
        os.unlink(link)
sys.exit(status)
