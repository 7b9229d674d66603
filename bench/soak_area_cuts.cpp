// Soak: the message area and the debug area cut short (ftruncate) and made whole again at
// random moments, without their mutex, while peers keep Identify round trips going with a
// headless Talvane, some peers are SIGKILLed at random moments, and talvane-debugview follows
// the debug area. Passes when no process dies of SIGBUS (nor of anything else but our kills),
// and Talvane still answers once the cuts stop.
//
// This process plays the coordinator: it creates the area, and after each restore of the
// message area it resets it (a cut that took the header or links leaves an unsound area, as
// the coordinator's reset would mend). Cuts go to 0, one page, half the area or the area less
// its last page (the debug area: 0 or one page), and last 0-30 ms.
//
// A plain main(), like soak_peer_kills; not a test: it runs for minutes.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/debug_area.h"
#include "bench_peer.h"
#include "log/debug_ring.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/ipc_names.h"
#include "platform/named_event.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using namespace bench;
using std::chrono::milliseconds;

constexpr const char* kUsage =
    "Usage: soak_area_cuts [OPTIONS]\n"
    "\n"
    "Cuts the message area and the debug area short (ftruncate, without their mutex) and\n"
    "makes them whole again at random moments, while peers keep Identify round trips going\n"
    "with a headless Talvane, some are SIGKILLed, and talvane-debugview follows the debug\n"
    "area; counts the processes that die of SIGBUS (must be none). Prints the figures every\n"
    "minute and at the end; exit status 0 when clean.\n"
    "\n"
    "Options:\n"
    "  --minutes M          how long to run (default 10)\n"
    "  --peers N            peers doing round trips (default 3, at most 3)\n"
    "  --talvane PATH       the talvane program (default: src/talvane of this build tree)\n"
    "  --debugview PATH     the talvane-debugview program (default: beside talvane)\n"
    "  --control-file PATH  the station's control file (default: the example\n"
    "                       nordal-two-position of the source tree)\n"
    "  --help               print this text and exit\n";

struct Options {
    double minutes = 10;
    int peers = 3;
    std::string talvane;
    std::string debugview;
    std::string controlFile;
};

// Shared by every child.
struct Figures {
    std::atomic<long long> answered{0};
    std::atomic<long long> unanswered{0};  // no reply within the wait: lost to a cut or reset
    std::atomic<long long> refused{0};     // Enqueue refused (area cut or unsound)
    std::atomic<int> stop{0};
};
Figures* g_figures = nullptr;

constexpr milliseconds kReplyWait{200};

// A peer maps the area whole: one attached while the area was cut would map only what was
// left, and see the area as unsound ever after.
bool attachWhole(CMessageArea& area, ProcessId self) {
    return area.Attach(CMessageArea::kAreaName, toInt(self)) == 0 &&
           area.mappingSize() == static_cast<std::size_t>(kAreaSize);
}

[[noreturn]] void runPeer(ProcessId self) {
    auto area = std::make_unique<CMessageArea>();
    while (!attachWhole(*area, self)) {
        if (g_figures->stop) ::_exit(0);
        area = std::make_unique<CMessageArea>();
        std::this_thread::sleep_for(milliseconds(1));
    }
    NamedEvent& event = area->event(self);
    CMessage reply;
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    long long trips = 0;
    while (!g_figures->stop) {
        CMessage request;
        request.setTo(ProcessId::Talvane);
        request.setFrom(self);
        request.setOp(MessageOp::Identify);
        if (area->Enqueue(request, true) != 0) {
            ++g_figures->refused;
            std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        const auto deadline = SteadyClock::now() + kReplyWait;
        bool answered = false;
        while (!answered && SteadyClock::now() < deadline) {
            while (area->DequeueFirst(toInt(self), reply)) answered |= reply.serial() == request.serial();
            if (!answered) event.wait(milliseconds(20));
        }
        ++(answered ? g_figures->answered : g_figures->unanswered);
        // Bursts of round trips and pauses, so that Talvane's log stays a few hundred MB an hour.
        if (++trips % 10 == 0) std::this_thread::sleep_for(milliseconds(10 + random() % 30));
    }
    ::_exit(0);
}

pid_t startProgram(const std::vector<std::string>& args, const fs::path& station, const char* out) {
    const pid_t pid = forkChild();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int fd = ::open((station / out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::chdir(station.c_str()) != 0) ::_exit(127);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

bool resizeObject(const char* name, off_t size) {
    const int fd = ::shm_open(shmObjectName(name).c_str(), O_RDWR, 0);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

// Lines of Talvane's log files in the station directory that hold `text`.
std::size_t occurrences(const fs::path& station, const std::string& text) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(station, ec)) {
        if (entry.path().filename().string().rfind("Talvane_", 0) != 0) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) ++n;
    }
    return n;
}

// ---- the run -------------------------------------------------------------------------------

struct Deaths {
    long long sigbus = 0;
    long long other = 0;  // any other end than our SIGKILL or a clean exit
    // `ended`: we sent SIGTERM, which peers die of.
    void count(int status, const char* who, bool ended = false) {
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) {
            ++sigbus;
            std::fprintf(stderr, "soak: %s died of SIGBUS\n", who);
        } else if (WIFSIGNALED(status) ? WTERMSIG(status) != SIGKILL && !(ended && WTERMSIG(status) == SIGTERM)
                                       : WEXITSTATUS(status) != 0) {
            ++other;
            std::fprintf(stderr, "soak: %s ended with status 0x%x\n", who, static_cast<unsigned>(status));
        }
    }
};

