"""End-to-end tests of the Windows programs under wine: talvane.exe --headless on a copied
example station, driven by talvane-peer.exe as the coordinator, read by talvane-debugview.exe.

Usage: e2e_test.py --bin-dir DIR --source-dir DIR --wine-run SCRIPT CASE
Each CASE is one ctest entry (tests/windows/e2e.cmake). Exit status 0 when the case passes.
"""

import os
import re
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from talvane_wine import case_main, STEP_TIMEOUT, Coordinator, Failure, Session, expect  # noqa: E402
import reply_payloads  # noqa: E402

# The scene selector's station, without its SkyScan head (the serial link has tests of its
# own) and with the mechanisms quick.
STATION = "quenar-skyscan"
CONTROL = ["PHType             2"]
SIM = ["scene travel 0.3", "filter travel 0.3", "extender travel 0.3"]

POST_FROM_TALVANE = "post msg=1282 wParam=2 (Talvane) lParam=0"


def has(lines, text):
    return any(text in line for line in lines)


def case_round_trips(session):
    """Identify, Scene with its completion, State, DigitalOut and a two-part Log directory
    change; every reply is posted to the coordinator's own window with wParam 2."""
    station = session.station(STATION, CONTROL, SIM)
    coordinator = Coordinator(session, station)
    window = [l for l in coordinator.step("status") if l.startswith("coordinatorWindow=")]
    expect(window and window[0] != "coordinatorWindow=0", "the area names no coordinator window",
           coordinator.proc)
    talvane = session.start_talvane(station)
    expect(has(talvane.out, " Dirvo has allocated shared memory"), "Talvane did not attach", talvane)

    printed = []
    requests = [
        ("Identify", ["send talvane Identify", "wait op=talvane.Identify serial=last",
                      "expect from=talvane error=0"]),
        ("Scene", ["send talvane Scene i32@0=0", "wait op=2 serial=last", "expect from=talvane error=0"]),
        ("State", ["send talvane State", "wait op=talvane.State serial=last",
                   "expect from=talvane error=0"]),
        # A line the board lacks: answered with the board's error.
        ("DigitalOut", ["send talvane DigitalOut i32@0=40 i32@4=0 i32@8=100",
                        "wait op=talvane.DigitalOut serial=last", "expect from=talvane error=1"]),
    ]
    for name, steps in requests:
        try:
            printed += coordinator.step(*steps)
        except Failure as failure:
            raise Failure("%s: %s\n%s" % (name, failure, talvane.describe()))
        at = talvane.wait_for_text("Received message from Dirvo: op=%s serial=" % name)
        expect(at is not None, "Talvane did not log the %s request" % name, talvane)

    logs = os.path.join(station, "logs")
    os.mkdir(logs)
    windows_logs = "Z:" + logs.replace("/", "\\")
    printed += coordinator.step("logdir talvane night %s 23 20" % windows_logs)
    expect(sum(1 for l in printed if l.startswith("sent log directory part")) == 2,
           "the directory change did not go in two parts", coordinator.proc)
    expect(talvane.wait_for_text("Log file directory changed from . to " + windows_logs) is not None,
           "the directory change was not made", talvane)

    # Posts wait in the window's queue until the peer looks; one per reply at least.
    printed += coordinator.step("sleep 500", "drain")
    posts = [l for l in printed if l.startswith("post ")]
    expect(len(posts) >= len(requests) and all(p == POST_FROM_TALVANE for p in posts),
           "posts to the coordinator's window: %r" % posts, coordinator.proc, talvane)


def case_window_round_trips(session):
    """talvane.exe with its window: the coordinator's requests reach the dialog (the listener's
    wake-up, the dispatcher), and the replies come back as they do headless."""
    station = session.station(STATION, CONTROL, SIM)
    coordinator = Coordinator(session, station)
    # No log echo with the window: the first request waits for the start-up (peer's time-out).
    talvane = session.start(["talvane.exe"], cwd=station)
    printed = []
    for name, steps in [
        ("Identify", ["send talvane Identify", "wait op=talvane.Identify serial=last",
                      "expect from=talvane error=0"]),
        ("Scene", ["send talvane Scene i32@0=0", "wait op=2 serial=last", "expect from=talvane error=0"]),
    ]:
        try:
            printed += coordinator.step(*steps)
        except Failure as failure:
            raise Failure("%s: %s\n%s" % (name, failure, talvane.describe()))
    printed += coordinator.step("sleep 500", "drain")
    posts = [l for l in printed if l.startswith("post ")]
    expect(len(posts) >= 2 and all(p == POST_FROM_TALVANE for p in posts),
           "posts to the coordinator's window: %r" % posts, coordinator.proc, talvane)


