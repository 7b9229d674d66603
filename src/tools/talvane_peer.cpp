// talvane-peer: plays any process of the suite on the shared message area, to drive Talvane
// (or another peer) by hand or from a script: creates the area as the coordinator does or
// attaches to it, sends any operation with typed parameters, waits for messages and prints
// them decoded, replies, and answers Position requests as the coordinator would.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "messaging/message.h"
#include "messaging/message_area.h"
#include "messaging/message_text.h"
#include "messaging/operation_table.h"
#include "platform/window_posts.h"
#include "platform/ipc_names.h"
#include "platform/object_owner.h"
#include "platform/process_self.h"
#include "tools/peer_burst.h"

namespace {

using namespace talvane;
using std::chrono::milliseconds;

constexpr const char* kUsage =
    "Usage: talvane-peer [OPTIONS] [STEP]\n"
    "\n"
    "Plays one process of the suite (Dirvo, Imvex, Talvane, Parlo or Sifra) on the shared\n"
    "message area: sends operations with typed parameters, waits for messages and prints them\n"
    "decoded, replies, and answers Position requests as Dirvo would. Steps run in order: those\n"
    "of --script, then those of -e, then the one on the command line.\n"
    "\n"
    "Options:\n"
    "  --as P          the process to play: name or number 0-4 (default dirvo)\n"
    "  --create        create the area and Reset it, as Dirvo does (default: attach to it)\n"
    "  --size BYTES    size of a created area (default 65536)\n"
    "  --area NAME     name of the area (default SharedMemoryArea)\n"
    "  --timeout MS    default time-out of wait and serve-position (default 5000)\n"
    "  --site LAT,LON  the station serve-position computes for: degrees north and east\n"
    "                  (default 0,0)\n"
    "  --script FILE   read steps from FILE, one per line; blank lines and lines starting\n"
    "                  with # are skipped. FILE '-' is standard input, each step run as its\n"
    "                  line arrives (so that a driver can wait for echo before the next)\n"
    "  -e STEP         one step (repeatable)\n"
    "  --cleanup       at exit, remove the area, its mutex and the five events\n"
    "  --die-at POINT  (test aid) kill this peer at POINT of its first send or wait (SIGKILL;\n"
    "                  on Windows TerminateProcess, exit status 137): before-lock (before\n"
    "                  taking the area's mutex), mid-write (holding the mutex, half of the\n"
    "                  slot written), mid-link (holding the mutex, the slot linked to its\n"
    "                  queue but the tail not moved), after-queue (message queued, the\n"
    "                  receiver not yet woken), waiting (asleep in the wait on\n"
    "                  its event, its queue not looked at; Linux only, as it reads /proc).\n"
    "                  Inside a compaction of the area (a send that finds the store\n"
    "                  exhausted), at the first slot moved: compact-copied (the slot copied\n"
    "                  to its new place, not yet linked there), compact-linked (the first\n"
    "                  tail slot linked at its new place, its queue's tail not moved),\n"
    "                  compact-moved (one slot moved whole), compact-before-nextfree (every\n"
    "                  slot moved, nextFree not lowered).\n"
    "                  mid-write, mid-link and the compact- points die holding\n"
    "                  \"SharedMemoryMutex\": the next process to take it sees the owner\n"
    "                  dead (EOWNERDEAD, WAIT_ABANDONED)\n"
    "  --help          print this text and exit\n"
    "\n"
    "Playing Dirvo, the peer owns the coordinator's window: it makes the POSIX message queue\n"
    "/NStalvane-window-PID (on Windows a hidden window), writes PID (the window's handle)\n"
    "into the header's coordinatorWindow, prints the WM_USER + 2 (1282) posts that arrive\n"
    "there when it looks at its queue (wait, drain, serve-position), and removes the queue\n"
    "at exit.\n"
    "\n"
    "Steps (P is a process name or number, OP an operation name or number; a name is looked\n"
    "up first among the operations of the receiving process, blanks and case ignored):\n"
    "  send P OP [FIELD...]   queue a message to P; the area gives out its serial\n"
    "  wait [MS] [op=OP] [from=P] [serial=last|N]\n"
    "                         wait for a matching message, take it out and print it\n"
    "  reply [FIELD...]       answer the last message taken: same op, serial and parameters,\n"
    "                         to its sender, error 0 unless a field says otherwise\n"
    "  expect CHECK...        check the last message taken; a mismatch fails\n"
    "  drain                  take out and print every message queued for this process\n"
    "  serve-position [MS] [count=N]\n"
    "                         (as Dirvo) answer Position requests until N are answered or MS\n"
    "                         pass, with roughly where the body stands at the requested time\n"
    "                         as seen from --site; a body code that is none of 1, 2, 4-11\n"
    "                         gets error 1; print other messages\n"
    "  logdir P NAME DIR SELECTOR [CHUNK]\n"
    "                         send a Log directory change (op 58 for Talvane) in parts of at\n"
    "                         most CHUNK data bytes (default 156)\n"
    "  burst P OP N [WINDOW]  send N requests OP to P, at most WINDOW (default 64) unanswered\n"
    "                         at once, retrying while the area is full; fail unless every reply\n"
    "                         comes back once, in order, with its request's serial and error 0;\n"
    "                         print a summary line (the compactions counted are those that this\n"
    "                         peer ran and that moved messages)\n"
    "  status                 print the area's header, queues and slots\n"
    "  reset                  empty every queue (as Dirvo at start)\n"
    "  wake P                 set P's event without queueing anything (a stray wake-up)\n"
    "  poke OFFSET VALUE      (test aid) write the 32-bit VALUE at byte OFFSET of the area, past\n"
    "                         the mutex and every check, as a faulty peer would\n"
    "  sleep MS               pause\n"
    "  dump                   print the last message taken as \"payload op=N error=N count=N\n"
    "                         extra=N flags=N,N P=HEX\", HEX its 160 parameter bytes\n"
    "  echo [WORD...]         print the words, to mark a point in the output\n"
    "\n"
    "FIELD (send, reply) and CHECK (expect); N@ is a byte offset into the parameter area:\n"
    "  i32@N=V  f64@N=V  f32@N=V  text@N=S   a parameter (S: \"...\" with \\0 \\n \\\\ \\\" \\xHH)\n"
    "  count=N  error=N  extra=N  flag1=N  flag2=N   header fields (count is paramCount)\n"
    "  serial=N|last         (send) a fixed serial instead of a new one; (expect) the serial\n"
    "  from=P                (send) send as P; (expect) the sender\n"
    "  to=P  op=OP           (expect) the receiver, the operation\n"
    "  NAME=V                (send) a parameter of Talvane's operation OP by name, V a number\n"
    "                        or one of the parameter's words: 'send talvane PointingHead az=90\n"
    "                        ze=30', 'send talvane Scene target=laser', 'send talvane Filter\n"
    "                        value=2'. Parameters left out that have a default get it, and\n"
    "                        count becomes the number of parameters unless count= is given.\n"
    "                        docs/operations.md lists the names\n"
    "\n"
    "Messages are printed decoded: Identify, State and DigitalIn replies field by field, a\n"
    "request to Talvane with its parameters by name, and a completion reply (op 2) as the\n"
    "completion of the request this peer sent with its serial, with what its error means\n"
    "(a PointingHead completion also gives the iterations and the station angles reached).\n"
    "\n"
    "Example, Dirvo asking Talvane who it is:\n"
    "  talvane-peer --as dirvo -e 'send talvane Identify' -e 'wait op=Identify serial=last'\n"
    "\n"
    "Environment:\n"
    "  TALVANE_IPC_NAMESPACE  prefix of the named shared objects (as Talvane's)\n"
    "  TALVANE_TRACE_MSGAREA  1: trace every Enqueue of this peer on standard error\n"
    "\n"
    "Exit status: 0 success, 1 failure or time-out, 2 bad usage.\n";

volatile std::sig_atomic_t g_interrupted = 0;

// --die-at: where this peer kills itself, to show that the others survive a peer killed there.
enum class DiePoint {
    Never,
    BeforeLock,
    MidWrite,
    MidLink,
    AfterQueue,
    Waiting,
    CompactCopied,
    CompactLinked,
    CompactMoved,
    CompactBeforeNextFree,
};
DiePoint g_dieAt = DiePoint::Never;

void dieAtEnqueueStage(CMessageArea::EnqueueStage stage) {
    using Stage = CMessageArea::EnqueueStage;
    DiePoint point = DiePoint::Never;
    switch (stage) {
        case Stage::BeforeLock: point = DiePoint::BeforeLock; break;
        case Stage::SlotHalfWritten: point = DiePoint::MidWrite; break;
        case Stage::LinkedBeforeTail: point = DiePoint::MidLink; break;
        case Stage::QueuedBeforeWake: point = DiePoint::AfterQueue; break;
        case Stage::CompactionCopied: point = DiePoint::CompactCopied; break;
        case Stage::CompactionLinkedBeforeTail: point = DiePoint::CompactLinked; break;
        case Stage::CompactionMoved: point = DiePoint::CompactMoved; break;
        case Stage::CompactedBeforeNextFree: point = DiePoint::CompactBeforeNextFree; break;
    }
    if (point == g_dieAt) KillSelf();
}

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- words ---------------------------------------------------------------------------------

long long parseInteger(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0) throw UsageError("not a number: " + text);
    return v;
}

