// Round trip of an Identify request from a peer playing Dirvo to a headless Talvane and back,
// next to two processes ping-ponging through one shared futex word: the floor that any
// two-process request/reply reaches on this machine. The two run in interleaved batches, so
// that a change of machine load falls on both alike, and the ratios are taken per batch.
//
// With --breakdown, stand-ins for Talvane built from the same core classes (MessageListener,
// HeadlessWindowThread, CommandDispatcher, StationLog) run in the same batches, so that each
// cost on the path shows as the difference between two rows:
//   event            two NamedEvents ping-ponging (one shared futex word each)
//   direct           the listener dispatches on its own thread; log without a debug area
//   direct+figures   the same, with a debug area: every log line reads /proc figures
//   handoff          the listener hands off to a window thread; log without a debug area
//   handoff+figures  what Talvane does; should come out close to the real one
//   handoff+untimed  as handoff+figures, the listener waiting without 100 ms slices
//   fixed            as handoff+figures with the build stamp computed once and the
//                    figures refreshed at most once a second (CheapReceiver)
//   fixed+direct     the same without the hand-off
// and the costs of the steps on Talvane's side are then measured in-process one by one.
//
// With --startup N, Talvane is also started N times more, each time on a fresh area with an
// Identify already queued, and the time from the fork that execs it to the reply is taken.
//
// A plain main(): Google Benchmark times one thread's loop, not two processes taking turns.

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "suite/version.h"
#include "bench_peer.h"
#include "bench_report.h"
#include "commands/dispatcher.h"
#include "log/debug_ring.h"
#include "log/station_log.h"
#include "messaging/listener.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/clock.h"
#include "platform/headless_window_thread.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/process_figures.h"
#include "platform/shared_memory.h"
#include "platform/window_thread.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Micros = std::chrono::duration<double, std::micro>;

using namespace bench;

constexpr const char* kUsage =
    "Usage: bench_round_trip [OPTIONS]\n"
    "\n"
    "Round-trip latency of an Identify request (op 35) from a peer playing Dirvo to a\n"
    "headless Talvane and back, against two processes ping-ponging through one shared\n"
    "futex word, in interleaved batches. Prints p50 and p99 per batch and the median over\n"
    "batches of the per-batch ratios Identify/futex.\n"
    "\n"
    "Options:\n"
    "  --talvane PATH       the talvane program (default: src/talvane of the build tree\n"
    "                       this program sits in)\n"
    "  --control-file PATH  control file of the temporary station directory (default:\n"
    "                       examples/nordal-two-position/TalvaneControlFile.txt of the\n"
    "                       source tree this program was built from)\n"
    "  --batches N          batches of each kind (default 7)\n"
    "  --per-batch N        round trips per batch (default 2000)\n"
    "  --warmup N           untimed round trips before each batch (default 200)\n"
    "  --breakdown          also run stand-ins that take Talvane's path apart, and\n"
    "                       measure the steps of its side one by one\n"
    "  --startup N          also time N start-ups: exec of talvane --headless to the\n"
    "                       reply to an Identify queued before it (default 0)\n"
    "  --report             print only the rows of the benchmark report\n"
    "  --help               print this text and exit\n";

struct Options {
    std::string talvane;
    std::string controlFile;
    int batches = 7;
    int perBatch = 2000;
    int warmup = 200;
    bool breakdown = false;
    int startupRuns = 0;
    bool report = false;
};

// ---- statistics ----------------------------------------------------------------------------

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

struct BatchResult {
    Percentiles latency;      // microseconds
    double serverSleeps = 0;  // per round trip, all threads of the answering process
    double clientSleeps = 0;
};

using bench::median;

Percentiles percentiles(const std::vector<double>& samples) {
    return {bench::percentile(samples, 0.50), bench::percentile(samples, 0.99)};
}

// Voluntary context switches of every thread of `pid` (0: this process). Each is a sleep,
// which some wake-up has to end; read outside the timed loop.
std::uint64_t sleepCount(pid_t pid) {
    std::uint64_t total = 0;
    std::error_code ec;
    const fs::path tasks = pid == 0 ? fs::path("/proc/self/task") : fs::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoull(line.substr(line.find(':') + 1));
    }
    return total;
}