def case_debugview(session):
    """talvane-debugview.exe reads Talvane's lines from the debug area's ring, and the figures
    behind it under their Windows names: the working-set figures are Talvane's minimum and
    maximum working-set sizes, as another process reads them. The area goes with Talvane."""
    station = session.station(STATION, CONTROL, SIM)
    talvane = session.start_talvane(station)
    status, out, err = session.run(["talvane-debugview.exe"], station)
    expect(status == 0, "talvane-debugview.exe ended %d: %s" % (status, err))
    expect(has(out, "  Starting Talvane v1.63  12/8/14"), "no start-up line in the ring:\n" + "\n".join(out))
    expect(has(out, "  " + "Talvane log will be written every"), "no later line:\n" + "\n".join(out))
    figures = out[-5:]
    labels = [re.sub(r"\d+", "N", line) for line in figures]
    expect(labels == ["Working set minimum: N bytes", "Working set maximum: N bytes", "GDI objects: N",
                      "USER objects: N", "Heap allocated since start: N bytes"],
           "the process figures:\n" + "\n".join(out))

    pid = re.search(r"Process ID=(\d+) ", "\n".join(talvane.out))
    expect(pid is not None, "Talvane logged no process id", talvane)
    status, sizes, err = session.run([session.partner, "working-set", pid.group(1)], station)
    expect(status == 0 and len(sizes) == 1, "the partner read no working-set sizes: %d %r %r" % (status, sizes, err))
    minimum, maximum = (int(n) % 2**32 for n in sizes[0].split())
    shown = [int(re.search(r"(\d+)", line).group(1)) for line in figures[:2]]
    expect(shown == [minimum, maximum], "working sets shown %r, read from outside %r" % (shown, [minimum, maximum]))

    talvane.kill()
    status, out, err = session.run(["talvane-debugview.exe"], station)
    expect(status == 1 and err == ['talvane-debugview: no debug area "TalvaneDebug" (is Talvane running?)'],
           "after Talvane ended: %d %r %r" % (status, out, err))


def case_prompt_path(session):
    """A headless message box shows a path as it is. Started in a folder named Debug, Talvane
    looks for its control file one folder up, and names it with one backslash."""
    folder = tempfile.mkdtemp(prefix="talvane-e2e-")
    session.dirs.append(folder)
    debug = os.path.join(folder, "Debug")
    os.mkdir(debug)
    status, out, err = session.run(["talvane.exe", "--headless", "--quiet"], debug)
    expect(status == 1, "talvane.exe without a control file ended %d: %r" % (status, err))
    for box in ("[warning] The talvane control file '..\\TalvaneControlFile.txt' was not found",
                "[error] Unable to read, or errors in, control file ..\\TalvaneControlFile.txt"):
        expect(box in err, "no box %r in:\n%s" % (box, "\n".join(err)))


def case_second_copy(session):
    """A second talvane.exe is refused by the single-instance mutex."""
    station = session.station(STATION, CONTROL, SIM)
    session.start_talvane(station)
    status, out, err = session.run(["talvane.exe", "--headless"], station)
    expect(status == 1, "the second copy ended with %d" % status)
    expect(err == ["[error] Another copy of Talvane is already running", "    ",
                   "    This copy exits"], "its message: %r" % err)
    expect(out == [], "it wrote: %r" % out)


