"""Reads tests/windows/reply_payloads.txt (its format is described at its top) and holds a
running Talvane to it."""


class Case:
    def __init__(self, name):
        self.name = name
        self.steps = []
        self.payload = None
        self.logs = []


class Table:
    """One station run and the cases asked of it."""

    def __init__(self, station):
        self.station = station
        self.control = []
        self.sim = []
        self.cases = []


def load(path):
    """The file's stations, in order, each a Table."""
    tables = []
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            key, _, rest = line.partition(" ")
            if key == "station":
                tables.append(Table(rest))
                continue
            if not tables:
                raise ValueError("%s: before the first station: %r" % (path, line))
            table = tables[-1]
            if key == "control":
                table.control.append(rest)
            elif key == "sim":
                table.sim.append(rest)
            elif key == "case":
                table.cases.append(Case(rest))
            elif key == "step" and table.cases:
                table.cases[-1].steps.append(rest)
            elif key == "payload" and table.cases:
                table.cases[-1].payload = "payload " + rest
            elif key == "log" and table.cases:
                table.cases[-1].logs.append(rest)
            else:
                raise ValueError("%s: unknown line %r" % (path, line))
    return tables


def matches(expected, got):
    """'?' in the expected line stands for any one character."""
    return len(expected) == len(got) and all(e == "?" or e == g for e, g in zip(expected, got))


def check_cases(table, coordinator, talvane, expect, timeout):
    """Runs each case of `table` through `coordinator`: the last message taken must be the
    case's payload, and Talvane's log (its echo on standard output) must show each of the case's
    log texts while the case runs. `expect(condition, what, *procs)` reports a failure."""
    for case in table.cases:
        expect(case.payload is not None or case.logs, "%s checks nothing" % case.name)
        before = len(talvane.out)
        if case.payload is None:
            coordinator.step(*case.steps)
        else:
            printed = coordinator.step(*case.steps, "dump")
            got = [l for l in printed if l.startswith("payload ")]
            expect(len(got) == 1 and matches(case.payload, got[0]),
                   "%s: got %r, want %s" % (case.name, got, case.payload), coordinator.proc, talvane)
        for text in case.logs:
            expect(talvane.wait_for_text(text, timeout, start=before) is not None,
                   "%s: not logged: %s" % (case.name, text), talvane)
