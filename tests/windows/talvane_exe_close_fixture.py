#!/usr/bin/env python3
"""talvane.exe on a copy of an example station under wine, asked to stop once it has
started; checks how it ended.

Usage: talvane_exe_close_fixture.py WINE_RUN TALVANE_EXE STATION_DIR MODE [PARTNER_EXE]
MODE close:     headless, `taskkill /pid N` (a close sent to its window) ends it as OK does:
                exit status 0, the log file ends with the end-of-log line.
MODE interrupt: headless, Ctrl-C (wine turns SIGINT into the console's Ctrl-C) closes it as
                Cancel does: exit status 0, the pending lines written, the log not ended.
MODE window-interrupt: with its window and a coordinator, Ctrl-C closes it as Cancel does, as
                headless. With no log echo, its start is seen in the debug area
                (talvane-debugview.exe beside it).
MODE window-interrupt-box: the same with no coordinator, while the box that says so is open
                during start-up (found by PARTNER_EXE): the box closes as Escape would, and the
                window closes as Cancel does once its start-up is through.
Waits are bounded and generous (wine starts slowly); no duration is asserted.
"""

import glob
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

STARTED_LINE = "Talvane log will be written every"
END_OF_LOG = "* END OF LOG *"
START_LIMIT_S = 120
EXIT_LIMIT_S = 60


def fail(message, lines):
    sys.stderr.write("FAILED: %s\n--- talvane.exe said:\n%s\n" % (message, "".join(lines[-40:])))
    return 1


def written_log(station_copy, mode, lines):
    """Checks the one log file: the start-up lines in it, the end line only after a close.
    None when it is as it should be, else the failure's status."""
    logs = glob.glob(os.path.join(station_copy, "Talvane_*.txt"))
    if len(logs) != 1:
        return fail("log files: %s" % logs, lines)
    with open(logs[0], errors="replace") as f:
        written = [l.rstrip("\r\n") for l in f if l.strip()]
    if not any(STARTED_LINE in l for l in written):
        return fail("the start-up lines were not written to the log file", lines)
    ended = bool(written) and END_OF_LOG in written[-1]
    if ended != (mode == "close"):
        return fail("log file %s (last line %r)" % ("ended" if ended else "not ended",
                                                      written[-1] if written else None), lines)
    print("talvane.exe stopped by %s as expected (%d log lines)" % (mode, len(written)))
    return None


def wait_until(done, what, said):
    """Polls `done` until it holds; a failure message once START_LIMIT_S have passed."""
    deadline = time.monotonic() + START_LIMIT_S
    while not done():
        if time.monotonic() > deadline:
            return "%s within %d s" % (what, START_LIMIT_S)
        time.sleep(0.5)
    return None


def with_window(wine_run, exe, station_copy, env, work, mode, partner):
    """talvane.exe with its window, stopped by Ctrl-C once it has started (window-interrupt: a
    coordinator is up, and the debug area shows the window runs) or while the box that says it
    runs stand-alone is open during its start-up (window-interrupt-box: no coordinator).
    Outputs go to files: wine's desktop process would hold a pipe open long after."""
    bin_dir = os.path.dirname(exe)
    procs = []

    def start(args, name, stdin=subprocess.DEVNULL):
        with open(os.path.join(work, name), "w") as output:
            proc = subprocess.Popen([wine_run, *args], cwd=station_copy, env=env, stdin=stdin,
                                    stdout=output, stderr=subprocess.STDOUT)
        procs.append(proc)
        return proc

    def said(name="talvane.txt"):
        with open(os.path.join(work, name), errors="replace") as f:
            return f.readlines()

    def run(args):
        return subprocess.run([wine_run, *args], cwd=station_copy, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace", timeout=EXIT_LIMIT_S).stdout

    try:
        if mode == "window-interrupt":
            # The coordinator: the area lives only while it holds it.
            peer = start([os.path.join(bin_dir, "talvane-peer.exe"), "--create", "--script", "-"], "peer.txt",
                         subprocess.PIPE)
            peer.stdin.write(b"status\necho @@ ready\n")
            peer.stdin.flush()
            failed = wait_until(lambda: any("@@ ready" in l for l in said("peer.txt")), "no coordinator",
                                said("peer.txt"))
            if failed:
                return fail(failed, said("peer.txt"))
        talvane = start([exe], "talvane.txt")
        if mode == "window-interrupt":
            started = lambda: STARTED_LINE in run([os.path.join(bin_dir, "talvane-debugview.exe")])
            what = "no start-up"
        else:
            # Shown before the window (and the log's first line) exists.
            started = lambda: "Unable to attach message area" in run([partner, "boxes"])
            what = "no box saying it runs stand-alone"
        failed = wait_until(lambda: talvane.poll() is not None or started(), what, said())
        if failed:
            return fail(failed, said())
        if talvane.poll() is not None:
            return fail("ended before the request (status %s)" % talvane.returncode, said())
        if glob.glob(os.path.join(station_copy, "Talvane_*.txt")):
            return fail("the log was written before the request: no pending lines to lose", said())

        talvane.send_signal(signal.SIGINT)
        try:
            status = talvane.wait(timeout=EXIT_LIMIT_S)
        except subprocess.TimeoutExpired:
            return fail("still running %d s after the request" % EXIT_LIMIT_S, said())
        if status != 0:
            return fail("exit status %d" % status, said())
        failed = written_log(station_copy, mode, said())
        return 0 if failed is None else failed
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def main():
    wine_run, exe, station, mode = sys.argv[1:5]
    work = tempfile.mkdtemp(prefix="talvane-exe-")
    proc = None
    try:
        station_copy = os.path.join(work, "station")
        shutil.copytree(station, station_copy)
        env = dict(os.environ, TALVANE_IPC_NAMESPACE="tx%d" % os.getpid())
        if mode.startswith("window-"):
            return with_window(wine_run, exe, station_copy, env, work, mode, sys.argv[5])
        proc = subprocess.Popen([wine_run, exe, "--headless"], cwd=station_copy, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        lines = []
        incoming = queue.Queue()

        def read():
            for line in proc.stdout:
                incoming.put(line)
            incoming.put(None)

        threading.Thread(target=read, daemon=True).start()

        windows_pid = None
        started = False
        while not started:
            try:
                line = incoming.get(timeout=START_LIMIT_S)
            except queue.Empty:
                return fail("no start-up within %d s" % START_LIMIT_S, lines)
            if line is None:
                return fail("ended before it had started (status %s)" % proc.wait(), lines)
            lines.append(line)
            found = re.search(r"Process ID=(\d+)", line)
            if found:
                windows_pid = found.group(1)
            started = STARTED_LINE in line
        if windows_pid is None:
            return fail("no process id in the log", lines)

        if mode == "close":
            kill = subprocess.run([wine_run, "taskkill", "/pid", windows_pid], env=env,
                                  capture_output=True, text=True, timeout=EXIT_LIMIT_S)
            if kill.returncode != 0:
                return fail("taskkill: %s%s" % (kill.stdout, kill.stderr), lines)
        elif mode == "interrupt":
            proc.send_signal(signal.SIGINT)
        else:
            return fail("unknown mode " + mode, lines)

        try:
            status = proc.wait(timeout=EXIT_LIMIT_S)
        except subprocess.TimeoutExpired:
            return fail("still running %d s after the request" % EXIT_LIMIT_S, lines)
        while True:
            line = incoming.get(timeout=EXIT_LIMIT_S)
            if line is None:
                break
            lines.append(line)
        if status != 0:
            return fail("exit status %d" % status, lines)

        failed = written_log(station_copy, mode, lines)
        return 0 if failed is None else failed
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
