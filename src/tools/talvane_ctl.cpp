// talvane-ctl: the operator's front to a running Talvane. One action per run (state, point,
// filter, scene, extender, shutter, relay, log): it sends the operation by name, waits for its
// outcome with progress on standard error, prints the outcome and ends with a status that a
// script can test.
//
// It never takes a message meant for another process. While the suite's coordinator runs, it
// sends as a process that does not talk to Talvane (Parlo unless --as says otherwise); it takes
// a direct reply out of that process's queue only when no such process ever attached to the
// area (so nobody else reads that queue), and learns the outcome of a move from the station
// log lines that Talvane mirrors into its debug area (read-only): the completion reply stays
// in the coordinator's queue for the coordinator. When no coordinator runs (a bench, a
// station being commissioned), it plays the coordinator and reads the completion reply from
// the coordinator's queue, by its serial.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/debug_area.h"
#include "app/talvane_app.h"
#include "config/control_file.h"
#include "log/debug_ring.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "messaging/message_text.h"
#include "messaging/operation_table.h"
#include "platform/ipc_names.h"
#include "platform/object_owner.h"
#include "platform/operator_prompt.h"
#include "platform/shared_memory.h"
#include "platform/single_instance.h"
#include "platform/window_posts.h"
#include "tools/ctl_actions.h"
#include "tools/ctl_terminal.h"

