"""End-to-end tests of the SkyScan head under wine, through a COM port: talvane.exe --headless
on a copy of the SkyScan example station whose PHCommPort names a free COM port of the prefix,
linked to the pseudo-terminal of skyscan-sim (a Linux program, built for the host), and
talvane-peer.exe as the coordinator.

Usage: skyscan_e2e.py --bin-dir DIR --source-dir DIR --wine-run SCRIPT --skyscan-sim PROGRAM CASE
Each CASE is one ctest entry (tests/windows/skyscan_e2e.cmake). Exit status 0 when it passes.
WINEPREFIX names the run's prefix (scripts/test-windows.sh makes it).
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from talvane_wine import case_main, Coordinator, Failure, Session, expect  # noqa: E402

STATION = "quenar-skyscan"
# Free names for the link; never COM1-COM4, which wine maps to the machine's own ports. The
# pseudo-terminal fixture of the port tests takes names from 50 up.
COM_NUMBERS = range(9, 50)


class SkyScanSim:
    """skyscan-sim on a pseudo-terminal that a free COM name of the prefix links to. Closing
    it (also on failure) stops the simulator and removes the link."""

    def __init__(self, program, options=()):
        self.dir = tempfile.mkdtemp(prefix="talvane-skyscan-")
        self.control_path = os.path.join(self.dir, "control")
        self.link = None
        self.proc = subprocess.Popen([program, *options, "--control", self.control_path],
                                     stdout=subprocess.PIPE, text=True)
        try:
            # The device's name is its first line, written once it serves (or nothing at all
            # when it could not start).
            self.device = self.proc.stdout.readline().strip()
            if not self.device.startswith("/dev/"):
                raise Failure("skyscan-sim did not start (status %s)" % self.proc.poll())
            devices = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
            for n in COM_NUMBERS:
                try:
                    os.symlink(self.device, os.path.join(devices, "com%d" % n))
                except FileExistsError:
                    continue
                self.link, self.com = os.path.join(devices, "com%d" % n), "COM%d" % n
                break
            if self.link is None:
                raise Failure("no free COM name in the prefix")
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def control(self, line):
        """One run-time control line (see skyscan-sim --help), e.g. "stall on"."""
        fd = os.open(self.control_path, os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, (line + "\n").encode())
        finally:
            os.close(fd)

    def close(self):
        if self.link is not None and os.path.lexists(self.link):
            os.unlink(self.link)
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


# The line's read time-outs with room for a simulator (and wine) that a busy machine runs
# late: a second for each answer, 100 ms of quiet to end a reply; the simulator's GOSUB1
# values come 500 ms apart (as tests/support/line_timing.h for the Linux tests).
ROOMY_LINE = ["Serial_nInputCharDelay 100", "Serial_inputPerCharTimeout 0", "Serial_inputAddlTimeout 1000"]
ROOMY_SIM = ["--value-gap", "500"]


def start_station(session, sim):
    """The coordinator and a running talvane.exe whose head is the simulator."""
    station = session.station(STATION, ['PHCommPort "%s"' % sim.com] + ROOMY_LINE)
    coordinator = Coordinator(session, station)
    talvane = session.start_talvane(station)
    expect(talvane.wait_for_text("Init port %s" % sim.com, 5) is not None,
           "Talvane did not open %s" % sim.com, talvane)
    expect(talvane.wait_for_text("SkyScan initialization result=0", 5) is not None,
           "the head did not initialise", talvane)
    return coordinator, talvane


def move(coordinator, talvane, az, ze, error):
    """A PointingHead request whose completion reply (op 2, the request's serial) must carry
    `error`."""
    try:
        return coordinator.step("send talvane PointingHead f64@0=%g f64@8=%g" % (az, ze),
                                "wait op=2 serial=last", "expect from=talvane error=%d" % error)
    except Failure as failure:
        raise Failure("move to %g, %g: %s\n%s" % (az, ze, failure, talvane.describe()))


def case_pointing_head(session, sim):
    """A move is answered with error 0 when the simulated head stops, and with error 1 when
    the head reports a fault."""
    coordinator, talvane = start_station(session, sim)
    move(coordinator, talvane, 30, 20, 0)
    sim.control("fault 2")
    move(coordinator, talvane, 60, 40, 1)


def case_stalled_line(session, sim):
    """The line stops taking bytes during a move: the write gives up after its bound with the
    line that says so, the move is answered with error 1, and once the line moves again so
    does the head."""
    coordinator, talvane = start_station(session, sim)
    coordinator.step("send talvane PointingHead f64@0=60 f64@8=30")
    expect(talvane.wait_for_text("Msec=0 ") is not None, "the move is not being checked", talvane)
    sim.control("stall on")
    # The first write refused is the first byte of a status command, at 9600 baud.
    timed_out = "Write to port %s timed out after 1001 ms: 0 of 1 bytes written" % sim.com
    expect(talvane.wait_for_text(timed_out) is not None, "no time-out line", talvane)
    try:
        coordinator.step("wait op=2 serial=last", "expect from=talvane error=1")
    except Failure as failure:
        raise Failure("the stalled move: %s\n%s" % (failure, talvane.describe()))

    sim.control("stall off")
    sim.control("speed 1000000")
    move(coordinator, talvane, 10, 10, 0)


# Each case with the simulator's options.
CASES = {
    "PointingHead": (case_pointing_head, ["--speed", "200"] + ROOMY_SIM),
    "StalledLine": (case_stalled_line, ["--speed", "1"] + ROOMY_SIM),
}


def main():
    def run(args):
        case, sim_options = CASES[args.case]
        # The wine programs stop first (the session closes first), then the simulator.
        with SkyScanSim(args.skyscan_sim, sim_options) as sim, \
                Session(args.bin_dir, args.source_dir, args.wine_run, "skyscan" + args.case) as session:
            case(session, sim)
    return case_main(CASES, [("--skyscan-sim", {"required": True})], run)


if __name__ == "__main__":
    sys.exit(main())
