#!/usr/bin/env python3
"""talvane.exe --headless on a copy of an example station under wine, asked to stop once it
has started; checks how it ended.

Usage: talvane_exe_close_fixture.py WINE_RUN TALVANE_EXE STATION_DIR MODE
MODE close:     `taskkill /pid N` (a close sent to its window) ends it as OK does: exit status
                0, the log file ends with the end-of-log line.
MODE interrupt: Ctrl-C (wine turns SIGINT into the console's Ctrl-C) closes it as Cancel
                does: exit status 0, the pending lines written, the log not ended.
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

STARTED_LINE = "Talvane log will be written every"
END_OF_LOG = "* END OF LOG *"
START_LIMIT_S = 120
EXIT_LIMIT_S = 60


def fail(message, lines):
    sys.stderr.write("FAILED: %s\n--- talvane.exe said:\n%s\n" % (message, "".join(lines[-40:])))
    return 1


def main():
    wine_run, exe, station, mode = sys.argv[1:5]
    work = tempfile.mkdtemp(prefix="talvane-exe-")
    proc = None
    try:
        station_copy = os.path.join(work, "station")
        shutil.copytree(station, station_copy)
        env = dict(os.environ, TALVANE_IPC_NAMESPACE="tx%d" % os.getpid())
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
        return 0
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
