"""Runs the Windows programs of Talvane under wine as real processes, for end-to-end tests.

Reusable pieces: `Session` starts programs (and kills every one it started when it closes,
also on failure), `Session.station()` copies an example station to a temporary directory,
`Session.start_talvane()` starts talvane.exe --headless there, and `Coordinator` is a
talvane-peer.exe that created the message area and takes steps one at a time on its standard
input (the area lives only while a process holds it, as with the real coordinator).

Every program runs through scripts/wine-run.sh, inside the prefix that
scripts/test-windows.sh made; TALVANE_IPC_NAMESPACE is set by the session, so that tests
running side by side never share a named object. Waits are bounded and generous: under wine
a program takes seconds to start. Nothing here measures time.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

# Talvane under wine takes seconds to start; a test fails only after this long.
START_TIMEOUT = 60.0
STEP_TIMEOUT = 60.0
RUNNING_LINE = "Talvane log will be written every"


class Failure(Exception):
    pass


class Proc:
    """One program under wine, its output collected by threads as it comes."""

    def __init__(self, args, cwd, env, stdin=False):
        self.args = args
        self.popen = subprocess.Popen(
            args, cwd=cwd, env=env, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            # A group of its own, so that stopping it stops wine's helpers with it.
            start_new_session=True)
        self._lock = threading.Condition()
        self._out = []
        self._err = []
        self._closed = 0
        for stream, sink in ((self.popen.stdout, self._out), (self.popen.stderr, self._err)):
            threading.Thread(target=self._collect, args=(stream, sink), daemon=True).start()

    def _collect(self, stream, sink):
        for raw in iter(stream.readline, b""):
            # Windows programs write CR LF; lines are compared without it.
            line = raw.decode("utf-8", "replace").rstrip("\r\n").rstrip("\r")
            with self._lock:
                sink.append(line)
                self._lock.notify_all()
        with self._lock:
            self._closed += 1
            self._lock.notify_all()

    @property
    def out(self):
        with self._lock:
            return list(self._out)

    @property
    def err(self):
        with self._lock:
            return list(self._err)

    def wait_for_line(self, predicate, timeout, start=0, stderr=False):
        """Index of the first stdout (or stderr) line from `start` on that satisfies
        `predicate`, or None once `timeout` s pass or the program has ended without one. The
        two streams are read by threads of their own: a line on one says nothing of how far
        the other has been read."""
        lines = self._err if stderr else self._out
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for i in range(start, len(lines)):
                    if predicate(lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0 or self._closed == 2:
                    return None
                self._lock.wait(min(left, 0.5))

    def wait_for_text(self, text, timeout=START_TIMEOUT, start=0, stderr=False):
        return self.wait_for_line(lambda line: text in line, timeout, start, stderr)

    def write(self, text):
        self.popen.stdin.write(text.encode())
        self.popen.stdin.flush()

    def finish(self, timeout=STEP_TIMEOUT):
        """Waits for the program to end; its status. Kills it when it outlives `timeout`."""
        try:
            status = self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("%s did not end within %.0f s" % (" ".join(self.args), timeout))
        with self._lock:
            deadline = time.monotonic() + 5
            while self._closed < 2 and time.monotonic() < deadline:
                self._lock.wait(0.5)
        return status

    def kill(self):
        if self.popen.poll() is None:
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.popen.wait(10)
        except subprocess.TimeoutExpired:
            pass

    def describe(self):
        status = self.popen.poll()
        state = "still running" if status is None else "ended with status %d" % status
        return "%s (%s)\n--- stdout\n%s\n--- stderr\n%s" % (
            " ".join(self.args), state, "\n".join(self.out), "\n".join(self.err))


class Coordinator:
    """talvane-peer.exe playing Dirvo: it creates the area, owns the coordinator's window and
    runs steps as they are written to it. step() returns the lines the steps printed."""

    def __init__(self, session, cwd, options=()):
        self.proc = session.start(["talvane-peer.exe", "--create", "--timeout", "30000", *options,
                                   "--script", "-"], cwd=cwd, stdin=True)
        self._marks = 0
        self._seen = 0
        self.step("status")

    def step(self, *steps, timeout=STEP_TIMEOUT):
        self._marks += 1
        mark = "@@ step %d done" % self._marks
        self.proc.write("".join(s + "\n" for s in steps) + "echo " + mark + "\n")
        at = self.proc.wait_for_line(lambda line: line == mark, timeout, self._seen)
        if at is None:
            raise Failure("the coordinator did not finish %r\n%s" % (steps, self.proc.describe()))
        lines = self.proc.out[self._seen:at]
        self._seen = at + 1
        return lines


class Session:
    """Starts the programs of one test in one IPC namespace and stops them all at the end."""

    def __init__(self, bin_dir, source_dir, wine_run, name):
        self.bin_dir = os.path.abspath(bin_dir)
        self.source_dir = os.path.abspath(source_dir)
        self.wine_run = os.path.abspath(wine_run)
        self.env = dict(os.environ)
        self.env["TALVANE_IPC_NAMESPACE"] = "e2e-%s-%d" % (re.sub(r"[^A-Za-z0-9]", "", name), os.getpid())
        self.procs = []
        self.dirs = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            proc.kill()
        if os.environ.get("TALVANE_E2E_VERBOSE"):
            for proc in self.procs:
                print("=== " + proc.describe())
        for d in self.dirs:
            shutil.rmtree(d, ignore_errors=True)
        return False

    def sibling(self, name):
        """A session of the same programs in an IPC namespace of its own, for another suite
        run beside (or after) this one's."""
        return Session(self.bin_dir, self.source_dir, self.wine_run, name)

    def start(self, args, cwd, stdin=False):
        exe = os.path.join(self.bin_dir, args[0])
        proc = Proc([self.wine_run, exe, *args[1:]], cwd, self.env, stdin)
        self.procs.append(proc)
        return proc

    def run(self, args, cwd, timeout=STEP_TIMEOUT):
        """Runs a program to its end: (status, stdout lines, stderr lines)."""
        proc = self.start(args, cwd)
        status = proc.finish(timeout)
        return status, proc.out, proc.err

    def station(self, example, control=(), sim=()):
        """A copy of examples/EXAMPLE in a temporary directory, with `control` lines added to
        its control file and `sim` lines to its TalvaneSim.txt (a later line overrides)."""
        d = tempfile.mkdtemp(prefix="talvane-e2e-")
        self.dirs.append(d)
        src = os.path.join(self.source_dir, "examples", example)
        for name in os.listdir(src):
            shutil.copy(os.path.join(src, name), d)
        for name, lines in (("TalvaneControlFile.txt", control), ("TalvaneSim.txt", sim)):
            if lines:
                with open(os.path.join(d, name), "a") as f:
                    f.write("\n" + "".join(line + "\n" for line in lines))
        return d

    def start_talvane(self, station, options=()):
        """talvane.exe --headless in `station`, once it has started."""
        talvane = self.start(["talvane.exe", "--headless", *options], cwd=station)
        if talvane.wait_for_text(RUNNING_LINE, START_TIMEOUT) is None:
            raise Failure("talvane.exe did not start\n" + talvane.describe())
        return talvane


def expect(condition, what, *procs):
    if not condition:
        raise Failure(what + "".join("\n" + p.describe() for p in procs))


def case_main(cases, own_options, run):
    """The command line every end-to-end script takes (--bin-dir, --source-dir, --wine-run and
    the name of one of `cases`) with the script's `own_options` ((flag, argparse keywords)
    pairs); `run(args)` runs the case. Prints "passed" or "FAILED: ..." and gives the exit
    status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--wine-run", required=True)
    for flag, keywords in own_options:
        parser.add_argument(flag, **keywords)
    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args()
    try:
        run(args)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("passed")
    return 0