std::int32_t parseInt32(const std::string& text) {
    const long long v = parseInteger(text);
    if (v < INT32_MIN || v > UINT32_MAX) throw UsageError("out of range: " + text);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

double parseReal(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') throw UsageError("not a number: " + text);
    return v;
}

std::int32_t parseProcess(const std::string& text) {
    const auto p = ProcessFromText(text);
    if (!p) throw UsageError("no such process: " + text);
    return *p;
}

std::int32_t parseOp(const std::string& text, std::initializer_list<std::int32_t> preferred) {
    const auto op = OpFromText(text, std::span<const std::int32_t>(preferred.begin(), preferred.size()));
    if (!op) throw UsageError("no such operation: " + text);
    return *op;
}

// Splits a step into words; "..." keeps blanks and takes escapes.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            inWord = true;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] != '\\' || i + 1 >= line.size()) {
                    word += line[i];
                    continue;
                }
                const char e = line[++i];
                if (e == '0') {
                    word += '\0';
                } else if (e == 'n') {
                    word += '\n';
                } else if (e == 'x' && i + 2 < line.size()) {
                    word += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    word += e;
                }
            }
            if (i >= line.size()) throw UsageError("unterminated quote");
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// ---- fields ----------------------------------------------------------------------------------

// One "name=value" or "type@offset=value" word of send, reply or expect.
struct Field {
    std::string name;  // i32, f64, f32, text, count, error, extra, flag1, flag2, serial, from, to, op
    std::size_t offset = 0;
    std::string value;
};

Field parseField(const std::string& word) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) throw UsageError("expected NAME=VALUE: " + word);
    Field f;
    f.name = word.substr(0, eq);
    f.value = word.substr(eq + 1);
    const std::size_t at = f.name.find('@');
    if (at != std::string::npos) {
        const long long offset = parseInteger(f.name.substr(at + 1));
        f.name = f.name.substr(0, at);
        if (offset < 0 || offset >= static_cast<long long>(CMessage::kParamsSize))
            throw UsageError("offset outside P+0..P+159: " + word);
        f.offset = static_cast<std::size_t>(offset);
        if (f.name != "i32" && f.name != "f64" && f.name != "f32" && f.name != "text")
            throw UsageError("unknown parameter type: " + word);
    }
    static const char* known[] = {"i32",  "f64",   "f32",    "text", "count", "error", "extra",
                                  "flag1", "flag2", "serial", "from", "to",    "op"};
    if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return f.name == k; }))
        throw UsageError("unknown field: " + word);
    return f;
}

bool isHeaderOrTypedField(const std::string& word) {
    const std::string name = word.substr(0, word.find('='));
    if (name.find('@') != std::string::npos) return true;
    static const char* header[] = {"count", "error", "extra", "flag1", "flag2", "serial", "from", "to", "op"};
    return std::any_of(std::begin(header), std::end(header), [&](const char* k) { return name == k; });
}

