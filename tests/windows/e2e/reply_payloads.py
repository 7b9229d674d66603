"""Reads tests/windows/reply_payloads.txt (its format is described at its top)."""


class Case:
    def __init__(self, name):
        self.name = name
        self.steps = []
        self.payload = None


class Table:
    def __init__(self):
        self.station = None
        self.control = []
        self.sim = []
        self.cases = []


def load(path):
    table = Table()
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            key, _, rest = line.partition(" ")
            if key == "station":
                table.station = rest
            elif key == "control":
                table.control.append(rest)
            elif key == "sim":
                table.sim.append(rest)
            elif key == "case":
                table.cases.append(Case(rest))
            elif key == "step":
                table.cases[-1].steps.append(rest)
            elif key == "payload":
                table.cases[-1].payload = "payload " + rest
            else:
                raise ValueError("%s: unknown line %r" % (path, line))
    return table


def matches(expected, got):
    """'?' in the expected line stands for any one character."""
    return len(expected) == len(got) and all(e == "?" or e == g for e, g in zip(expected, got))