namespace {

using namespace talvane;
using namespace talvane::ctl;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "Usage: talvane-ctl [OPTIONS] ACTION\n"
    "\n"
    "Asks the Talvane running on this machine to do one thing, waits for the outcome and\n"
    "prints it. Actions:\n"
    "  state                     measure and report the station's state (head angles,\n"
    "                            inputs, temperature, pressure, auxiliary channels)\n"
    "  point AZ ZE               move the pointing head to azimuth AZ, zenith angle ZE\n"
    "                            (degrees, station terms)\n"
    "  filter N                  move the filter mechanism to filter code N (two-position\n"
    "                            changer: 1 630 nm, 2 732 nm; three-position: 0 557 nm,\n"
    "                            1 630 nm, 3 open; colour wheel: the position)\n"
    "  scene laser|sky           move the scene selector\n"
    "  extender in|out           move the optical extender (in: visible, out: infrared)\n"
    "  shutter NAME open|close   a USB shutter by its name in the control file or its index,\n"
    "                            or 'interferometer' (index -1) for the interferometer shutter\n"
    "  relay NAME on|off         a USB relay by its name or its index (on closes it)\n"
    "  log close|open            end the station log file, or start a new one\n"
    "\n"
    "Numbers are checked before anything is sent: AZ and ZE finite, within -360..360; N\n"
    "0..15; a shutter or relay index within the station's (at most 0..3). Names and indices\n"
    "come from Talvane's Identify reply where talvane-ctl may read it, else from\n"
    "TalvaneControlFile.txt in the working directory (run talvane-ctl in the station's\n"
    "directory, as Talvane).\n"
    "\n"
    "Options:\n"
    "  --timeout=SECONDS  how long to wait for the outcome (default: state, shutter, relay\n"
    "                     and log 10; point, filter, scene and extender 300)\n"
    "  --as=NAME          the process to send as: imvex, parlo or sifra while the\n"
    "                     coordinator runs (default parlo, which never sends Talvane\n"
    "                     requests of its own); also dirvo when no coordinator runs (the\n"
    "                     default then)\n"
    "  --create           when no message area exists, create it as the coordinator does\n"
    "                     (a bench, commissioning): a Talvane started afterwards attaches\n"
    "  --help             print this text and exit\n"
    "\n"
    "Where the outcome comes from, as the output says:\n"
    "  - The coordinator runs (the message area exists and the window it names is there):\n"
    "    talvane-ctl takes nothing out of another process's queue. The completion reply of\n"
    "    a move stays in the coordinator's queue; the outcome is read from the station log\n"
    "    lines in Talvane's debug area (read-only). A State reply is taken from the sending\n"
    "    process's queue only when that process never attached to the area; otherwise the\n"
    "    state is read from the log too.\n"
    "  - No coordinator runs: talvane-ctl plays it and takes the completion reply (or the\n"
    "    \"already there\" answer) out of the coordinator's queue by its serial.\n"
    "  - Shutters, relays and the log get no reply: the log lines tell in both cases.\n"
    "  - A request that Talvane ends with a log line and no reply (a filter code that the\n"
    "    changer lacks) fails at once with that line, in both cases.\n"
    "  A mechanism's arrival writes no log line of its own: read from the log, it has\n"
    "  arrived when its checks stop before the time limit.\n"
    "\n"
    "Progress (elapsed seconds and what is watched) goes to standard error once a second: on\n"
    "a terminal as one line updated in place, otherwise a line each time.\n"
    "\n"
    "Environment:\n"
    "  TALVANE_IPC_NAMESPACE  prefix of the named shared objects (as Talvane's)\n"
    "\n"
    "Exit status: 0 done; 1 Talvane reported a failure (not arrived, not connected, refused);\n"
    "2 bad usage (a value out of range, a shutter or relay the station lacks); 3 Talvane\n"
    "cannot be reached (not running, running stand-alone, or the suite's objects belong to\n"
    "another user);\n"
    "4 no outcome within the time-out.\n";

enum Exit { kDone = 0, kFailed = 1, kUsage_ = 2, kUnreachable = 3, kTimedOut = 4 };

volatile std::sig_atomic_t g_interrupted = 0;

struct Options {
    std::optional<std::int32_t> as;
    std::optional<double> timeoutSeconds;
    bool create = false;
    std::vector<std::string> words;
};

// Whether `process` ever attached to the area since it was created: read without the mutex
// (one byte) through a view of our own, so that nothing of ours is set in the header.
bool everAttached(std::int32_t process) {
    NamedSharedMemory view = NamedSharedMemory::openExisting(CMessageArea::kAreaName, false);
    const std::size_t at = CMessageArea::attachedFlagOffset(process);
    if (!view.valid() || view.size() <= at) return false;
    view.guard();  // another process may cut the object short meanwhile
    return view.data()[at] != 0 && !view.cut();
}

// New lines of the debug area's text ring since the last look.
class RingFollower {
public:
    bool open() {
        memory_ = NamedSharedMemory::openExisting(kDebugAreaName, false);
        if (!memory_.valid() || memory_.size() < DebugAreaLayout::kSize) return false;
        memory_.guard();  // a cut by another process reads as zeros, not SIGBUS
        last_ = readDebugRing(memory_.data());
        if (memory_.cut()) last_.clear();
        return true;
    }
    std::vector<std::string> poll() {
        // While the area is cut there is nothing to read; whole again, its ring starts afresh.
        if (memory_.cut()) {
            if (!memory_.whole()) return {};
            last_.clear();
        }
        std::vector<DebugRingEntry> now = readDebugRing(memory_.data());
        if (memory_.cut()) return {};
        std::size_t from = 0;
        if (!last_.empty()) {
            for (std::size_t i = now.size(); i-- > 0;) {
                const DebugRingEntry& e = now[i];
                const DebugRingEntry& l = last_.back();
                if (e.offset == l.offset && e.unixSeconds == l.unixSeconds && e.text == l.text) {
                    from = i + 1;
                    break;
                }
            }
        }
        std::vector<std::string> lines;
        for (std::size_t i = from; i < now.size(); ++i) lines.push_back(now[i].text);
        last_ = std::move(now);
        return lines;
    }

private:
    NamedSharedMemory memory_;
    std::vector<DebugRingEntry> last_;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Options parseCommandLine(int argc, char** argv, bool* help, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const std::size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if ((arg == "--as" || arg == "--timeout") && i + 1 < argc) {
            value = argv[++i];
        }
        if (arg == "--help" || arg == "-h") {
            *help = true;
        } else if (arg == "--as") {
            const auto p = ProcessFromText(value);
            if (!p || *p > 4 || *p == toInt(ProcessId::Talvane)) {
                error = "--as takes dirvo, imvex, parlo or sifra";
                return o;
            }
            o.as = *p;
        } else if (arg == "--timeout") {
            char* end = nullptr;
            const double s = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || s <= 0) {
                error = "--timeout takes a number of seconds above 0";
                return o;
            }
            o.timeoutSeconds = s;
        } else if (arg == "--create") {
            o.create = true;
        } else if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
            error = "unknown option " + arg;
            return o;
        } else {
            o.words.push_back(argv[i]);
        }
    }
    return o;
}