// ---- the real Talvane ----------------------------------------------------------------------

class TalvaneProcess {
public:
    ~TalvaneProcess() { stop(); }

    // talvane --headless --quiet in `station`, its output to talvane.out there; the
    // namespace comes with our environment.
    bool start(const std::string& program, const fs::path& station) {
        const fs::path output = station / "talvane.out";
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            // A group of its own keeps Ctrl-C (Cancel to it) away; a signal we ignored would
            // stay ignored across exec, so both go back to default.
            ::setpgid(0, 0);
            std::signal(SIGTERM, SIG_DFL);
            std::signal(SIGINT, SIG_DFL);
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::chdir(station.c_str()) != 0) ::_exit(127);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
            ::execl(program.c_str(), program.c_str(), "--headless", "--quiet", static_cast<char*>(nullptr));
            std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
            ::_exit(127);
        }
        return true;
    }
    // SIGTERM ends it as OK does (log ended).
    void stop() {
        if (pid_ <= 0) return;
        const int status = endChild(pid_);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "talvane ended with status 0x%x\n", static_cast<unsigned>(status));
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// ---- the futex floor -----------------------------------------------------------------------

long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
    // Not FUTEX_PRIVATE_FLAG: the word is shared between processes, as the area's are.
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr, 0);
}

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// Parent and a forked child take turns on one word of a shared anonymous page: the parent
// stores Ping and wakes, the child stores Pong and wakes. Both block in the kernel, as the
// area's processes do.
class FutexPingPong {
public:
    enum : std::uint32_t { Idle = 0, Ping = 1, Pong = 2, Quit = 3 };

    FutexPingPong() {
        void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return;
        word_ = new (page) std::atomic<std::uint32_t>(Idle);
        pid_ = forkChild();
        if (pid_ == 0) serve();
    }
    ~FutexPingPong() {
        if (pid_ > 0) {
            word_->store(Quit);
            futex(word_, FUTEX_WAKE, 1, nullptr);
            ::waitpid(pid_, nullptr, 0);
        }
        if (word_) ::munmap(word_, 4096);
    }
    FutexPingPong(const FutexPingPong&) = delete;
    FutexPingPong& operator=(const FutexPingPong&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool roundTrip() {
        word_->store(Ping);
        futex(word_, FUTEX_WAKE, 1, nullptr);
        const timespec slice{0, 100 * 1000 * 1000};
        const auto deadline = SteadyClock::now() + kReplyTimeout;
        while (word_->load() != Pong) {
            if (SteadyClock::now() >= deadline) return false;
            futex(word_, FUTEX_WAIT, Ping, &slice);
        }
        return true;
    }

private:
    [[noreturn]] void serve() {
        for (;;) {
            std::uint32_t v = word_->load();
            while (v != Ping && v != Quit) {
                futex(word_, FUTEX_WAIT, v, nullptr);
                v = word_->load();
            }
            if (v == Quit) ::_exit(0);
            word_->store(Pong);
            futex(word_, FUTEX_WAKE, 1, nullptr);
        }
    }

    std::atomic<std::uint32_t>* word_ = nullptr;
    pid_t pid_ = -1;
};

// ---- stand-ins (--breakdown) ---------------------------------------------------------------

// Two named events between us and a forked child: set one, wait for the other.
class EventPingPong {
public:
    explicit EventPingPong(const std::string& ns) : ns_(ns) {
        {
            ScopedNamespace scope(ns);
            ping_ = NamedEvent::open("Ping");
            pong_ = NamedEvent::open("Pong");
        }
        if (!ping_.valid() || !pong_.valid()) return;
        pid_ = forkChild();
        if (pid_ == 0) {
            // As the listener waits: slices of 100 ms.
            for (;;)
                if (ping_.wait(milliseconds(100))) pong_.set();
        }
    }
    ~EventPingPong() {
        endChild(pid_);
        ScopedNamespace scope(ns_);
        NamedEvent::unlink("Ping");
        NamedEvent::unlink("Pong");
    }
    EventPingPong(const EventPingPong&) = delete;
    EventPingPong& operator=(const EventPingPong&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool roundTrip() { return ping_.set() && pong_.wait(kReplyTimeout); }

private:
    std::string ns_;
    NamedEvent ping_;
    NamedEvent pong_;
    pid_t pid_ = -1;
};

// A window that runs everything at once on the caller's thread: the listener's send() is a
// plain call, as if the thread that waits on the event were the window thread.
class InlineWindow final : public WindowThread {
public:
    void setMessageHandler(MessageHandler handler) override { handler_ = std::move(handler); }
    void post(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) override { handler_(msg, wParam, lParam); }
    void send(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) override { handler_(msg, wParam, lParam); }
    void invoke(std::function<void()> fn) override { fn(); }
    void setTimer(std::uint32_t, std::uint32_t, TimerProc) override {}
    void killTimer(std::uint32_t) override {}
    std::uint32_t setWindowlessTimer(std::uint32_t, TimerProc) override { return 0; }
    void killWindowlessTimer(std::uint32_t) override {}
    void sleepFor(milliseconds d) override { std::this_thread::sleep_for(d); }
    bool isWindowThread() const override { return true; }
    void quit(int) override {}
    const Clock& clock() const override { return systemClock(); }

private:
    MessageHandler handler_;
};

// The receive path with two fixes in: the build stamp computed once (a constant of the build,
// yet BuildStamp() makes five mktime calls, each of which stats /etc/localtime), and the debug
// area's figures refreshed at most once a second instead of on every line. Log line, ring
// entry and Identify reply are otherwise those of CommandDispatcher.
class CheapReceiver {
public:
    CheapReceiver(CMessageArea& area, StationLog& log, std::uint8_t* debug)
        : area_(area), log_(log), debug_(debug), stamp_(BuildStamp()) {}