std::string fieldNames(std::span<const OpField> fields) {
    std::string names;
    for (const OpField& f : fields) names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names.empty() ? "none" : names;
}

// A parameter given by name ("az=90", "target=laser") as the typed field at its offset.
Field namedField(const std::string& word, std::int32_t op) {
    const std::size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const OperationInfo* info = FindOperation(op);
    const OpField* field = info != nullptr ? FindField(info->params, name) : nullptr;
    if (field == nullptr)
        throw UsageError(std::string(OpName(op)) + " has no parameter " + name + " (it takes: " +
                         fieldNames(info != nullptr ? info->params : std::span<const OpField>{}) + ")");
    const auto value = FieldValueText(*field, word.substr(eq + 1));
    if (!value) {
        std::string words;
        for (const ValueName& v : field->values) words += " " + std::string(v.name);
        throw UsageError("not a value of " + name + ": " + word.substr(eq + 1) +
                         (words.empty() ? "" : " (a number, or one of:" + words + ")"));
    }
    static const char* const typeNames[] = {"i32", "f64", "f32", "text"};
    return Field{typeNames[static_cast<int>(field->type)], field->offset, *value};
}

// Checks the value's syntax now, so that a script with a typo fails before it runs.
void checkFieldValue(const Field& f) {
    if (f.name == "f64" || f.name == "f32") {
        parseReal(f.value);
    } else if (f.name == "from" || f.name == "to") {
        parseProcess(f.value);
    } else if (f.name == "serial") {
        if (f.value != "last") parseInt32(f.value);
    } else if (f.name == "op") {
        parseOp(f.value, {});
    } else if (f.name != "text") {
        parseInt32(f.value);
    }
}

// ---- steps -----------------------------------------------------------------------------------

bool fieldAllowed(const std::string& verb, const std::string& field) {
    if (verb == "wait") return field == "op" || field == "from" || field == "serial";
    if (verb == "serve-position") return field == "count";
    if (verb == "send" || verb == "reply") return field != "to" && field != "op";
    return true;  // expect checks every field
}

struct Step {
    std::string verb;
    std::vector<std::string> args;
    std::vector<Field> fields;
    std::string where;  // "FILE:LINE", "-e N" or "command line", for messages
};

Step parseStep(const std::string& text, const std::string& where) {
    const std::vector<std::string> words = splitWords(text);
    if (words.empty()) throw UsageError("empty step");
    Step s;
    s.verb = words[0];
    s.where = where;
    std::size_t positional = 0;
    std::size_t maxPositional = 0;
    bool takesFields = false;
    if (s.verb == "send") {
        positional = maxPositional = 2;
        takesFields = true;
    } else if (s.verb == "reply") {
        takesFields = true;
    } else if (s.verb == "expect" || s.verb == "wait" || s.verb == "serve-position") {
        maxPositional = s.verb == "expect" ? 0 : 1;
        takesFields = true;
    } else if (s.verb == "logdir") {
        positional = 4;
        maxPositional = 5;
    } else if (s.verb == "sleep" || s.verb == "wake") {
        positional = maxPositional = 1;
    } else if (s.verb == "poke") {
        positional = maxPositional = 2;
    } else if (s.verb == "burst") {
        positional = 3;
        maxPositional = 4;
    } else if (s.verb == "echo") {
        for (std::size_t i = 1; i < words.size(); ++i) s.args.push_back(words[i]);
        return s;
    } else if (s.verb != "drain" && s.verb != "status" && s.verb != "reset" && s.verb != "dump") {
        throw UsageError("unknown step: " + s.verb);
    }
    bool byName = false;
    bool countGiven = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const bool isField = words[i].find('=') != std::string::npos && s.verb != "logdir";
        if (!isField && s.args.size() < maxPositional) {
            s.args.push_back(words[i]);
        } else if (isField && s.verb == "send" && s.args.size() == 2 && !isHeaderOrTypedField(words[i])) {
            s.fields.push_back(namedField(words[i], parseOp(s.args[1], {parseProcess(s.args[0])})));
            byName = true;
        } else if (isField && takesFields) {
            s.fields.push_back(parseField(words[i]));
            countGiven = countGiven || s.fields.back().name == "count";
            checkFieldValue(s.fields.back());
            if (!fieldAllowed(s.verb, s.fields.back().name))
                throw UsageError(s.verb + " takes no " + s.fields.back().name + "=");
        } else {
            throw UsageError("unexpected word in " + s.verb + ": " + words[i]);
        }
    }
    if (s.args.size() < positional) throw UsageError(s.verb + " needs more arguments");
    if (s.verb == "send" || s.verb == "burst") parseOp(s.args[1], {parseProcess(s.args[0])});
    if (byName) {
        // A send by name fills the parameters left out that have a default, and counts them all,
        // unless the step says otherwise (given fields come later and win).
        const OperationInfo* info = FindOperation(parseOp(s.args[1], {parseProcess(s.args[0])}));
        std::vector<Field> implied;
        for (const OpField& f : info->params)
            if (!f.defaultValue.empty())
                implied.push_back(namedField(std::string(f.name) + "=" + std::string(f.defaultValue), info->op));
        if (!countGiven) implied.push_back(Field{"count", 0, std::to_string(info->params.size())});
        s.fields.insert(s.fields.begin(), implied.begin(), implied.end());
    }
    if (s.verb == "wake" && parseProcess(s.args[0]) > 4) throw UsageError("wake takes a process 0 to 4");
    if (s.verb == "poke") {
        if (parseInteger(s.args[0]) < 0) throw UsageError("poke OFFSET must not be negative");
        parseInt32(s.args[1]);
    }
    if (s.verb == "burst") {
        if (parseProcess(s.args[0]) > 4) throw UsageError("burst goes to a process 0 to 4");
        if (parseInteger(s.args[2]) < 1) throw UsageError("burst N must be at least 1");
        if (s.args.size() > 3 && parseInteger(s.args[3]) < 1) throw UsageError("burst WINDOW must be at least 1");
    }
    if (s.verb == "sleep" || ((s.verb == "wait" || s.verb == "serve-position") && !s.args.empty()))
        parseInteger(s.args[0]);
    if (s.verb == "logdir") {
        parseProcess(s.args[0]);
        parseInt32(s.args[3]);
        if (s.args.size() > 4 && (parseInteger(s.args[4]) < 1 || parseInteger(s.args[4]) > 156))
            throw UsageError("logdir CHUNK must be 1 to 156");
    }
    return s;
}