def case_abandoned_mutex(session):
    """A peer that dies holding "SharedMemoryMutex" leaves it abandoned; the next round trip
    goes on, and the process that takes the mutex next reports the recovery once."""
    station = session.station(STATION, CONTROL, SIM)
    coordinator = Coordinator(session, station)
    talvane = session.start_talvane(station)
    status, out, err = session.run(["talvane-peer.exe", "--as", "imvex", "--die-at=mid-write", "-e",
                                    "send talvane Identify"], station)
    expect(status == 137, "the dying peer ended with %d: %s" % (status, err))
    printed = coordinator.step("send talvane Identify", "wait op=talvane.Identify serial=last",
                               "expect from=talvane error=0")
    expect(has(printed, "received "), "no reply", coordinator.proc)
    # Said on the coordinator's standard error, which is read apart from its output.
    coordinator.proc.wait_for_text("Message area mutex recovered", STEP_TIMEOUT, stderr=True)
    recovered = [l for l in coordinator.proc.err if "Message area mutex recovered" in l]
    expect(len(recovered) == 1, "recovery reports: %r" % recovered, coordinator.proc, talvane)
    expect(not has(talvane.out, "Message area fault"), "Talvane found a fault", talvane)


def case_payloads(session):
    """The replies' bytes equal those the Linux build gives (reply_payloads.txt); each station
    is a suite of its own."""
    tables = reply_payloads.load(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                              "reply_payloads.txt"))
    for index, table in enumerate(tables):
        with session.sibling("payloads%d" % index) as suite:
            station = suite.station(table.station, table.control, table.sim)
            coordinator = Coordinator(suite, station)
            talvane = suite.start_talvane(station)
            reply_payloads.check_cases(table, coordinator, talvane, expect, STEP_TIMEOUT)


def case_ctl(session):
    """talvane-ctl.exe says when Talvane is not running or runs stand-alone; with the
    coordinator running it reads a move's outcome from the debug area and leaves the completion
    in the coordinator's queue, and takes a State reply from the idle Parlo's queue."""
    station = session.station(STATION, CONTROL, SIM)
    status, out, err = session.run(["talvane-ctl.exe", "state"], station)
    expect(status == 3 and out == ["Talvane is not running, and no coordinator's message area exists."],
           "without Talvane: %d %r %r" % (status, out, err))
    talvane = session.start_talvane(station)
    status, out, err = session.run(["talvane-ctl.exe", "state"], station)
    expect(status == 3 and out and out[0].startswith("Talvane is running stand-alone: no coordinator's"),
           "stand-alone: %d %r %r" % (status, out, err))
    talvane.kill()

    coordinator = Coordinator(session, station)
    talvane = session.start_talvane(station)
    status, out, err = session.run(["talvane-ctl.exe", "scene", "laser"], station)
    expect(status == 0 and "Outcome from the station log in the debug area (read-only)." in out
           and "Done: scene laser" in out, "scene laser: %d %r %r" % (status, out, err), talvane)
    serial = re.search(r"\) serial (\d+)", "\n".join(out)).group(1)
    printed = coordinator.step("wait 5000 op=2 from=talvane serial=" + serial)
    expect(has(printed, "received from=Talvane(2) to=Dirvo(0) op=2 (NoOp) serial=%s error=0" % serial),
           "the coordinator did not find the completion", coordinator.proc, talvane)
    status, out, err = session.run(["talvane-ctl.exe", "state"], station)
    expect(status == 0 and has(out, "Outcome from the reply in Parlo's queue") and has(out, "  version=163"),
           "state: %d %r %r" % (status, out, err), talvane)


CASES = {
    "Ctl": case_ctl,
    "RoundTrips": case_round_trips,
    "WindowRoundTrips": case_window_round_trips,
    "DebugView": case_debugview,
    "SecondCopyRefused": case_second_copy,
    "PromptPath": case_prompt_path,
    "AbandonedMutex": case_abandoned_mutex,
    "ReplyPayloads": case_payloads,
}


def main():
    def run(args):
        with Session(args.bin_dir, args.source_dir, args.wine_run, args.case) as session:
            session.partner = args.partner
            CASES[args.case](session)
    partner = {"help": "talvane_win32_partner.exe, which looks at a process from outside"}
    return case_main(CASES, [("--partner", partner)], run)


if __name__ == "__main__":
    sys.exit(main())