    void onWmUser() {
        CMessage record;
        while (area_.DequeueFirst(toInt(ProcessId::Talvane), record)) {
            char line[128];
            std::snprintf(line, sizeof line, "Received message from %s: op=%s serial=%d",
                          ProcessName(record.from()).c_str(), OpName(record.op()), record.serial());
            log_.AppendLogLine(line);
            DebugRing ring(debug_);
            ring.append(static_cast<std::uint32_t>(std::time(nullptr)), line);
            ring.writeFigures(figures());
            if (record.op() != toInt(MessageOp::Identify)) continue;
            FillIdentifyPayload(record, settings_, static_cast<std::int32_t>(::getpid()), VersionNumber(), stamp_);
            record.setError(0);
            record.setExtra(0);
            SendReply(area_, record, record.from());
        }
    }

private:
    const ProcessFigures& figures() {
        const auto now = SteadyClock::now();
        if (now - figuresAt_ >= std::chrono::seconds(1)) {
            figures_ = readProcessFigures();
            figuresAt_ = now;
        }
        return figures_;
    }

    CMessageArea& area_;
    StationLog& log_;
    std::uint8_t* debug_;
    DispatcherSettings settings_;
    std::int32_t stamp_;
    ProcessFigures figures_;
    SteadyClock::time_point figuresAt_{};
};

struct ModelConfig {
    const char* name;
    bool handoff;      // a HeadlessWindowThread between the listener and the dispatcher
    bool figures;      // a debug area on the log: each line reads the process figures
    bool untimedWait;  // the listener waits on the event without slices
    bool fixed;        // CheapReceiver instead of CommandDispatcher
};

constexpr ModelConfig kModels[] = {
    {"direct", false, false, false, false},          {"direct+figures", false, true, false, false},
    {"handoff", true, false, false, false},          {"handoff+figures", true, true, false, false},
    {"handoff+untimed", true, true, true, false},    {"fixed", true, true, false, true},
    {"fixed+direct", false, true, false, true},
};

// Talvane's receive path in a forked child playing process 2 on an area of its own: the real
// listener, dispatcher and station log, the window thread as configured.
[[noreturn]] void runModel(const ModelConfig& config, const std::string& ns) {
    ::setenv(kNamespaceVariable, ns.c_str(), 1);
    CMessageArea area;
    if (area.Attach(CMessageArea::kAreaName, toInt(ProcessId::Talvane)) != 0) ::_exit(3);
    StationLog log;
    std::vector<std::uint8_t> debug(DebugAreaLayout::kSize);
    DebugRing(debug.data()).clear();
    // CheapReceiver writes the ring itself.
    if (config.figures && !config.fixed) log.attachDebugArea(debug.data());
    CommandDispatcher dispatcher(area, log, systemClock());
    CheapReceiver cheap(area, log, debug.data());
    const auto handler = [&](unsigned msg, std::intptr_t, std::intptr_t) {
        if (msg != WM_USER) return;
        if (config.fixed)
            cheap.onWmUser();
        else
            dispatcher.onWmUser();
    };
    HeadlessWindowThread headless;
    InlineWindow inlined;
    WindowThread& window = config.handoff ? static_cast<WindowThread&>(headless) : inlined;
    window.setMessageHandler(handler);
    MessageListener listener(area, window, log);
    NamedEvent& event = area.event(ProcessId::Talvane);
    if (config.untimedWait) listener.setWait([&event](milliseconds) { return event.wait(); });
    listener.start();
    // SIGTERM (default action) ends it: nothing here needs an orderly end.
    if (config.handoff) headless.run();
    for (;;) ::pause();
}

// A stand-in on an area of its own; null when it does not answer.
std::unique_ptr<DirvoSide> startModel(const ModelConfig& config, const std::string& ns) {
    auto side = std::make_unique<DirvoSide>(ns);
    if (!side->ok()) return nullptr;
    const pid_t pid = forkChild();
    if (pid == 0) runModel(config, ns);
    side->adopt(pid);
    return pid > 0 && side->awaitAnswer(pid, kStartTimeout) ? std::move(side) : nullptr;
}

// ---- steps of Talvane's side, in-process (--breakdown) --------------------------------------

template <typename F>
double meanMicros(int count, F&& f) {
    const auto start = SteadyClock::now();
    for (int i = 0; i < count; ++i) f();
    return Micros(SteadyClock::now() - start).count() / count;
}

void printSteps(const std::string& ns) {
    constexpr int kCount = 5000;
    volatile std::uint64_t sink = 0;
    std::printf("\nSteps of Talvane's side, in-process (mean per call, us):\n");
    std::printf("  %-52s %7.2f\n", "readProcessFigures()",
                meanMicros(kCount, [&] { sink = sink + readProcessFigures().minWorkingSet; }));
    {
        // What a refresh on every line could cost instead: descriptors kept open, pread,
        // the peak from getrusage.
        const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        std::printf("  %-52s %7.2f\n", "pread of an open /proc/self/statm + getrusage", meanMicros(kCount, [&] {
                        char text[128];
                        rusage usage{};
                        ::getrusage(RUSAGE_SELF, &usage);
                        sink = sink + static_cast<std::uint64_t>(::pread(statm, text, sizeof text, 0));
                    }));
        if (statm >= 0) ::close(statm);
    }
    std::printf("  %-52s %7.2f\n", "BuildStamp()",
                meanMicros(kCount, [&] { sink = sink + static_cast<std::uint32_t>(BuildStamp()); }));
    {
        ScopedNamespace scope(ns);
        CMessageArea area;
        if (area.objectsReady() && area.Create(kAreaSize, CMessageArea::kAreaName) == 0) {
            area.Reset();
            for (const bool figures : {false, true}) {
                StationLog log;
                std::vector<std::uint8_t> debug(DebugAreaLayout::kSize);
                DebugRing(debug.data()).clear();
                if (figures) log.attachDebugArea(debug.data());
                // One Identify through the dispatcher with no wake-up in it: the CPU that the
                // window thread spends per request.
                CommandDispatcher dispatcher(area, log, systemClock());
                CMessage request;
                CMessage reply;
                const char* what = figures ? "Enqueue + onWmUser(Identify) + Dequeue, debug area"
                               : "Enqueue + onWmUser(Identify) + Dequeue, no debug area";
                std::printf("  %-52s %7.2f\n", what, meanMicros(kCount, [&] {
                                request.setTo(ProcessId::Talvane);
                                request.setFrom(ProcessId::Dirvo);
                                request.setOp(MessageOp::Identify);
                                area.Enqueue(request, true);
                                dispatcher.onWmUser();
                                area.DequeueFirst(toInt(ProcessId::Dirvo), reply);
                            }));
            }
        }
    }
    unlinkAreaObjects(ns);
}

// ---- batches -------------------------------------------------------------------------------

struct Stage {
    std::string name;
    pid_t server = -1;  // the answering process
    std::function<bool()> roundTrip;
    std::vector<BatchResult> batches;
};

bool runBatch(Stage& stage, int warmup, int count) {
    for (int i = 0; i < warmup; ++i)
        if (!stage.roundTrip()) return false;
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(count));
    const std::uint64_t server0 = sleepCount(stage.server);
    const std::uint64_t client0 = sleepCount(0);
    for (int i = 0; i < count && !g_interrupted; ++i) {
        const auto t0 = SteadyClock::now();
        const bool ok = stage.roundTrip();
        const double spent = Micros(SteadyClock::now() - t0).count();
        if (!ok) return false;
        samples.push_back(spent);
    }
    if (samples.empty()) return false;
    const auto n = static_cast<double>(samples.size());
    BatchResult result;
    result.serverSleeps = static_cast<double>(sleepCount(stage.server) - server0) / n;
    result.clientSleeps = static_cast<double>(sleepCount(0) - client0) / n;
    result.latency = percentiles(samples);
    stage.batches.push_back(result);
    return true;
}

// Median over batches of stage/floor, for p50 and for p99.
Percentiles medianRatios(const Stage& stage, const Stage& floor) {
    std::vector<double> r50;
    std::vector<double> r99;
    for (std::size_t i = 0; i < stage.batches.size() && i < floor.batches.size(); ++i) {
        r50.push_back(stage.batches[i].latency.p50 / floor.batches[i].latency.p50);
        r99.push_back(stage.batches[i].latency.p99 / floor.batches[i].latency.p99);
    }
    if (r50.empty()) return {};
    return {median(r50), median(r99)};
}

void printReport(const std::vector<Stage>& stages) {
    const Stage& identify = stages[0];
    const Stage& floor = stages[1];
    std::vector<double> column[4];
    for (std::size_t i = 0; i < identify.batches.size() && i < floor.batches.size(); ++i) {
        column[0].push_back(identify.batches[i].latency.p50);
        column[1].push_back(identify.batches[i].latency.p99);
        column[2].push_back(floor.batches[i].latency.p50);
        column[3].push_back(floor.batches[i].latency.p99);
    }
    const Percentiles r = medianRatios(identify, floor);
    const auto text = [&](int i) { return bench::microseconds(median(column[i])); };
    bench::printReportRow({"Identify round trip p50 vs futex ping-pong", text(0), text(2), r.p50, 1.5});
    bench::printReportRow({"Identify round trip p99 vs futex ping-pong", text(1), text(3), r.p99, 2.5});
}

void printResults(const std::vector<Stage>& stages) {
    const Stage& identify = stages[0];
    const Stage& floor = stages[1];
    std::printf("\nRound trip, microseconds (p50 / p99 of each batch)\n");
    std::printf("batch   Identify p50      p99 |  futex p50      p99 |  ratio p50   p99\n");
    for (std::size_t i = 0; i < identify.batches.size() && i < floor.batches.size(); ++i) {
        const Percentiles& a = identify.batches[i].latency;
        const Percentiles& b = floor.batches[i].latency;
        std::printf("%5zu   %12.1f %8.1f | %10.1f %8.1f | %10.2f %5.2f\n", i + 1, a.p50, a.p99, b.p50, b.p99,
                    a.p50 / b.p50, a.p99 / b.p99);
    }
    const Percentiles r = medianRatios(identify, floor);
    std::printf("\nMedian over %zu batches of Identify/futex: p50 %.2fx (goal <= 1.5x: %s), "
                "p99 %.2fx (goal <= 2.5x: %s)\n",
                identify.batches.size(), r.p50, r.p50 <= 1.5 ? "met" : "missed", r.p99,
                r.p99 <= 2.5 ? "met" : "missed");
    std::printf("\nBy stage: medians over batches of p50 and p99 (us), of the per-batch ratios to futex,\n"
                "and of the sleeps (voluntary context switches) per round trip of each side\n");
    std::printf("%-16s %8s %8s %7s %7s %8s %8s\n", "stage", "p50", "p99", "x p50", "x p99", "server", "client");
    for (const Stage& stage : stages) {
        if (stage.batches.empty()) continue;
        std::vector<double> column[4];
        for (const BatchResult& b : stage.batches) {
            column[0].push_back(b.latency.p50);
            column[1].push_back(b.latency.p99);
            column[2].push_back(b.serverSleeps);
            column[3].push_back(b.clientSleeps);
        }
        const Percentiles ratio = medianRatios(stage, floor);
        std::printf("%-16s %8.1f %8.1f %7.2f %7.2f %8.2f %8.2f\n", stage.name.c_str(), median(column[0]),
                    median(column[1]), ratio.p50, ratio.p99, median(column[2]), median(column[3]));
    }
}

// ---- start-up to ready ---------------------------------------------------------------------

// Milliseconds from the fork that execs Talvane to the reply to an Identify queued before
// it; each run on a fresh area and namespace. Empty when a run fails.
std::vector<double> measureStartups(const Options& options, const std::string& ns, const fs::path& station) {
    std::vector<double> ms;
    for (int run = 0; run < options.startupRuns && !g_interrupted; ++run) {
        const std::string runNs = ns + "-s" + std::to_string(run);
        ::setenv(kNamespaceVariable, runNs.c_str(), 1);
        bool ok = false;
        {
            DirvoSide dirvo(runNs);
            TalvaneProcess talvane;
            const std::int32_t serial = dirvo.ok() ? dirvo.sendIdentify() : -1;
            const auto t0 = SteadyClock::now();
            if (serial >= 0 && talvane.start(options.talvane, station) && dirvo.awaitReply(serial, kStartTimeout)) {
                ms.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
                ok = true;
            }
        }
        sweepNamespace(runNs);
        ::setenv(kNamespaceVariable, ns.c_str(), 1);
        if (!ok) {
            std::fprintf(stderr, "bench_round_trip: start-up %d: no reply to Identify\n", run + 1);
            return {};
        }
    }
    return ms;
}

void printStartups(const std::vector<double>& ms, bool report) {
    if (report) {
        char figure[64];
        std::snprintf(figure, sizeof figure, "%.0f ms (median of %zu)", bench::median(ms), ms.size());
        bench::printReportRow({"start-up: exec of talvane --headless to its first Identify reply", figure, "", 0, 0});
        return;
    }
    std::printf("\nStart-up to the first Identify reply, ms:");
    for (const double v : ms) std::printf(" %.0f", v);
    std::printf("\nmedian %.0f ms over %zu runs\n", bench::median(ms), ms.size());
}

// ---- command line --------------------------------------------------------------------------

int count(const std::string& option, const std::string& text, int least) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least)
        throw std::invalid_argument(option + " takes a number from " + std::to_string(least));
    return value;
}