// ---- a rough ephemeris ---------------------------------------------------------------------
//
// Enough for a plausible answer, not for pointing: mean elements, the Sun's equation of
// centre, the Moon's largest terms, the planets on circular orbits in the ecliptic, no
// parallax, nutation or refraction. The Sun comes within a degree and the Moon within a few;
// the planets are off by up to tens of degrees where their orbits are far from circles
// (Mercury, Pluto).

constexpr double kPi = 3.14159265358979323846;
constexpr double kUnixDayOfJ2000 = 10957.5;  // 2000-01-01 12:00 UTC, in days since 1970

double degToRad(double degrees) { return degrees * kPi / 180.0; }
double radToDeg(double radians) { return radians * 180.0 / kPi; }
double wrap360(double d) {
    d = std::fmod(d, 360.0);
    return d < 0 ? d + 360.0 : d;
}

struct Ecliptic {
    double longitude = 0.0;  // degrees
    double latitude = 0.0;
};

Ecliptic sunAt(double d) {
    const double l = 280.460 + 0.9856474 * d;
    const double g = degToRad(357.528 + 0.9856003 * d);
    return {wrap360(l + 1.915 * std::sin(g) + 0.020 * std::sin(2 * g)), 0.0};
}

Ecliptic moonAt(double d) {
    const double l = 218.316 + 13.176396 * d;
    const double m = degToRad(134.963 + 13.064993 * d);
    const double f = degToRad(93.272 + 13.229350 * d);
    return {wrap360(l + 6.289 * std::sin(m)), 5.128 * std::sin(f)};
}

// Mean longitude at J2000, its daily motion and the orbit's radius in AU, by body code.
struct Orbit {
    std::int32_t body;
    double longitude, perDay, radius;
};
constexpr Orbit kOrbits[] = {
    {1, 252.251, 4.092339, 0.387}, {2, 181.980, 1.602131, 0.723}, {4, 355.433, 0.524033, 1.524},
    {5, 34.351, 0.083081, 5.203},  {6, 50.078, 0.033494, 9.537},  {7, 314.055, 0.011733, 19.19},
    {8, 304.349, 0.005981, 30.07}, {9, 238.930, 0.003964, 39.48},
};

std::optional<Ecliptic> bodyAt(std::int32_t body, double d) {
    if (body == 11) return sunAt(d);
    if (body == 10) return moonAt(d);
    for (const Orbit& o : kOrbits) {
        if (o.body != body) continue;
        const double earth = degToRad(sunAt(d).longitude + 180.0);
        const double planet = degToRad(o.longitude + o.perDay * d);
        const double x = o.radius * std::cos(planet) - std::cos(earth);
        const double y = o.radius * std::sin(planet) - std::sin(earth);
        return Ecliptic{wrap360(radToDeg(std::atan2(y, x))), 0.0};
    }
    return std::nullopt;
}

struct Horizontal {
    double azimuth = 0.0;  // degrees from north through east, 0-360
    double zenith = 0.0;   // zenith angle, 0-180
};

// Where `body` stands at `unixTime` seen from latitude/longitude (degrees north and east).
std::optional<Horizontal> horizontalPosition(std::int32_t body, std::int64_t unixTime, double latitude,
                                             double longitude) {
    const double d = static_cast<double>(unixTime) / 86400.0 - kUnixDayOfJ2000;
    const auto ecliptic = bodyAt(body, d);
    if (!ecliptic) return std::nullopt;
    const double obliquity = degToRad(23.439 - 0.0000004 * d);
    const double lambda = degToRad(ecliptic->longitude);
    const double beta = degToRad(ecliptic->latitude);
    const double ra = std::atan2(std::sin(lambda) * std::cos(obliquity) - std::tan(beta) * std::sin(obliquity),
                                 std::cos(lambda));
    const double dec = std::asin(std::sin(beta) * std::cos(obliquity) +
                                 std::cos(beta) * std::sin(obliquity) * std::sin(lambda));
    const double siderealDeg = 280.46061837 + 360.98564736629 * d + longitude;
    const double h = degToRad(siderealDeg) - ra;
    const double phi = degToRad(latitude);
    const double altitude =
        std::asin(std::clamp(std::sin(phi) * std::sin(dec) + std::cos(phi) * std::cos(dec) * std::cos(h), -1.0, 1.0));
    const double azimuth = std::atan2(-std::sin(h) * std::cos(dec),
                                      std::sin(dec) * std::cos(phi) - std::cos(dec) * std::sin(phi) * std::cos(h));
    return Horizontal{wrap360(radToDeg(azimuth)), 90.0 - radToDeg(altitude)};
}

// ---- printing ------------------------------------------------------------------------------

void printMessage(const char* what, const CMessage& m, const std::string& more = {}) {
    std::printf("%s %s%s", what, DescribeMessage(m).c_str(), more.c_str());
    std::fflush(stdout);
}

// ---- the peer ------------------------------------------------------------------------------

struct Options {
    std::int32_t self = toInt(ProcessId::Dirvo);
    bool create = false;
    std::int32_t size = 65536;
    std::string area = CMessageArea::kAreaName;
    int timeoutMs = 5000;
    double siteLatitude = 0.0;
    double siteLongitude = 0.0;
    bool cleanup = false;
    DiePoint dieAt = DiePoint::Never;
    bool stepsFromInput = false;  // --script -: standard input's steps first, each as it arrives
    std::vector<Step> steps;
};

class Peer {
public:
    explicit Peer(const Options& options) : options_(options) {}