struct Counts {
    long long messageCuts = 0;
    long long debugCuts = 0;
    long long kills = 0;
    long long debugviewRestarts = 0;
};

void printFigures(double minutes, const Counts& c, const Deaths& d) {
    std::printf("%6.1f min: cuts %lld of the message area, %lld of the debug area; peers killed %lld; round trips "
                "answered %lld, unanswered %lld, refused %lld; debugview restarts %lld; deaths by SIGBUS %lld, "
                "other %lld\n",
                minutes, c.messageCuts, c.debugCuts, c.kills, g_figures->answered.load(),
                g_figures->unanswered.load(), g_figures->refused.load(), c.debugviewRestarts, d.sigbus, d.other);
    std::fflush(stdout);
}

// Until Talvane answers an Identify of ours (as Dirvo), or time is up.
bool talvaneAnswers(CMessageArea& area, milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    NamedEvent& event = area.event(ProcessId::Dirvo);
    CMessage reply;
    while (SteadyClock::now() < deadline && !g_interrupted) {
        CMessage request;
        request.setTo(ProcessId::Talvane);
        request.setFrom(ProcessId::Dirvo);
        request.setOp(MessageOp::Identify);
        if (area.Enqueue(request, true) != 0) {
            std::this_thread::sleep_for(milliseconds(10));
            continue;
        }
        const auto until = SteadyClock::now() + kReplyWait;
        while (SteadyClock::now() < until) {
            event.wait(milliseconds(20));
            while (area.DequeueFirst(toInt(ProcessId::Dirvo), reply))
                if (reply.serial() == request.serial()) return true;
        }
    }
    return false;
}