class Ctl {
public:
    Ctl(const Options& options, const Request& request) : options_(options), request_(request) {}
    int run();

private:
    int connect();
    bool objectsUsable();
    std::optional<CMessage> identify();
    std::optional<std::vector<std::string>> deviceNames();
    bool send(CMessage& m);
    int wait(const CMessage& sent);
    void progress(double elapsed, const std::string& watching, const std::string& last);
    void endProgress();
    int finish(Phase phase, const std::string& text);

    const Options& options_;
    Request request_;
    CMessageArea area_;
    bool bench_ = false;  // no coordinator: we play it
    std::int32_t sender_ = 0;
    bool takeDirect_ = false;  // the sender's queue is ours to read
    RingFollower ring_;
    bool haveRing_ = false;
    double timeout_ = 0.0;
    long lastProgress_ = 0;
    std::optional<int> terminalColumns_ = StandardErrorTerminalColumns();
    std::size_t progressShown_ = 0;  // characters of the progress line on the terminal
};

// The object `name` of the suite belongs to another user: what to do, for the operator.
std::optional<std::string> foreignObject(const char* what, const std::string& name) {
    if (!foreignOwner(shmFilePath(name))) return std::nullopt;
    return namedObjectProblem(what, name, EACCES, "talvane-ctl");
}

// Whether the objects of the area could all be opened; says which one could not and why.
bool Ctl::objectsUsable() {
    if (area_.objectsReady()) return true;
    if (!area_.mutex().valid()) {
        std::printf("%s.\n",
                    namedObjectProblem("The message area's mutex", CMessageArea::kMutexName, area_.mutex().error(),
                                       "talvane-ctl")
                        .c_str());
        return false;
    }
    for (std::int32_t p = 0; p < CMessageArea::kQueueCount; ++p) {
        const NamedEvent& e = area_.event(static_cast<ProcessId>(p));
        if (!e.valid())
            std::printf("%s.\n", namedObjectProblem("The message area's event", CMessageArea::kEventNames[p],
                                                     e.error(), "talvane-ctl")
                                      .c_str());
    }
    return false;
}