    bool open();
    bool run(const Step& step);
    void cleanup();

private:
    bool send(const Step& step);
    bool wait(const Step& step);
    bool reply(const Step& step);
    bool expect(const Step& step);
    bool drain();
    bool dump();
    bool servePosition(const Step& step);
    bool logDirectory(const Step& step);
    bool status();
    bool burst(const Step& step);
    bool poke(const Step& step);
    bool apply(CMessage& m, const Field& f, bool* fixedSerial);
    bool take(std::int32_t from, std::int32_t serial, std::int32_t op, milliseconds timeout, CMessage& out);
    void answerPosition(CMessage& request);
    void openWindow();
    void printPosts();
    std::int32_t serialValue(const std::string& v) const { return v == "last" ? lastSent_ : parseInt32(v); }
    std::string decodeByOperation(const CMessage& m) const;

    const Options& options_;
    CMessageArea area_;
    std::int32_t lastSent_ = 0;
    std::int32_t lastSentTo_ = -1;
    std::optional<CMessage> lastTaken_;
    std::map<std::int32_t, std::int32_t> sentOps_;  // op of each request sent, by serial
    std::unique_ptr<WindowPostQueue> window_;  // the coordinator's window, when playing Dirvo
};

bool Peer::open() {
    // Before attaching: attaching takes the mutex, and may be what recovers it.
    area_.setFaultReporter([](const std::string& text) { std::fprintf(stderr, "talvane-peer: %s\n", text.c_str()); });
    if (options_.create) {
        const int r = area_.Create(options_.size, options_.area);
        if (r != 0) {
            std::fprintf(stderr, "talvane-peer: cannot create the area \"%s\" (Create=%d)\n", options_.area.c_str(), r);
            return false;
        }
        area_.Reset();
    } else {
        const int r = area_.Attach(options_.area, options_.self);
        if (r != 0 && foreignOwner(shmFilePath(options_.area))) {
            std::fprintf(stderr, "talvane-peer: %s\n",
                         namedObjectProblem("The message area", options_.area, EACCES, "talvane-peer").c_str());
            return false;
        }
        if (r != 0) {
            std::fprintf(stderr, "talvane-peer: no message area \"%s\" (Attach=%d)\n", options_.area.c_str(), r);
            return false;
        }
    }
    if (!area_.mutex().valid()) {
        std::fprintf(stderr, "talvane-peer: %s\n",
                     namedObjectProblem("The message area's mutex", CMessageArea::kMutexName, area_.mutex().error(),
                                        "talvane-peer")
                         .c_str());
    }
    g_dieAt = options_.dieAt;
    if (g_dieAt != DiePoint::Never && g_dieAt != DiePoint::Waiting) CMessageArea::setFaultHook(dieAtEnqueueStage);
    if (options_.self == toInt(ProcessId::Dirvo)) openWindow();
    return true;
}

void Peer::openWindow() {
    // Linux: the queue named after our process id; Windows: a hidden window, whose handle the
    // system picks.
    const std::int32_t wanted = CurrentProcessId();
    window_ = std::make_unique<WindowPostQueue>(wanted);
    if (!window_->valid()) {
        std::fprintf(stderr, "talvane-peer: no window queue %s (%s); posts are not shown\n",
                     WindowQueueName(wanted).c_str(), std::strerror(window_->error()));
        window_.reset();
        return;
    }
    area_.setCoordinatorWindow(window_->window());
}

void Peer::printPosts() {
    if (!window_) return;
    while (const auto post = window_->receive())
        std::printf("post msg=%d wParam=%d (%s) lParam=%d\n", post->message, post->wParam,
                    ProcessName(post->wParam).c_str(), post->lParam);
}

void Peer::cleanup() {
    window_.reset();
    NamedSharedMemory::unlink(options_.area);
    NamedMutex::unlink(CMessageArea::kMutexName);
    for (const char* name : CMessageArea::kEventNames) NamedEvent::unlink(name);
}

bool Peer::run(const Step& step) {
    if (step.verb == "send") return send(step);
    if (step.verb == "wait") return wait(step);
    if (step.verb == "reply") return reply(step);
    if (step.verb == "expect") return expect(step);
    if (step.verb == "drain") return drain();
    if (step.verb == "dump") return dump();
    if (step.verb == "echo") {
        std::string text;
        for (const std::string& word : step.args) text += (text.empty() ? "" : " ") + word;
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        return true;
    }
    if (step.verb == "serve-position") return servePosition(step);
    if (step.verb == "logdir") return logDirectory(step);
    if (step.verb == "status") return status();
    if (step.verb == "burst") return burst(step);
    if (step.verb == "poke") return poke(step);
    if (step.verb == "wake") {
        area_.event(static_cast<ProcessId>(parseProcess(step.args[0]))).set();
        return true;
    }
    if (step.verb == "reset") {
        area_.Reset();
        return true;
    }
    if (step.verb == "sleep") {
        std::this_thread::sleep_for(milliseconds(parseInteger(step.args[0])));
        return true;
    }
    return false;
}

bool Peer::apply(CMessage& m, const Field& f, bool* fixedSerial) {
    if (f.name == "i32") return m.setInt32At(f.offset, parseInt32(f.value));
    if (f.name == "f64") return m.setDoubleAt(f.offset, parseReal(f.value));
    if (f.name == "f32") return m.setFloatAt(f.offset, static_cast<float>(parseReal(f.value)));
    if (f.name == "text") return m.setTextAt(f.offset, f.value, std::min(f.value.size() + 1, 160 - f.offset));
    if (f.name == "count") m.setParamCount(parseInt32(f.value));
    if (f.name == "error") m.setError(parseInt32(f.value));
    if (f.name == "extra") m.setExtra(parseInt32(f.value));
    if (f.name == "flag1") m.setFlag1(static_cast<std::uint8_t>(parseInt32(f.value)));
    if (f.name == "flag2") m.setFlag2(static_cast<std::uint8_t>(parseInt32(f.value)));
    if (f.name == "from") m.setFrom(parseProcess(f.value));
    if (f.name == "serial") {
        m.setSerial(serialValue(f.value));
        if (fixedSerial != nullptr) *fixedSerial = true;
    }
    return true;
}