int soak(const Options& options, const fs::path& station) {
    CMessageArea area;
    if (!area.objectsReady() || area.Create(kAreaSize, CMessageArea::kAreaName) != 0) {
        std::fprintf(stderr, "soak: cannot create the message area\n");
        return 1;
    }
    area.Reset();
    // Our own view faults too, when it runs into a cut: said on stderr.
    area.setFaultReporter([](const std::string&) {});
    const pid_t talvane = startProgram({options.talvane, "--headless", "--quiet"}, station, "talvane.out");
    if (!talvaneAnswers(area, kStartTimeout)) {
        std::fprintf(stderr, "soak: talvane did not answer (see %s/talvane.out)\n", station.c_str());
        endChild(talvane);
        return 1;
    }
    const std::vector<std::string> debugviewArgs{options.debugview, "--follow", "--interval", "10"};
    // Its output is the ring again: only whether it lives counts.
    pid_t debugview = startProgram(debugviewArgs, station, "/dev/null");

    const ProcessId roles[] = {ProcessId::Imvex, ProcessId::Parlo, ProcessId::Sifra};
    std::vector<pid_t> peers;
    for (int i = 0; i < options.peers; ++i) {
        const pid_t pid = forkChild();
        if (pid == 0) runPeer(roles[i]);
        peers.push_back(pid);
    }

    std::mt19937 random(static_cast<unsigned>(::getpid()));
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Counts counts;
    Deaths deaths;
    const auto start = SteadyClock::now();
    const auto end =
        start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(options.minutes * 60));
    auto nextReport = start + std::chrono::minutes(1);
    auto nextKill = start + milliseconds(100 + pick(400));
    bool talvaneAlive = true;
    const off_t messageCuts[] = {0, 4096, kAreaSize / 2, kAreaSize - 4096};
    const off_t debugCuts[] = {0, 4096};
    while (!g_interrupted && SteadyClock::now() < end) {
        std::this_thread::sleep_for(milliseconds(pick(30)));
        const bool debug = pick(4) == 0;
        const char* object = debug ? kDebugAreaName : CMessageArea::kAreaName;
        resizeObject(object, debug ? debugCuts[pick(2)] : messageCuts[pick(4)]);
        ++(debug ? counts.debugCuts : counts.messageCuts);
        std::this_thread::sleep_for(milliseconds(pick(30)));
        resizeObject(object, debug ? static_cast<off_t>(DebugAreaLayout::kSize) : kAreaSize);
        if (!debug) area.Reset();

        if (SteadyClock::now() >= nextKill) {
            const std::size_t i = static_cast<std::size_t>(pick(options.peers));
            ::kill(peers[i], SIGKILL);
            int status = 0;
            ::waitpid(peers[i], &status, 0);
            deaths.count(status, "a peer");
            ++counts.kills;
            const pid_t pid = forkChild();
            if (pid == 0) runPeer(roles[i]);
            peers[i] = pid;
            nextKill = SteadyClock::now() + milliseconds(100 + pick(400));
        }
        for (std::size_t i = 0; i < peers.size(); ++i) {
            int status = 0;
            if (::waitpid(peers[i], &status, WNOHANG) != peers[i]) continue;
            deaths.count(status, "a peer");
            const pid_t pid = forkChild();
            if (pid == 0) runPeer(roles[i]);
            peers[i] = pid;
        }
        int status = 0;
        if (::waitpid(debugview, &status, WNOHANG) == debugview) {
            // It ends by itself only when it cannot read the area at all (cut when it opened it).
            if (WIFSIGNALED(status) || WEXITSTATUS(status) != 1) deaths.count(status, "talvane-debugview");
            debugview = startProgram(debugviewArgs, station, "/dev/null");
            ++counts.debugviewRestarts;
        }
        if (::waitpid(talvane, &status, WNOHANG) == talvane) {
            deaths.count(status, "talvane");
            talvaneAlive = false;
            break;
        }
        if (SteadyClock::now() >= nextReport) {
            printFigures(std::chrono::duration<double>(SteadyClock::now() - start).count() / 60, counts, deaths);
            nextReport += std::chrono::minutes(1);
        }
    }
    // Whole again and reset: Talvane must answer.
    resizeObject(kDebugAreaName, static_cast<off_t>(DebugAreaLayout::kSize));
    resizeObject(CMessageArea::kAreaName, kAreaSize);
    area.Reset();
    const bool answersAfter = talvaneAlive && talvaneAnswers(area, milliseconds(5000));

    g_figures->stop = 1;
    for (pid_t pid : peers) deaths.count(endChild(pid), "a peer", true);
    const int debugviewStatus = endChild(debugview);
    // SIGTERM ends talvane-debugview cleanly (status 0).
    deaths.count(debugviewStatus, "talvane-debugview");
    if (talvaneAlive) deaths.count(endChild(talvane), "talvane");  // SIGTERM ends it with status 0
    std::printf("end:\n");
    printFigures(std::chrono::duration<double>(SteadyClock::now() - start).count() / 60, counts, deaths);
    std::printf("talvane reported %zu message area cuts and %zu debug area cuts; it %s after the last cut\n",
                occurrences(station, "Message area fault: the shared object"),
                occurrences(station, "Debug area fault: the shared object"),
                answersAfter ? "answered" : "did NOT answer");
    const bool clean = deaths.sigbus == 0 && deaths.other == 0 && answersAfter;
    std::printf("%s\n", clean ? "clean: no process died of SIGBUS, talvane answers" : "NOT CLEAN");
    return clean ? 0 : 1;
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
        } else if (arg == "--minutes") {
            o.minutes = positiveNumber(arg, value());
        } else if (arg == "--peers") {
            o.peers = static_cast<int>(positiveNumber(arg, value()));
            if (o.peers > 3) throw std::invalid_argument("--peers takes at most 3");
        } else if (arg == "--talvane") {
            o.talvane = value();
        } else if (arg == "--debugview") {
            o.debugview = value();
        } else if (arg == "--control-file") {
            o.controlFile = value();
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (o.debugview.empty()) o.debugview = (fs::path(o.talvane).parent_path() / "talvane-debugview").string();
    return o;
}

int run(const Options& options) {
    const std::string ns = "soakcut-" + std::to_string(::getpid());
    ::setenv(kNamespaceVariable, ns.c_str(), 1);
    void* figures = ::mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (figures == MAP_FAILED) {
        std::fprintf(stderr, "soak: cannot map the shared figures\n");
        return 1;
    }
    g_figures = new (figures) Figures;

    return inStationDirectory("soak", "talvane-soakcut", options.controlFile, ns, [&](const fs::path& station) {
        std::printf("soak: talvane %s, namespace %s, station %s, %.1f min, %d peers\n", options.talvane.c_str(),
                    ns.c_str(), station.c_str(), options.minutes, options.peers);
        std::fflush(stdout);
        return soak(options, station);
    });
}

}  // namespace
}  // namespace talvane

int main(int argc, char** argv) {
    return talvane::bench::benchMain<talvane::Options>("soak_area_cuts", talvane::kUsage, argc, argv, talvane::parseCommandLine,
                                                      talvane::run);
}