int Ctl::connect() {
    const bool running = SingleInstanceLock::HeldByAnyone(kSingleInstanceName);
    area_.setFaultReporter([](const std::string& text) { std::fprintf(stderr, "talvane-ctl: %s\n", text.c_str()); });
    // Process 0 attaches without setting any process's attached flag.
    bool created = false;
    if (area_.Attach(CMessageArea::kAreaName, toInt(ProcessId::Dirvo)) != 0) {
        // An area that is there but another user's is no missing one.
        if (const auto problem = foreignObject("The message area", CMessageArea::kAreaName)) {
            std::printf("%s.\n", problem->c_str());
            return kUnreachable;
        }
        if (!options_.create) {
            if (running) {
                std::printf("Talvane is running stand-alone: no coordinator's message area exists, so it takes "
                            "orders only from its own window. (--create makes the area for a Talvane started "
                            "after it.)\n");
            } else {
                std::printf("Talvane is not running, and no coordinator's message area exists.\n");
            }
            return kUnreachable;
        }
        if (area_.Create(65536, CMessageArea::kAreaName) != 0) {
            std::printf("Cannot create the message area \"%s\".\n", CMessageArea::kAreaName);
            return kUnreachable;
        }
        area_.Reset();
        created = true;
        std::printf("Created the message area, as the coordinator does.\n");
    }
    if (!objectsUsable()) return kUnreachable;
    if (!running) {
        std::printf("Talvane is not running%s.\n",
                    created ? ": start it now and it attaches to the new area" : " (the message area exists)");
        return kUnreachable;
    }
    if (!created && !everAttached(toInt(ProcessId::Talvane))) {
        // Why it did not attach is Talvane's to say; what is known here is told, no more.
        std::printf("Talvane is running stand-alone: it has not attached to this message area, and takes orders "
                    "only from its own window. It attaches only as it starts; its log says why when it could "
                    "not.\n");
        if (const auto problem = foreignObject("Talvane's debug area", kDebugAreaName))
            std::printf("%s: Talvane runs as another user, who cannot open this user's message area.\n",
                        problem->c_str());
        return kUnreachable;
    }
    bench_ = !WindowExists(area_.coordinatorWindow());
    sender_ = options_.as.value_or(bench_ ? toInt(ProcessId::Dirvo) : toInt(ProcessId::Parlo));
    if (!bench_ && sender_ == toInt(ProcessId::Dirvo)) {
        std::fprintf(stderr, "talvane-ctl: the coordinator runs: talvane-ctl does not send as it (see --help)\n");
        return kUsage_;
    }
    takeDirect_ = sender_ == toInt(ProcessId::Dirvo) ? bench_ : !everAttached(sender_);
    haveRing_ = ring_.open();
    if (!haveRing_)
        if (const auto problem = foreignObject("Talvane's debug area", kDebugAreaName))
            std::printf("%s: talvane-ctl cannot follow Talvane's log there.\n", problem->c_str());
    std::printf("%s Sending as %s%s.\n",
                bench_ ? "No coordinator runs: talvane-ctl plays it."
                       : "Talvane is attached to the suite; the coordinator runs.",
                ProcessName(sender_).c_str(),
                !bench_ && !options_.as ? " (it never asks Talvane anything of its own; --as chooses another)" : "");
    return kDone;
}

bool Ctl::send(CMessage& m) {
    m.setTo(ProcessId::Talvane);
    m.setFrom(sender_);
    const int r = area_.Enqueue(m, true);
    if (r != 0) std::printf("The message area refused the request (Enqueue=%d).\n", r);
    return r == 0;
}