bool Peer::send(const Step& step) {
    CMessage m;
    m.setTo(parseProcess(step.args[0]));
    m.setFrom(options_.self);
    m.setOp(parseOp(step.args[1], {m.to()}));
    bool fixedSerial = false;
    for (const Field& f : step.fields)
        if (!apply(m, f, &fixedSerial)) return false;
    const int r = area_.Enqueue(m, !fixedSerial);
    if (r != 0) {
        std::fprintf(stderr, "talvane-peer: Enqueue=%d (%s)\n", r, step.where.c_str());
        return false;
    }
    lastSent_ = m.serial();
    lastSentTo_ = m.to();
    if (!fixedSerial) sentOps_[m.serial()] = m.op();  // a fixed serial answers, it asks nothing
    printMessage("sent", m, decodeByOperation(m));
    return true;
}

// What the operation table tells about a message: a completion reply (op 2, matched by serial
// to a request this peer sent) with its error's meaning and its fields, or the parameters of
// a request to Talvane by name.
std::string Peer::decodeByOperation(const CMessage& m) const {
    const auto sent = sentOps_.find(m.serial());
    if (m.op() == toInt(kCompletionReplyOp) && m.from() == toInt(ProcessId::Talvane) && sent != sentOps_.end()) {
        const OperationInfo* info = FindOperation(sent->second);
        if (info == nullptr || info->completion.empty()) return {};
        std::string text = "  completion of " + std::string(OpName(info->op)) + ": error=" + std::to_string(m.error());
        for (const ValueName& e : info->completionErrors)
            if (e.value == m.error()) text += " (" + std::string(e.name) + ")";
        if (!info->completionFields.empty() && m.paramCount() >= static_cast<std::int32_t>(info->completionFields.size()))
            text += " " + DescribeFields(m, info->completionFields);
        return text + "\n";
    }
    const OperationInfo* info = FindOperation(m.op());
    if (m.to() != toInt(ProcessId::Talvane) || info == nullptr || info->params.empty()) return {};
    return "  " + std::string(OpName(m.op())) + ": " + DescribeFields(m, info->params) + "\n";
}

// Takes the first matching message of this peer's queue, waiting on its event up to `timeout`.
bool Peer::take(std::int32_t from, std::int32_t serial, std::int32_t op, milliseconds timeout, CMessage& out) {
    NamedEvent& event = area_.event(static_cast<ProcessId>(options_.self));
    if (g_dieAt == DiePoint::Waiting) KillSelfAsleepIn(event);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        printPosts();
        if (area_.DequeueFrom(options_.self, from, serial, op, out)) return true;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds::zero() || g_interrupted) return false;
        // Short slices: a wake-up meant for a message that does not match is not lost on us.
        event.wait(std::min(left, milliseconds(100)));
    }
}

bool Peer::wait(const Step& step) {
    const milliseconds timeout(step.args.empty() ? options_.timeoutMs : parseInteger(step.args[0]));
    std::int32_t from = toInt(ProcessId::None);
    std::int32_t serial = 0;
    std::int32_t op = 0;
    for (const Field& f : step.fields) {
        if (f.name == "from") {
            from = parseProcess(f.value);
        } else if (f.name == "serial") {
            serial = serialValue(f.value);
        } else if (f.name == "op") {
            op = parseOp(f.value, {lastSentTo_, options_.self});
        }
    }
    CMessage m;
    if (!take(from, serial, op, timeout, m)) {
        std::fprintf(stderr, "talvane-peer: nothing arrived within %lld ms (%s)\n",
                     static_cast<long long>(timeout.count()), step.where.c_str());
        return false;
    }
    lastTaken_ = m;
    printMessage("received", m, decodeByOperation(m));
    return true;
}

bool Peer::reply(const Step& step) {
    if (!lastTaken_) {
        std::fprintf(stderr, "talvane-peer: nothing to reply to (%s)\n", step.where.c_str());
        return false;
    }
    CMessage m = *lastTaken_;
    m.setTo(lastTaken_->from());
    m.setFrom(options_.self);
    m.setError(0);
    for (const Field& f : step.fields)
        if (!apply(m, f, nullptr)) return false;
    const int r = area_.Enqueue(m, false);
    if (r != 0) {
        std::fprintf(stderr, "talvane-peer: Enqueue=%d (%s)\n", r, step.where.c_str());
        return false;
    }
    printMessage("replied", m);
    return true;
}

std::int32_t headerField(const CMessage& m, const std::string& name) {
    if (name == "op") return m.op();
    if (name == "from") return m.from();
    if (name == "to") return m.to();
    if (name == "serial") return m.serial();
    if (name == "count") return m.paramCount();
    if (name == "error") return m.error();
    if (name == "extra") return m.extra();
    if (name == "flag1") return m.flag1();
    return m.flag2();
}

bool Peer::expect(const Step& step) {
    if (!lastTaken_) {
        std::fprintf(stderr, "talvane-peer: nothing taken to check (%s)\n", step.where.c_str());
        return false;
    }
    const CMessage& m = *lastTaken_;
    bool ok = true;
    for (const Field& f : step.fields) {
        std::string got;
        bool same = false;
        if (f.name == "i32") {
            same = m.int32At(f.offset) == parseInt32(f.value);
            got = std::to_string(m.int32At(f.offset));
        } else if (f.name == "f64" || f.name == "f32") {
            const double v = f.name == "f64" ? m.doubleAt(f.offset) : m.floatAt(f.offset);
            same = std::fabs(v - parseReal(f.value)) <= 1e-6 * std::max(1.0, std::fabs(v));
            got = std::to_string(v);
        } else if (f.name == "text") {
            got = m.textAt(f.offset);
            same = got == f.value;
        } else {
            const std::int32_t v = headerField(m, f.name);
            std::int32_t want = 0;
            if (f.name == "op") {
                // A name matches when the op shows under it: names repeat across ranges.
                want = OpShowsAs(v, f.value) ? v : parseOp(f.value, {lastSentTo_});
            } else if (f.name == "from" || f.name == "to") {
                want = parseProcess(f.value);
            } else if (f.name == "serial") {
                want = serialValue(f.value);
            } else {
                want = parseInt32(f.value);
            }
            same = v == want;
            got = std::to_string(v);
        }
        if (!same) {
            std::fprintf(stderr, "talvane-peer: expected %s=%s, got %s (%s)\n", f.name.c_str(), f.value.c_str(),
                         got.c_str(), step.where.c_str());
            ok = false;
        }
    }
    return ok;
}