Options parseCommandLine(int argc, char** argv, bool* help) {
    Options o;
    o.talvane = builtTalvane();
    o.controlFile = exampleControlFile();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            *help = true;
        } else if (arg == "--talvane") {
            o.talvane = value();
        } else if (arg == "--control-file") {
            o.controlFile = value();
        } else if (arg == "--batches") {
            o.batches = count(arg, value(), 1);
        } else if (arg == "--per-batch") {
            o.perBatch = count(arg, value(), 1);
        } else if (arg == "--warmup") {
            o.warmup = count(arg, value(), 0);
        } else if (arg == "--breakdown") {
            o.breakdown = true;
        } else if (arg == "--startup") {
            o.startupRuns = count(arg, value(), 1);
        } else if (arg == "--report") {
            o.report = true;
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    return o;
}

// Everything between starting Talvane and stopping it; `ns` is set in our environment.
int measure(const Options& options, const std::string& ns, const fs::path& station) {
    // Talvane attaches at start-up, so the area comes first.
    DirvoSide dirvo(ns);
    TalvaneProcess talvane;
    if (!dirvo.ok() || !talvane.start(options.talvane, station)) {
        std::fprintf(stderr, "bench_round_trip: cannot create the message area or start talvane\n");
        return 1;
    }
    if (!dirvo.awaitAnswer(talvane.pid(), kStartTimeout)) {
        std::fprintf(stderr, "bench_round_trip: talvane did not answer Identify (see talvane.out)\n");
        return 1;
    }
    FutexPingPong futexPair;
    if (!futexPair.ok()) {
        std::fprintf(stderr, "bench_round_trip: cannot start the futex partner\n");
        return 1;
    }
    std::vector<Stage> stages;
    stages.push_back({"Identify", talvane.pid(), [&] { return dirvo.identify(kReplyTimeout); }, {}});
    stages.push_back({"futex", futexPair.pid(), [&] { return futexPair.roundTrip(); }, {}});

    std::unique_ptr<EventPingPong> events;
    std::vector<std::unique_ptr<DirvoSide>> models;
    if (options.breakdown) {
        events = std::make_unique<EventPingPong>(ns + "-ev");
        if (events->ok()) stages.push_back({"event", events->pid(), [&] { return events->roundTrip(); }, {}});
        int n = 0;
        for (const ModelConfig& config : kModels) {
            auto model = startModel(config, ns + "-m" + std::to_string(++n));
            if (!model) {
                std::fprintf(stderr, "bench_round_trip: stand-in %s did not start\n", config.name);
                continue;
            }
            DirvoSide* m = model.get();
            stages.push_back({config.name, m->server(), [m] { return m->identify(kReplyTimeout); }, {}});
            models.push_back(std::move(model));
        }
    }

    if (!options.report) bench::printMachine();
    if (!options.report)
        std::printf("talvane %s, pid %d, namespace %s\n%d batches of %d round trips (%d warm-up) per stage\n",
                options.talvane.c_str(), talvane.pid(), ns.c_str(), options.batches, options.perBatch,
                options.warmup);
    std::fflush(stdout);
    int result = 0;
    for (int b = 0; b < options.batches && !g_interrupted && result == 0; ++b) {
        for (Stage& stage : stages) {
            if (!runBatch(stage, options.warmup, options.perBatch)) {
                if (!g_interrupted)
                    std::fprintf(stderr, "bench_round_trip: %s: no answer within %lld ms\n", stage.name.c_str(),
                                 static_cast<long long>(kReplyTimeout.count()));
                result = 1;
                break;
            }
        }
    }
    if (result == 0 && options.report) {
        printReport(stages);
    } else if (result == 0) {
        printResults(stages);
        if (options.breakdown) printSteps(ns + "-steps");
    }
    models.clear();
    events.reset();
    talvane.stop();
    if (result == 0 && options.startupRuns > 0) {
        const std::vector<double> startups = measureStartups(options, ns, station);
        if (startups.empty()) return 1;
        printStartups(startups, options.report);
    }
    return result;
}

int run(const Options& options) {
    const std::string ns = "rtbench-" + std::to_string(::getpid());
    ::setenv(kNamespaceVariable, ns.c_str(), 1);
    if (!fs::exists(options.talvane)) {
        std::fprintf(stderr, "bench_round_trip: no program %s (see --talvane)\n", options.talvane.c_str());
        return 1;
    }
    return inStationDirectory("bench_round_trip", "talvane-bench", options.controlFile, ns,
                              [&](const fs::path& station) { return measure(options, ns, station); });
}

}  // namespace
}  // namespace talvane

int main(int argc, char** argv) {
    return talvane::bench::benchMain<talvane::Options>("bench_round_trip", talvane::kUsage, argc, argv, talvane::parseCommandLine,
                                                      talvane::run);
}