// Talvane's Identify reply, for the names of its shutters and relays; only from a queue that
// is ours to read.
std::optional<CMessage> Ctl::identify() {
    if (!takeDirect_) return std::nullopt;
    CMessage m;
    m.setOp(toInt(MessageOp::Identify));
    if (!send(m)) return std::nullopt;
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeout_ * 1000));
    CMessage reply;
    while (Clock::now() < deadline && !g_interrupted) {
        if (area_.DequeueFrom(sender_, toInt(ProcessId::Talvane), m.serial(), m.op(), reply)) return reply;
        area_.event(static_cast<ProcessId>(sender_)).wait(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// The station's shutter or relay names, in index order: from Talvane's Identify reply where
// its queue is ours to read, else from the control file that Talvane reads in the station's
// directory (talvane-ctl's working directory); nothing when neither can be had.
std::optional<std::vector<std::string>> Ctl::deviceNames() {
    const bool shutter = request_.action == Action::Shutter;
    if (shutter && request_.device == "interferometer") return std::nullopt;
    if (const auto reply = identify()) return shutter ? ShutterNames(*reply) : RelayNames(*reply);
    const std::string file = LocateControlFile();
    RecordingPrompt quiet;  // its complaints are Talvane's to show
    ControlParameters params;
    if (!ReadControlFile(file, params, quiet)) return std::nullopt;
    std::vector<std::string> names;
    if (shutter)
        for (std::int32_t i = 0; i < std::min(params.ShutterName.count, kMaxShutters); ++i)
            names.push_back(params.ShutterName.entries[static_cast<std::size_t>(i)].name);
    else
        for (std::int32_t i = 0; i < std::min(params.RelayName.count, kMaxRelays); ++i)
            names.push_back(params.RelayName.entries[static_cast<std::size_t>(i)].name);
    std::printf("The %s names are those of %s here (Talvane's Identify reply would go to a queue that another "
                "process reads).\n",
                shutter ? "shutter" : "relay", file.c_str());
    return names;
}

void Ctl::progress(double elapsed, const std::string& watching, const std::string& last) {
    const long second = static_cast<long>(elapsed);
    if (second <= lastProgress_) return;
    lastProgress_ = second;
    char head[64];
    std::snprintf(head, sizeof head, "talvane-ctl: %ld s of %g: ", second, timeout_);
    std::string line = head + watching + (last.empty() ? "" : "; last: ") + last;
    if (!terminalColumns_) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    // In place: one line, short of the last column (so that it never wraps), blanking what
    // the line before left beyond it.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line.resize(std::min(line.size(), static_cast<std::size_t>(std::max(*terminalColumns_ - 1, 1))));
    const std::size_t shown = line.size();
    if (shown < progressShown_) line.append(progressShown_ - shown, ' ');
    progressShown_ = shown;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

// The outcome goes on a line of its own, below the last progress shown in place.
void Ctl::endProgress() {
    if (progressShown_ == 0) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    progressShown_ = 0;
}

int Ctl::finish(Phase phase, const std::string& text) {
    endProgress();
    std::printf("%s: %s\n%s\n", phase == Phase::Succeeded ? "Done" : "Failed", request_.text.c_str(), text.c_str());
    return phase == Phase::Succeeded ? kDone : kFailed;
}

// What a completion (op 2) or an "already there" answer says, with its error's meaning.
std::string describeCompletion(const CMessage& m, const OperationInfo& info) {
    std::string text = m.op() == toInt(kCompletionReplyOp) ? "completion reply" : "already there (answered at once)";
    text += ": error=" + std::to_string(m.error());
    for (const ValueName& e : info.completionErrors)
        if (e.value == m.error()) text += " (" + std::string(e.name) + ")";
    if (!info.completionFields.empty() && m.paramCount() >= static_cast<std::int32_t>(info.completionFields.size()))
        text += "\n" + DescribeFields(m, info.completionFields);
    return text;
}

// "a=1 b=2" as "  a=1\n  b=2" (the State reply's fields hold no blanks).
std::string oneFieldALine(const std::string& fields) {
    std::string out = "  ";
    for (const char c : fields) out += c == ' ' ? std::string("\n  ") : std::string(1, c);
    return out;
}

int Ctl::wait(const CMessage& sent) {
    const OperationInfo& info = *FindOperation(sent.op());
    const bool fromQueue = (request_.reply == Reply::Completion && bench_) ||
                           (request_.reply == Reply::ToSender && takeDirect_);
    const std::int32_t queue = request_.reply == Reply::Completion ? toInt(ProcessId::Dirvo) : sender_;
    std::string watching;
    if (fromQueue) {
        watching = request_.reply == Reply::Completion
                       ? "the completion reply in " + ProcessName(queue) + "'s queue (serial " +
                             std::to_string(sent.serial()) + ")"
                       : "the reply in " + ProcessName(queue) + "'s queue (serial " + std::to_string(sent.serial()) +
                             ")";
    } else {
        if (!haveRing_) {
            std::printf("No debug area to read the outcome from (\"%s\"): the request was sent (serial %d), its "
                        "outcome is unknown.\n",
                        kDebugAreaName, sent.serial());
            return kUnreachable;
        }
        watching = "the station log in the debug area (read-only)";
    }
    std::printf("Sent %s (op %d) serial %d: %s\nOutcome from %s.\n", OpName(sent.op()), sent.op(), sent.serial(),
                DescribeFields(sent, info.params).c_str(), watching.c_str());
    std::fflush(stdout);

    LogWatch watch(request_, ProcessName(sender_), sent.serial());
    const auto start = Clock::now();
    for (;;) {
        const double now = secondsSince(start);
        if (haveRing_)
            for (const std::string& line : ring_.poll()) watch.add(line, now);
        if (fromQueue) {
            CMessage reply;
            // Only this request's answer: from Talvane, with its serial.
            if (area_.DequeueFrom(queue, toInt(ProcessId::Talvane), sent.serial(), 0, reply)) {
                const Phase phase = reply.error() == 0 ? Phase::Succeeded : Phase::Failed;
                if (request_.action == Action::State) return finish(phase, DescribeState(reply, kStationAngles));
                if (request_.reply == Reply::ToSender)
                    return finish(phase, oneFieldALine(DescribeFields(reply, info.replyFields)));
                return finish(phase, describeCompletion(reply, info));
            }
            // Talvane ended the request in its log and nothing will come to the queue.
            if (const Verdict v = watch.verdict(now); v.noReply) return finish(v.phase, v.text);
        } else {
            const Verdict v = watch.verdict(now);
            if (v.phase != Phase::Waiting) return finish(v.phase, v.text);
        }
        // The last line that concerns the request (a check, a measured angle), else the last one.
        const Verdict seen = watch.verdict(now);
        const std::string last = !watch.taken()      ? "Talvane has not taken the request yet"
                                 : seen.text.empty() ? watch.lines().back()
                                                     : seen.text;
        if (now >= timeout_ || g_interrupted) {
            endProgress();
            std::printf("No outcome within %g s (watching %s).\n", timeout_, watching.c_str());
            if (haveRing_ && !watch.taken()) {
                std::printf("Talvane did not log the request: it is not taking requests from the area (stand-alone: "
                            "it attaches only while it starts; or its window thread is busy).\n");
                // Playing the coordinator, withdraw our own request, so that a Talvane that
                // attaches later does not carry out a stale order.
                CMessage unread;
                if (bench_ && area_.DequeueBySerial(toInt(ProcessId::Talvane), sent.serial(), unread))
                    std::printf("The request was withdrawn from Talvane's queue.\n");
            } else {
                std::printf("Last log line: %s\n", last.c_str());
            }
            return kTimedOut;
        }
        progress(now, "watching " + watching, last);
        if (fromQueue)
            area_.event(static_cast<ProcessId>(queue)).wait(std::chrono::milliseconds(100));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int Ctl::run() {
    timeout_ = options_.timeoutSeconds.value_or(request_.defaultTimeoutSeconds);
    if (const int r = connect(); r != kDone) return r;

    std::int32_t deviceIndex = 0;
    if (request_.action == Action::Shutter || request_.action == Action::Relay) {
        const auto names = deviceNames();
        if (!names && !DeviceIndex(request_)) {
            std::fprintf(stderr,
                         "talvane-ctl: cannot look up the %s \"%s\": Talvane's Identify reply would go to a queue "
                         "that another process reads, and there is no %s here to read the names from (run "
                         "talvane-ctl in the station's directory, or give the index)\n",
                         request_.action == Action::Shutter ? "shutter" : "relay", request_.device.c_str(),
                         kControlFileName);
            return kUsage_;
        }
        std::string error;
        const auto index = ResolveDevice(request_, names ? &*names : nullptr, error);
        if (!index) {
            std::fprintf(stderr, "talvane-ctl: %s\n", error.c_str());
            return kUsage_;
        }
        deviceIndex = *index;
    }
    CMessage m;
    std::string error;
    if (!FillMessage(request_, deviceIndex, m, error)) {
        std::fprintf(stderr, "talvane-ctl: %s\n", error.c_str());
        return kUsage_;
    }
    if (haveRing_) ring_.poll();  // what was logged before our request is not about it
    if (!send(m)) return kFailed;
    return wait(m);
}

}  // namespace

int main(int argc, char** argv) {
    bool help = false;
    std::string error;
    const Options options = parseCommandLine(argc, argv, &help, error);
    if (help) {
        std::fputs(kUsage, stdout);
        return kDone;
    }
    std::optional<Request> request;
    if (error.empty()) request = ParseAction(options.words, error);
    if (!request) {
        std::fprintf(stderr, "talvane-ctl: %s (see --help)\n", error.c_str());
        return kUsage_;
    }
    std::signal(SIGINT, [](int) { g_interrupted = 1; });
    std::signal(SIGTERM, [](int) { g_interrupted = 1; });
    Ctl ctl(options, *request);
    const int result = ctl.run();
    std::fflush(stdout);
    return result;
}