// The reply's bytes as they crossed the area, serial aside (it depends on what went before),
// so that two builds can be held to the same bytes.
bool Peer::dump() {
    if (!lastTaken_) {
        std::fprintf(stderr, "talvane-peer: nothing taken to dump\n");
        return false;
    }
    const CMessage& m = *lastTaken_;
    std::string hex;
    for (std::size_t i = 0; i < CMessage::kParamsSize; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", m.params()[i]);
        hex += byte;
    }
    std::printf("payload op=%d error=%d count=%d extra=%d flags=%d,%d P=%s\n", m.op(), m.error(), m.paramCount(),
                m.extra(), m.flag1(), m.flag2(), hex.c_str());
    std::fflush(stdout);
    return true;
}

bool Peer::drain() {
    CMessage m;
    printPosts();
    while (area_.DequeueFirst(options_.self, m)) {
        lastTaken_ = m;
        printMessage("received", m, decodeByOperation(m));
    }
    return true;
}

// Dirvo's answer: the request itself, back to its sender with its serial, giving where the
// body stands at the time asked for (P+4, kept) as azimuth P+16 and zenith angle P+24.
void Peer::answerPosition(CMessage& request) {
    const std::int32_t body = request.int32At(0);
    const std::int32_t time = request.int32At(4);
    const auto position = horizontalPosition(body, time, options_.siteLatitude, options_.siteLongitude);
    request.setTo(request.from());
    request.setFrom(options_.self);
    request.setError(position ? 0 : 1);
    request.setDoubleAt(16, position ? position->azimuth : 0.0);
    request.setDoubleAt(24, position ? position->zenith : 0.0);
    request.setParamCount(4);
    if (const int r = area_.Enqueue(request, false); r != 0)
        std::fprintf(stderr, "talvane-peer: Enqueue=%d (answer to serial %d)\n", r, request.serial());
    printMessage("answered", request);
}

bool Peer::servePosition(const Step& step) {
    const milliseconds duration(step.args.empty() ? options_.timeoutMs : parseInteger(step.args[0]));
    long long wanted = -1;
    for (const Field& f : step.fields) wanted = parseInteger(f.value);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    long long answered = 0;
    CMessage m;
    while (wanted < 0 || answered < wanted) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds::zero() || g_interrupted) break;
        if (!take(toInt(ProcessId::None), 0, 0, left, m)) break;
        lastTaken_ = m;
        printMessage("received", m);
        if (m.op() == toInt(MessageOp::DirvoPosition)) {
            answerPosition(m);
            ++answered;
        }
    }
    // Without a count, serving until the time is up is the success.
    return wanted < 0 || answered >= wanted;
}

bool Peer::logDirectory(const Step& step) {
    const std::int32_t to = parseProcess(step.args[0]);
    std::string payload = step.args[1];
    payload += '\0';
    payload += step.args[2];
    payload += '\0';
    const auto selector = static_cast<std::uint32_t>(parseInt32(step.args[3])) & 0xFF;
    const std::size_t chunk = step.args.size() > 4 ? static_cast<std::size_t>(parseInteger(step.args[4])) : 156;
    const std::int32_t op = parseOp("Log directory change", {to});
    std::uint32_t part = 1;
    for (std::size_t at = 0; at < payload.size(); at += chunk, ++part) {
        const std::size_t n = std::min(chunk, payload.size() - at);
        const bool last = at + n >= payload.size();
        CMessage m;
        m.setTo(to);
        m.setFrom(options_.self);
        m.setOp(op);
        m.setInt32At(0, static_cast<std::int32_t>((part & 0x7F) | (last ? 0x80u : 0u) | selector << 8 |
                                                  static_cast<std::uint32_t>(n) << 16));
        m.setBytesAt(4, payload.data() + at, n);
        m.setParamCount(static_cast<std::int32_t>(1 + (n + 3) / 4));
        if (const int r = area_.Enqueue(m, true); r != 0) {
            std::fprintf(stderr, "talvane-peer: Enqueue=%d (%s)\n", r, step.where.c_str());
            return false;
        }
        lastSent_ = m.serial();
        std::printf("sent log directory part %u (%zu bytes%s) serial=%d\n", part, n, last ? ", last" : "",
                    m.serial());
    }
    return true;
}

bool Peer::status() {
    std::printf("H: %s\nQ: %s\n", area_.Status('H', 0).c_str(), area_.Status('Q', 0).c_str());
    for (std::int32_t p = 0; p < CMessageArea::kQueueCount; ++p)
        std::printf("S %s:%s\n", ProcessName(p).c_str(), area_.Status('S', p).c_str());
    std::printf("coordinatorWindow=%d\n", area_.coordinatorWindow());
    std::fflush(stdout);
    return true;
}

bool Peer::burst(const Step& step) {
    BurstRequest request;
    request.self = options_.self;
    request.to = parseProcess(step.args[0]);
    request.op = parseOp(step.args[1], {request.to});
    request.count = parseInteger(step.args[2]);
    if (step.args.size() > 3) request.window = parseInteger(step.args[3]);
    request.stall = milliseconds(options_.timeoutMs);
    if (request.to == request.self) {
        std::fprintf(stderr, "talvane-peer: a burst to itself (%s)\n", step.where.c_str());
        return false;
    }
    const BurstResult result = RunBurst(area_, request, g_interrupted);
    std::printf("%s\n", result.summary(request).c_str());
    std::fflush(stdout);
    if (result.failure.empty()) return true;
    std::fprintf(stderr, "talvane-peer: burst failed after %lld answers: %s (%s)\n", result.answered,
                 result.failure.c_str(), step.where.c_str());
    return false;
}

