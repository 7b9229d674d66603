"""The board and the USB devices of talvane.exe through their vendor libraries loaded at run
time, under wine: the stand-ins made from the simulated station (board_library_standin.dll,
piusb_standin_cdecl.dll) give the replies of reply_payloads.txt; a station without TalvaneSim.txt
loads OLDAAPI64.dll and PiUsb.dll by itself, and when they are not there, or a library lacks a
call, or finds no board, the start-up line says so, the piece is absent and Talvane answers;
--check-config names the file each library was loaded from, or why it is missing.

Usage: board_library_test.py --bin-dir DIR --source-dir DIR --wine-run SCRIPT
       --standin DLL --standin-lacking DLL --usb-standin DLL CASE
"""

import os
import re
import shutil
import sys

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from talvane_wine import case_main, STEP_TIMEOUT, Coordinator, Session, expect  # noqa: E402
import reply_payloads  # noqa: E402

STATION = "nordal-halden-wheel"


def has(lines, text):
    return any(text in line for line in lines)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def answers_identify(coordinator, talvane):
    printed = coordinator.step("send talvane Identify", "wait op=talvane.Identify serial=last",
                               "expect from=talvane error=0")
    expect(has(printed, "received "), "Identify was not answered", coordinator.proc, talvane)


def case_payloads(session, args):
    """Through the stand-ins, the replies' bytes are the built-in simulation's; each station is
    a suite of its own."""
    tables = reply_payloads.load(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                              "reply_payloads.txt"))
    library = windows_path(args.standin)
    usb = windows_path(args.usb_standin)
    for index, table in enumerate(tables):
        with session.sibling("boardpayloads%d" % index) as suite:
            station = suite.station(table.station, table.control, table.sim)
            for name in ("TalvaneBoardStandIn.txt", "TalvaneUsbStandIn.txt"):
                shutil.copy(os.path.join(station, "TalvaneSim.txt"), os.path.join(station, name))
            coordinator = Coordinator(suite, station)
            talvane = suite.start_talvane(station, ["--board-library=" + library, "--usb-library=" + usb])
            expect(has(talvane.out, "Board: real (%s, Open Layers" % library), "the stand-in was not loaded",
                   talvane)
            expect(has(talvane.out, "USB shutters and relays: real (%s)" % usb), "the USB stand-in was not loaded",
                   talvane)
            reply_payloads.check_cases(table, coordinator, talvane, expect, STEP_TIMEOUT)


def unserving(session, options, line_pattern, driver_init, standin_settings=None):
    """Talvane on the station without TalvaneSim.txt: the board's line matches, the board is
    absent, and Identify is answered."""
    station = session.station(STATION)
    os.remove(os.path.join(station, "TalvaneSim.txt"))
    if standin_settings is not None:
        with open(os.path.join(station, "TalvaneBoardStandIn.txt"), "w") as f:
            f.write(standin_settings)
    coordinator = Coordinator(session, station)
    talvane = session.start_talvane(station, options)
    expect(talvane.wait_for_line(lambda l: re.search(r" " + line_pattern, l) is not None, 10) is not None,
           "no start-up line matching %r" % line_pattern, talvane)
    expect(talvane.wait_for_line(lambda l: re.search(r"^talvane: " + line_pattern, l) is not None, 10,
                                 stderr=True) is not None,
           "not on standard error: %r" % line_pattern, talvane)
    expect(talvane.wait_for_text(driver_init, 10) is not None, "not logged: " + driver_init, talvane)
    expect(talvane.wait_for_text("Subsystem enumeration: nAD=0 nDA=0 nDIn=0 nDOut=0 nCtrTim=0 nDIOBits=0", 10)
           is not None, "a board was found", talvane)
    answers_identify(coordinator, talvane)
    return talvane


def case_default_library_missing(session, args):
    talvane = unserving(session, [], r"Board: missing \(OLDAAPI64\.dll: error 126\b", "Driver init  Result=-1")
    # PiUsb.dll is not there either: every USB device is unavailable, and said so.
    expect(talvane.wait_for_line(lambda l: re.search(
        r"^talvane: USB shutters and relays: missing \(PiUsb\.dll: error 126\b", l) is not None, 10,
        stderr=True) is not None, "PiUsb.dll not named missing", talvane)
    expect(any(re.search(r" Cal +40031 +no \?", l) for l in talvane.out), "a shutter was found", talvane)


def case_lacking_a_call(session, args):
    library = windows_path(args.standin_lacking)
    unserving(session, ["--board-library=" + library],
              re.escape("Board: missing (%s: no function olDaGetChannelFilter)" % library), "Driver init  Result=-1")


def case_no_board(session, args):
    library = windows_path(args.standin)
    unserving(session, ["--board-library=" + library], re.escape("Board: real (%s, Open Layers" % library),
              "Driver init  Result=41", "board none\n")


def case_check_config(session, args):
    """--check-config in a station without TalvaneSim.txt: the board through the stand-in named
    with its option, with the file Windows loaded and its version under its line, and the
    build's own PiUsb.dll, which is not there, missing as start-up will say."""
    station = session.station(STATION)
    os.remove(os.path.join(station, "TalvaneSim.txt"))
    library = windows_path(args.standin)
    status, out, err = session.run(["talvane.exe", "--check-config", "--board-library=" + library], station)
    expect(status == 0, "check refused the station (%d): %r %r" % (status, out, err))
    board = [i for i, l in enumerate(out) if l.startswith("Board: real (%s, Open Layers" % library)]
    expect(len(board) == 1 and board[0] + 1 < len(out), "no board line: %r" % out)
    below = out[board[0] + 1]
    want = "    loaded from %s, version Open Layers 7.8.5 (simulated)" % library
    # The file as Windows names it: the same path, in whatever case it keeps.
    expect(below.lower() == want.lower(), "under the board's line: %r, want %r" % (below, want))
    expect(any(re.match(r"USB shutters and relays: missing \(PiUsb\.dll: error 126\b", l) for l in out),
           "PiUsb.dll not named missing: %r" % out)


CASES = {
    "Payloads": case_payloads,
    "DefaultLibraryMissing": case_default_library_missing,
    "LackingACall": case_lacking_a_call,
    "NoBoard": case_no_board,
    "CheckConfig": case_check_config,
}


def main():
    def run(args):
        with Session(args.bin_dir, args.source_dir, args.wine_run, "board" + args.case) as session:
            CASES[args.case](session, args)
    required = {"required": True}
    return case_main(CASES, [("--standin", required), ("--standin-lacking", required), ("--usb-standin", required)],
                     run)


if __name__ == "__main__":
    sys.exit(main())
