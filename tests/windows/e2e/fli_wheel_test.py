"""The FLI colour wheel of talvane.exe --wheel=fli under wine: without libfli.dll the wheel is
absent, the start-up line says why and Talvane runs on; with a library named by path (the
stand-in fake_libfli.dll, one wheel of 7 positions) a Filter request moves the wheel.

Usage: fli_wheel_test.py --bin-dir DIR --source-dir DIR --wine-run SCRIPT --fake-fli DLL CASE
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from talvane_wine import case_main, Coordinator, Session, expect  # noqa: E402

# The colour-wheel station; the wheel is position 0 at start in the stand-in.
STATION = "nordal-halden-wheel"


def has(lines, text):
    return any(text in line for line in lines)


def filter_request(position):
    return ["send talvane Filter i32@0=1 i32@4=%d" % position, "wait op=2 serial=last"]


def case_no_library(session, fake_dll):
    """No libfli.dll anywhere wine looks: logged, no wheel, requests still answered."""
    station = session.station(STATION)
    coordinator = Coordinator(session, station)
    talvane = session.start_talvane(station, ["--wheel=fli"])
    expect(talvane.wait_for_line(lambda l: re.search(
        r"Colour wheel: missing \(FLI library not loaded: libfli\.dll: error 126\b.*; no wheel will be found\)",
        l) is not None, 10) is not None, "no line saying the library is missing", talvane)
    expect(talvane.wait_for_line(lambda l: re.search(r"FLIList err=-\d+  nWheels=0$", l) is not None, 10)
           is not None, "the wheel was not found absent", talvane)
    printed = coordinator.step("send talvane Identify", "wait op=talvane.Identify serial=last",
                               "expect from=talvane error=0")
    expect(has(printed, "received "), "Identify was not answered", coordinator.proc, talvane)
    # An absent wheel never arrives: the request is answered with error 1.
    printed = coordinator.step(*filter_request(2), "expect from=talvane error=1")
    expect(has(printed, "received "), "the Filter request was not answered", coordinator.proc, talvane)


def case_fake_library(session, fake_dll):
    """The stand-in library by path: the wheel is found and moved by a Filter request."""
    station = session.station(STATION)
    windows_path = "Z:" + os.path.abspath(fake_dll).replace("/", "\\")
    coordinator = Coordinator(session, station)
    talvane = session.start_talvane(station, ["--fli-library=" + windows_path])
    for line in ["Colour wheel: real (FLI library %s)" % windows_path,
                 "FLIGetLibVersion err=0  Lib vn=Talvane test wheel library",
                 "Wheel 0 filename=\"fakewheel0\"  modelName=\"Test wheel 7\"",
                 "FLIGetFilterCount err=0  nFilters=7",
                 "FilterWheelPositionGet err=0  currentPosition=0 remaining steps=0"]:
        expect(talvane.wait_for_text(line, 10) is not None, "not logged: " + line, talvane)
    printed = coordinator.step(*filter_request(3), "expect from=talvane error=0")
    expect(has(printed, "received "), "the Filter request was not answered", coordinator.proc, talvane)
    for line in ["Color wheel filter change from 0 to 3", "FLISetFilterPos err=0  rqPosition=3",
                 "FLIGetFilterPos err=0  currentPosition=3"]:
        expect(talvane.wait_for_text(line, 10) is not None, "not logged: " + line, talvane)


CASES = {
    "NoLibrary": case_no_library,
    "FakeLibrary": case_fake_library,
}


def main():
    def run(args):
        with Session(args.bin_dir, args.source_dir, args.wine_run, "fli" + args.case) as session:
            CASES[args.case](session, args.fake_fli)
    return case_main(CASES, [("--fake-fli", {"required": True})], run)


if __name__ == "__main__":
    sys.exit(main())
