#!/usr/bin/env python3
"""Runs a Windows test program under wine with a free COM name of the prefix linked to the
pseudo-terminal of skyscan-sim (a Linux program, built for the host).

Usage: skyscan_editor_fixture.py SKYSCAN_SIM WINE_RUN PROGRAM [ARGS...]
WINEPREFIX names the run's prefix; the COM name goes to the program in TALVANE_TEST_COM.
The simulator and the link are removed when the program ends, also on failure."""
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from skyscan_e2e import SkyScanSim  # noqa: E402


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sim_program, wine_run, program = sys.argv[1:4]
    child = None

    def stop(signum, frame):
        # ctest's time-out: the program goes too, so that no port stays open.
        if child is not None:
            child.kill()
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    with SkyScanSim(sim_program) as sim:
        child = subprocess.Popen([wine_run, program, *sys.argv[4:]],
                                 env=dict(os.environ, TALVANE_TEST_COM=sim.com))
        return child.wait()


if __name__ == "__main__":
    sys.exit(main())
