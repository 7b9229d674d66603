// Soak: peers SIGKILLed at random moments, in and out of their waits, while a keeper playing
// Dirvo keeps an Identify round trip going with a headless Talvane on the same area. Passes
// when the keeper never stalls (no reply within --stall-ms, which also catches a lost
// wake-up: its waits have no shorter slices) and every reply comes back exactly once.
//
// Victims play Imvex, Parlo and Sifra in turn; each sends Identify and waits for its reply,
// over and over, first taking whatever its dead predecessor left in its queue. Every reply
// that anybody takes is counted by serial in a table shared by all the children, so that a
// reply given twice shows, whoever took it. Half the victims are killed after a random delay
// (0-20 ms, wherever they are), half once /proc shows them asleep in the wait on their event.
//
// A plain main(), like bench_round_trip; not a test: it runs for minutes.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench_peer.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/ipc_names.h"
#include "platform/named_event.h"
#include "platform/thread_probe.h"

namespace talvane {
namespace {

namespace fs = std::filesystem;
using namespace bench;
using std::chrono::milliseconds;

constexpr const char* kUsage =
    "Usage: soak_peer_kills [OPTIONS]\n"
    "\n"
    "Kills peers (Imvex, Parlo, Sifra) with SIGKILL at random moments and asleep in their\n"
    "waits while a peer playing Dirvo keeps an Identify round trip going with a headless\n"
    "Talvane; checks that the round trip never stalls and that every request is answered\n"
    "exactly once. Prints the figures every minute and at the end; exit status 0 when clean.\n"
    "\n"
    "Options:\n"
    "  --minutes M          how long to run (default 10)\n"
    "  --kills N            stop after N kills instead (default: by time only)\n"
    "  --stall-ms MS        a keeper's request unanswered this long is a stall (default 2000)\n"
    "  --talvane PATH       the talvane program (default: src/talvane of this build tree)\n"
    "  --control-file PATH  the station's control file (default: the example\n"
    "                       nordal-two-position of the source tree)\n"
    "  --help               print this text and exit\n";

struct Options {
    double minutes = 10;
    long long kills = 0;
    int stallMs = 2000;
    std::string talvane;
    std::string controlFile;
};

// Shared by every child: counters, and one count per serial of the replies taken.
struct Figures {
    std::atomic<long long> keeperAnswered{0};
    std::atomic<long long> keeperStalls{0};
    std::atomic<long long> longestMs{0};  // the keeper's slowest round trip
    std::atomic<long long> victimAnswered{0};
    std::atomic<long long> duplicates{0};
    std::atomic<long long> unexpected{0};  // a reply with a serial nobody was given
    std::atomic<int> stop{0};
};

constexpr std::int32_t kFirstSerial = 111;
constexpr std::size_t kSerials = std::size_t{1} << 27;  // untouched pages cost nothing

Figures* g_figures = nullptr;
std::atomic<std::uint8_t>* g_taken = nullptr;

// Counts a reply; false when its serial had been answered before.
bool countReply(const CMessage& reply) {
    const auto index = static_cast<std::int64_t>(reply.serial()) - kFirstSerial;
    if (index < 0 || index >= static_cast<std::int64_t>(kSerials)) {
        ++g_figures->unexpected;
        return true;
    }
    if (g_taken[index].fetch_add(1) == 0) return true;
    ++g_figures->duplicates;
    return false;
}

std::int32_t sendIdentify(CMessageArea& area, ProcessId self) {
    CMessage request;
    request.setTo(ProcessId::Talvane);
    request.setFrom(self);
    request.setOp(MessageOp::Identify);
    return area.Enqueue(request, true) == 0 ? request.serial() : -1;
}

// Takes every reply in the queue; true when the one with `serial` was among them.
bool takeReplies(CMessageArea& area, ProcessId self, std::int32_t serial) {
    CMessage reply;
    bool found = false;
    while (area.DequeueFirst(toInt(self), reply)) {
        countReply(reply);
        found |= reply.serial() == serial;
    }
    return found;
}

// ---- the children --------------------------------------------------------------------------

[[noreturn]] void runKeeper(const Options& options) {
    CMessageArea area;
    if (area.Attach(CMessageArea::kAreaName, toInt(ProcessId::Dirvo)) != 0) ::_exit(3);
    NamedEvent& event = area.event(ProcessId::Dirvo);
    while (!g_figures->stop) {
        const std::int32_t serial = sendIdentify(area, ProcessId::Dirvo);
        if (serial < 0) {
            std::this_thread::sleep_for(milliseconds(1));  // no room: the victims' leftovers
            continue;
        }
        const auto sent = SteadyClock::now();
        // One wait per stall period, no shorter slices: a lost wake-up is a stall here.
        while (!takeReplies(area, ProcessId::Dirvo, serial)) {
            if (!event.wait(milliseconds(options.stallMs)) && !takeReplies(area, ProcessId::Dirvo, serial)) {
                ++g_figures->keeperStalls;
                std::fprintf(stderr, "soak: stall, serial %d unanswered for %d ms\n", serial, options.stallMs);
                continue;
            }
            break;
        }
        const long long ms = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - sent).count();
        long long longest = g_figures->longestMs;
        while (ms > longest && !g_figures->longestMs.compare_exchange_weak(longest, ms)) {
        }
        ++g_figures->keeperAnswered;
    }
    ::_exit(0);
}

[[noreturn]] void runVictim(ProcessId self) {
    CMessageArea area;
    if (area.Attach(CMessageArea::kAreaName, toInt(self)) != 0) ::_exit(3);
    NamedEvent& event = area.event(self);
    takeReplies(area, self, -1);
    for (;;) {
        const std::int32_t serial = sendIdentify(area, self);
        if (serial < 0) {
            std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        while (!takeReplies(area, self, serial)) event.wait(milliseconds(1000));
        ++g_figures->victimAnswered;
    }
}

pid_t startTalvane(const std::string& program, const fs::path& station) {
    const pid_t pid = forkChild();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int fd = ::open((station / "talvane.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::chdir(station.c_str()) != 0) ::_exit(127);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        ::execl(program.c_str(), program.c_str(), "--headless", "--quiet", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// ---- the run -------------------------------------------------------------------------------

struct Kills {
    long long total = 0;
    long long asleep = 0;     // seen asleep in the wait on its event just before the kill
    long long elsewhere = 0;  // anywhere else: sending, taking replies, between
    long long exitedFirst = 0;
};

void printFigures(double minutes, const Kills& kills) {
    std::printf("%6.1f min: keeper requests answered %lld, stalls %lld, slowest %lld ms; victims' requests "
                "answered %lld; kills %lld (%lld asleep in the wait, %lld elsewhere, %lld ended first); "
                "duplicates %lld, unknown serials %lld\n",
                minutes, g_figures->keeperAnswered.load(), g_figures->keeperStalls.load(),
                g_figures->longestMs.load(), g_figures->victimAnswered.load(), kills.total, kills.asleep,
                kills.elsewhere, kills.exitedFirst, g_figures->duplicates.load(), g_figures->unexpected.load());
    std::fflush(stdout);
}

int soak(const Options& options, const fs::path& station) {
    CMessageArea area;
    if (!area.objectsReady() || area.Create(kAreaSize, CMessageArea::kAreaName) != 0) {
        std::fprintf(stderr, "soak: cannot create the message area\n");
        return 1;
    }
    area.Reset();
    const pid_t talvane = startTalvane(options.talvane, station);
    const pid_t keeper = forkChild();
    if (keeper == 0) runKeeper(options);

    const auto start = SteadyClock::now();
    while (g_figures->keeperAnswered == 0 && SteadyClock::now() - start < kStartTimeout && !g_interrupted)
        std::this_thread::sleep_for(milliseconds(10));
    if (g_figures->keeperAnswered == 0) {
        std::fprintf(stderr, "soak: talvane did not answer (see %s/talvane.out)\n", station.c_str());
        g_figures->stop = 1;
        endChild(keeper);
        endChild(talvane);
        return 1;
    }

    struct Victim {
        ProcessId id;
        const char* event;
    };
    const Victim victims[] = {{ProcessId::Imvex, "EventImvex"}, {ProcessId::Parlo, "EventParlo"},
                              {ProcessId::Sifra, "EventSifra"}};
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    Kills kills;
    const auto end = start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(options.minutes * 60));
    auto nextReport = start + std::chrono::minutes(1);
    bool keeperAlive = true;
    while (!g_interrupted && SteadyClock::now() < end && (options.kills == 0 || kills.total < options.kills)) {
        const Victim& v = victims[kills.total % 3];
        const pid_t victim = forkChild();
        if (victim == 0) runVictim(v.id);
        const std::string object = shmFilePath(v.event);
        if (kills.total % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        } else {
            for (int i = 0; i < 2000 && threadsAsleepIn(victim, object).empty(); ++i)
                std::this_thread::sleep_for(milliseconds(1));
        }
        const bool asleep = !threadsAsleepIn(victim, object).empty();
        ::kill(victim, SIGKILL);
        int status = 0;
        ::waitpid(victim, &status, 0);
        ++kills.total;
        if (!WIFSIGNALED(status))
            ++kills.exitedFirst;
        else if (asleep)
            ++kills.asleep;
        else
            ++kills.elsewhere;
        if (childExited(keeper) || childExited(talvane)) {
            keeperAlive = false;
            std::fprintf(stderr, "soak: the keeper or talvane ended early\n");
            break;
        }
        if (SteadyClock::now() >= nextReport) {
            printFigures(std::chrono::duration<double>(SteadyClock::now() - start).count() / 60, kills);
            nextReport += std::chrono::minutes(1);
        }
    }
    // The keeper stops after its current round trip; a stalled one is ended.
    g_figures->stop = 1;
    const auto keeperDeadline = SteadyClock::now() + milliseconds(options.stallMs + 2000);
    while (keeperAlive && !childExited(keeper) && SteadyClock::now() < keeperDeadline)
        std::this_thread::sleep_for(milliseconds(10));
    endChild(keeper);
    const int talvaneStatus = endChild(talvane);
    std::printf("end:\n");
    printFigures(std::chrono::duration<double>(SteadyClock::now() - start).count() / 60, kills);
    const bool talvaneOk = WIFEXITED(talvaneStatus) && WEXITSTATUS(talvaneStatus) == 0;
    if (!talvaneOk) std::printf("talvane ended with status 0x%x\n", static_cast<unsigned>(talvaneStatus));
    const bool clean = keeperAlive && talvaneOk && g_figures->keeperStalls == 0 && g_figures->duplicates == 0 &&
                       g_figures->unexpected == 0;
    std::printf("%s\n", clean ? "clean: no stall, every answered request answered once" : "NOT CLEAN");
    return clean ? 0 : 1;
}

double number(const std::string& option, const std::string& text) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size() && v > 0) return v;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(option + " takes a positive number");
}

Options parseCommandLine(int argc, char** argv, bool* help) {
    Options o;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    o.talvane = (self.parent_path().parent_path() / "src" / "talvane").string();
    o.controlFile = (fs::path(__FILE__).parent_path() / ".." / "examples" / "nordal-two-position" /
                     "TalvaneControlFile.txt")
                        .lexically_normal()
                        .string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            *help = true;
        } else if (arg == "--minutes") {
            o.minutes = number(arg, value());
        } else if (arg == "--kills") {
            o.kills = static_cast<long long>(number(arg, value()));
        } else if (arg == "--stall-ms") {
            o.stallMs = static_cast<int>(number(arg, value()));
        } else if (arg == "--talvane") {
            o.talvane = value();
        } else if (arg == "--control-file") {
            o.controlFile = value();
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    return o;
}

int run(const Options& options) {
    const std::string ns = "soak-" + std::to_string(::getpid());
    ::setenv(kNamespaceVariable, ns.c_str(), 1);
    void* figures = ::mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    void* taken = ::mmap(nullptr, kSerials, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (figures == MAP_FAILED || taken == MAP_FAILED) {
        std::fprintf(stderr, "soak: cannot map the shared figures\n");
        return 1;
    }
    g_figures = new (figures) Figures;
    g_taken = static_cast<std::atomic<std::uint8_t>*>(taken);  // zero-filled: nothing taken yet

    char pattern[] = "/tmp/talvane-soak-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::fprintf(stderr, "soak: cannot make a station directory: %s\n", std::strerror(errno));
        return 1;
    }
    const fs::path station = pattern;
    std::error_code ec;
    fs::copy_file(options.controlFile, station / "TalvaneControlFile.txt", ec);
    if (ec) {
        std::fprintf(stderr, "soak: cannot copy %s (see --control-file)\n", options.controlFile.c_str());
        fs::remove_all(station, ec);
        return 1;
    }
    const fs::path simulation = fs::path(options.controlFile).parent_path() / "TalvaneSim.txt";
    if (fs::exists(simulation)) fs::copy_file(simulation, station / "TalvaneSim.txt", ec);
    std::printf("soak: talvane %s, namespace %s, station %s, %.1f min, stall limit %d ms\n", options.talvane.c_str(),
                ns.c_str(), station.c_str(), options.minutes, options.stallMs);
    std::fflush(stdout);
    const int result = soak(options, station);
    sweepNamespace(ns);
    if (result == 0 || g_interrupted)
        fs::remove_all(station, ec);
    else
        std::fprintf(stderr, "station directory kept: %s\n", station.c_str());
    return g_interrupted ? 130 : result;
}

}  // namespace
}  // namespace talvane

int main(int argc, char** argv) {
    talvane::Options options;
    try {
        bool help = false;
        options = talvane::parseCommandLine(argc, argv, &help);
        if (help) {
            std::fputs(talvane::kUsage, stdout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak_peer_kills: %s (see --help)\n", e.what());
        return 2;
    }
    std::signal(SIGINT, [](int) { talvane::bench::g_interrupted = 1; });
    std::signal(SIGTERM, [](int) { talvane::bench::g_interrupted = 1; });
    return talvane::run(options);
}