// A faulty peer: writes into the mapping behind the mutex and the checks.
bool Peer::poke(const Step& step) {
    NamedSharedMemory raw = NamedSharedMemory::openExisting(options_.area, true);
    const long long offset = parseInteger(step.args[0]);
    if (!raw.valid() || offset > static_cast<long long>(raw.size()) - 4) {
        std::fprintf(stderr, "talvane-peer: poke %lld is outside the area (%s)\n", offset, step.where.c_str());
        return false;
    }
    const std::int32_t value = parseInt32(step.args[1]);
    raw.guard();  // the area may be cut short under us, as under every peer
    std::memcpy(raw.data() + offset, &value, sizeof value);
    if (raw.cut()) {
        std::fprintf(stderr, "talvane-peer: the area was cut short under poke %lld (%s)\n", offset, step.where.c_str());
        return false;
    }
    return true;
}

// ---- command line --------------------------------------------------------------------------

std::vector<Step> readScript(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw UsageError("cannot read " + path);
    std::vector<Step> steps;
    int line = 0;
    for (std::string text; std::getline(file, text);) {
        ++line;
        const std::size_t start = text.find_first_not_of(" \t\r");
        if (start == std::string::npos || text[start] == '#') continue;
        try {
            const std::string where = path + ":" + std::to_string(line);
            steps.push_back(parseStep(text, where));
        } catch (const UsageError& e) {
            throw UsageError(path + ":" + std::to_string(line) + ": " + e.what());
        }
    }
    return steps;
}

Options parseCommandLine(int argc, char** argv, bool* help) {
    Options o;
    std::vector<std::string> extra;
    std::vector<Step> fromE;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return o;
        } else if (arg == "--as") {
            o.self = parseProcess(value());
            if (o.self > 4) throw UsageError("--as takes a process 0 to 4");
        } else if (arg == "--create") {
            o.create = true;
        } else if (arg == "--size") {
            o.size = parseInt32(value());
            if (o.size <= 0) throw UsageError("--size must be positive");
        } else if (arg == "--area") {
            o.area = value();
        } else if (arg == "--timeout") {
            o.timeoutMs = static_cast<int>(parseInteger(value()));
        } else if (arg == "--site") {
            const std::string site = value();
            const std::size_t comma = site.find(',');
            if (comma == std::string::npos) throw UsageError("--site takes LAT,LON");
            o.siteLatitude = parseReal(site.substr(0, comma));
            o.siteLongitude = parseReal(site.substr(comma + 1));
            if (std::fabs(o.siteLatitude) > 90.0) throw UsageError("--site latitude outside -90..90");
        } else if (arg == "--script") {
            script = value();
        } else if (arg == "-e") {
            fromE.push_back(parseStep(value(), "-e " + std::to_string(fromE.size() + 1)));
        } else if (arg == "--cleanup") {
            o.cleanup = true;
        } else if (arg == "--die-at" || arg.rfind("--die-at=", 0) == 0) {
            const std::string point = arg == "--die-at" ? value() : arg.substr(9);
            static const std::pair<const char*, DiePoint> points[] = {{"before-lock", DiePoint::BeforeLock},
                                                                      {"mid-write", DiePoint::MidWrite},
                                                                      {"mid-link", DiePoint::MidLink},
                                                                      {"after-queue", DiePoint::AfterQueue},
                                                                      {"waiting", DiePoint::Waiting},
                                                                      {"compact-copied", DiePoint::CompactCopied},
                                                                      {"compact-linked", DiePoint::CompactLinked},
                                                                      {"compact-moved", DiePoint::CompactMoved},
                                                                      {"compact-before-nextfree",
                                                                       DiePoint::CompactBeforeNextFree}};
            const auto it = std::find_if(std::begin(points), std::end(points),
                                         [&](const auto& p) { return point == p.first; });
            if (it == std::end(points))
                throw UsageError("--die-at takes before-lock, mid-write, mid-link, after-queue, waiting, "
                                 "compact-copied, compact-linked, compact-moved or compact-before-nextfree");
            if (it->second == DiePoint::Waiting && !CanKillSelfAsleepIn())
                throw UsageError("--die-at=waiting is Linux only: it finds the waiting thread in /proc");
            o.dieAt = it->second;
        } else if (arg.size() > 1 && arg[0] == '-' && extra.empty()) {
            throw UsageError("unknown option " + arg);
        } else {
            extra.push_back(arg);
        }
    }
    if (script == "-") {
        o.stepsFromInput = true;
    } else if (!script.empty()) {
        o.steps = readScript(script);
    }
    o.steps.insert(o.steps.end(), fromE.begin(), fromE.end());
    if (!extra.empty()) {
        std::string text;
        for (const std::string& word : extra) {
            // Words given separately by the shell are joined back; quote those with blanks.
            const bool quote = word.find_first_of(" \t") != std::string::npos;
            text += (text.empty() ? "" : " ") + (quote ? "\"" + word + "\"" : word);
        }
        o.steps.push_back(parseStep(text, "command line"));
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        bool help = false;
        options = parseCommandLine(argc, argv, &help);
        if (help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "talvane-peer: %s (see --help)\n", e.what());
        return 2;
    }

    std::signal(SIGINT, [](int) { g_interrupted = 1; });
    std::signal(SIGTERM, [](int) { g_interrupted = 1; });

    Peer peer(options);
    if (!peer.open()) return 1;
    const auto runs = [&peer](const Step& step) {
        try {
            return peer.run(step);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "talvane-peer: %s\n", e.what());
            return false;
        }
    };
    bool ok = true;
    int line = 0;
    for (std::string text; ok && options.stepsFromInput && std::getline(std::cin, text);) {
        ++line;
        const std::size_t start = text.find_first_not_of(" \t\r");
        if (start == std::string::npos || text[start] == '#') continue;
        try {
            ok = runs(parseStep(text, "-:" + std::to_string(line)));
        } catch (const UsageError& e) {
            std::fprintf(stderr, "talvane-peer: -:%d: %s\n", line, e.what());
            ok = false;
        }
    }
    for (std::size_t i = 0; ok && i < options.steps.size(); ++i) ok = runs(options.steps[i]);
    const int result = ok ? 0 : 1;
    std::fflush(stdout);
    if (options.cleanup) peer.cleanup();
    return result;
}
