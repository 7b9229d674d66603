// talvane-peer: plays any process of the suite on the shared message area, to drive Talvane
// (or another peer) by hand or from a script: creates the area as the coordinator does or
// attaches to it, sends any operation with typed parameters, waits for messages and prints
// them decoded, replies, and answers Position requests as the coordinator would.
//
// The steps' words are in peer_script, the engine that runs them in peer_engine, the options
// in peer_command_line; this file holds the help text and the order of the run.

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "tools/peer_command_line.h"
#include "tools/peer_engine.h"
#include "tools/peer_script.h"

namespace {

// The help text. The shown code prints it only for --help, to standard output and with exit status
// 0. The words it lists are parsed by the command-line and step parsers, not read from this text.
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
    "Playing Dirvo with --create, the peer owns the coordinator's window: it makes the POSIX\n"
    "message queue /NStalvane-window-PID (on Windows a hidden window), writes PID (the\n"
    "window's handle) into the header's coordinatorWindow, prints the WM_USER + 2 (1282)\n"
    "posts that arrive there when it looks at its queue (wait, drain, serve-position), and\n"
    "removes the queue at exit. Attached (no --create), it leaves the coordinator's window\n"
    "to the coordinator that runs and shows no posts.\n"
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

}  // namespace

// Exit status is 0 when every step succeeded and 1 when opening the area or any step failed. A
// command line that fails to parse gives 2, before the area is touched.
int main(int argc, char** argv) {
    using namespace talvane::peer;
    Options options;
    // Any exception from parsing counts as bad usage, so its message is printed with a pointer to
    // --help.
    try {
        bool help = false;
        // The parser reports a --help request through `help` rather than by returning, so the help
        // check comes after a successful parse.
        options = parseCommandLine(argc, argv, &help);
        if (help) {
            std::fputs(kUsage, stdout);
            // --help ends the run here, before any signal handler is set or the area is opened or
            // created.
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "talvane-peer: %s (see --help)\n", e.what());
        return 2;
    }

    // The lambdas capture nothing, so they convert to plain signal handlers. After this, SIGINT or
    // SIGTERM no longer ends the process at once; it only sets g_interrupted for the code that
    // reads it.
    std::signal(SIGINT, [](int) { g_interrupted = 1; });
    std::signal(SIGTERM, [](int) { g_interrupted = 1; });

    // The Peer is made only after parsing succeeds, from the final options.
    Peer peer(options);
    // If open fails, main returns 1 without running any step, and --cleanup is not honoured.
    if (!peer.open()) return 1;
    // Wraps one step so that an exception thrown while running it becomes a printed message and a
    // failed step. The loops below then stop at the first failure instead of unwinding out of
    // main.
    const auto runs = [&peer](const Step& step) {
        try {
            return peer.run(step);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "talvane-peer: %s\n", e.what());
            return false;
        }
    };
    // The first failure ends the run: both loops test `ok` before taking another step.
    bool ok = true;
    // Counts every input line read, including blank and skipped ones, so a message names the line
    // as it stands in the input.
    int line = 0;
    // Standard-input steps are read with getline and run one at a time as each line arrives. A
    // step runs before the next line is read, so a driver can wait for a step's output before
    // writing the next step. At end of input the loop ends and the steps in options.steps follow.
    for (std::string text; ok && options.stepsFromInput && std::getline(std::cin, text);) {
        // Incremented before the skip test. For example, a blank line, then a # line, then a step
        // gives the step the label -:3.
        ++line;
        // Lines that isStepLine rejects, such as blank lines and # comments per the help text, are
        // counted but not run.
        if (!isStepLine(text)) continue;
        try {
            // The "-:N" label is passed to parseStep, and the same line number appears in the
            // usage message below.
            ok = runs(parseStep(text, "-:" + std::to_string(line)));
        } catch (const UsageError& e) {
            std::fprintf(stderr, "talvane-peer: -:%d: %s\n", line, e.what());
            ok = false;
        }
    }
    // These steps run only if every standard-input step succeeded, and they stop at the first
    // failure.
    for (std::size_t i = 0; ok && i < options.steps.size(); ++i) ok = runs(options.steps[i]);
    // The status is fixed before cleanup, so the outcome of cleanup does not change the exit code.
    const int result = ok ? 0 : 1;
    // Pushes everything printed so far to the pipe or file before the area is removed.
    std::fflush(stdout);
    // Cleanup runs after failed steps as well as after successful ones, provided open succeeded.
    if (options.cleanup) peer.cleanup();
    return result;
}
