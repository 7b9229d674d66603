// Soak: peers SIGKILLed at random moments, in and out of their waits, while a keeper playing
// Dirvo keeps an Identify round trip going with a headless Talvane on the same area. Passes
// when the keeper never stalls (no reply within --stall-ms, which also catches a lost
// wake-up: its waits have no shorter slices) and every reply comes back exactly once.
//
// Victims play Imvex and Parlo in turn; each sends Identify and waits for its reply, over and
// over, first taking whatever its dead predecessor left in its queue. Every reply that anybody
// takes is counted by serial in a table shared by all the children, so that a reply given
// twice shows, whoever took it. A third of the victims are killed after a random delay (0-20
// ms, wherever they are), a third once /proc shows them asleep in the wait on their event.
//
// The last third, the compactors, play Sifra and die inside their own compaction of the area:
// each queues filler messages to its own queue and takes the oldest back, a few kept, so that
// the store runs out with holes below the top while the keeper's and the victims' messages
// are queued, and kills itself (through the area's fault hook) at a random step of a random
// slot move of the compaction that its next send runs. Every serial that the area gives out is
// marked in a second shared table: one given twice is counted. The keeper's requests and the
// fillers are also checked for loss: their takers are never killed between taking a message
// and counting it, so at the end (the queues drained) each one must have been taken.
//
// A plain main(), like bench_round_trip; not a test: it runs for minutes.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench_peer.h"
#include "messaging/message.h"
#include "messaging/message_area.h"
#include "messaging/message_area_fault_points.h"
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
    "Kills peers (Imvex, Parlo) with SIGKILL at random moments and asleep in their waits, and\n"
    "peers (Sifra) inside their compactions of the area, while a peer playing Dirvo keeps an\n"
    "Identify round trip going with a headless Talvane; checks that the round trip never\n"
    "stalls, that every request is answered exactly once, that no queued message is lost and\n"
    "that no serial is given twice. Prints the figures every minute and at the end; exit\n"
    "status 0 when clean.\n"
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
    std::atomic<long long> serialsTwice{0};
    std::atomic<std::int32_t> highestSerial{0};
    std::atomic<long long> fillers{0};     // filler messages queued by the compactors
    std::atomic<long long> compactions{0};  // run by compactors, moving slots, survived
    std::atomic<int> stop{0};
    std::atomic<int> stopCompactor{0};
};

constexpr std::int32_t kFirstSerial = 111;
constexpr std::size_t kSerials = std::size_t{1} << 27;  // untouched pages cost nothing

Figures* g_figures = nullptr;
std::atomic<std::uint8_t>* g_taken = nullptr;
// Each serial the area gave out: kGiven, or kTracked for one whose loss is checked.
std::atomic<std::uint8_t>* g_given = nullptr;
constexpr std::uint8_t kGiven = 1;
constexpr std::uint8_t kTracked = 2;

// Marks a serial that the area gave out with an Enqueue that returned 0.
void markGiven(std::int32_t serial, bool tracked) {
    const auto index = static_cast<std::int64_t>(serial) - kFirstSerial;
    if (index < 0 || index >= static_cast<std::int64_t>(kSerials)) {
        ++g_figures->serialsTwice;  // below 111: the counter went wrong
        return;
    }
    if (g_given[index].fetch_or(tracked ? kTracked : kGiven) != 0) {
        ++g_figures->serialsTwice;
        std::fprintf(stderr, "soak: serial %d given twice\n", serial);
    }
    std::int32_t highest = g_figures->highestSerial;
    while (serial > highest && !g_figures->highestSerial.compare_exchange_weak(highest, serial)) {
    }
}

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

std::int32_t sendIdentify(CMessageArea& area, ProcessId self, bool tracked = false) {
    CMessage request;
    request.setTo(ProcessId::Talvane);
    request.setFrom(self);
    request.setOp(MessageOp::Identify);
    if (area.Enqueue(request, true) != 0) return -1;
    markGiven(request.serial(), tracked);
    return request.serial();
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
        const std::int32_t serial = sendIdentify(area, ProcessId::Dirvo, true);
        if (serial < 0) {
            std::this_thread::sleep_for(milliseconds(1));  // no room: the victims' leftovers
            continue;
        }
        const auto sent = SteadyClock::now();
        // One wait per stall period, no shorter slices: a lost wake-up is a stall here. A
        // wake-up without the reply (a compaction wakes the receivers of what it moves) is
        // not an answer: look again.
        while (!takeReplies(area, ProcessId::Dirvo, serial)) {
            if (event.wait(milliseconds(options.stallMs))) continue;
            if (takeReplies(area, ProcessId::Dirvo, serial)) break;
            ++g_figures->keeperStalls;
            std::fprintf(stderr, "soak: stall, serial %d unanswered for %d ms\n", serial, options.stallMs);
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

// The compactor's death: the `occurrence`-th time the area reaches `stage` in this process.
EnqueueStage g_dieStage{};
int g_dieOccurrence = 0;
int g_stagesSeen = 0;
long long g_stageCalls = 0;  // compaction stages of this process: one compaction moved slots

void dieInCompaction(EnqueueStage stage) {
    if (stage == EnqueueStage::CompactionMoved) ++g_stageCalls;
    if (stage == g_dieStage && ++g_stagesSeen == g_dieOccurrence) ::raise(SIGKILL);
}

// Fillers to its own queue (from Imvex: the area wants another sender), the oldest taken back
// by serial whenever more than `kKept` are queued: each freed slot lies below the top, so the
// store runs out every 300-odd fillers and the next send compacts it, moving the kept fillers
// and whatever the others have queued.
[[noreturn]] void runCompactor(EnqueueStage stage, int occurrence) {
    constexpr std::size_t kKept = 8;
    g_dieStage = stage;
    g_dieOccurrence = occurrence;
    CMessageArea area;
    if (area.Attach(CMessageArea::kAreaName, toInt(ProcessId::Sifra)) != 0) ::_exit(3);
    takeReplies(area, ProcessId::Sifra, -1);  // what the last one left
    message_area_fault_points::setHook(dieInCompaction);
    std::deque<std::int32_t> kept;
    CMessage out;
    while (!g_figures->stopCompactor && !g_figures->stop) {
        CMessage filler;
        filler.setTo(ProcessId::Sifra);
        filler.setFrom(ProcessId::Imvex);
        filler.setOp(2);
        const long long before = g_stageCalls;
        if (area.Enqueue(filler, true) != 0) {
            std::this_thread::sleep_for(milliseconds(1));
            continue;
        }
        if (g_stageCalls != before) ++g_figures->compactions;  // the chosen step not reached in it
        markGiven(filler.serial(), true);
        ++g_figures->fillers;
        kept.push_back(filler.serial());
        if (kept.size() <= kKept) continue;
        if (area.DequeueBySerial(toInt(ProcessId::Sifra), kept.front(), out)) countReply(out);
        kept.pop_front();
    }
    ::_exit(0);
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
    std::array<long long, 4> inCompaction{};  // by step: copied, linked, moved, before nextFree
    long long compactorStopped = 0;           // its chosen step not reached in time
};

constexpr std::array<EnqueueStage, 4> kCompactionSteps = {
    EnqueueStage::CompactionCopied, EnqueueStage::CompactionLinkedBeforeTail,
    EnqueueStage::CompactionMoved, EnqueueStage::CompactedBeforeNextFree};

void printFigures(double minutes, const Kills& kills, long long lost = -1) {
    const auto& c = kills.inCompaction;
    std::printf("%6.1f min: keeper requests answered %lld, stalls %lld, slowest %lld ms; victims' requests "
                "answered %lld; kills %lld (%lld asleep in the wait, %lld elsewhere, %lld ended first, %lld inside "
                "a compaction: %lld copied, %lld linked, %lld moved, %lld before nextFree; %lld compactors "
                "stopped); compactions survived %lld, fillers %lld; duplicates %lld, unknown serials %lld, "
                "serials given twice %lld",
                minutes, g_figures->keeperAnswered.load(), g_figures->keeperStalls.load(),
                g_figures->longestMs.load(), g_figures->victimAnswered.load(), kills.total, kills.asleep,
                kills.elsewhere, kills.exitedFirst, c[0] + c[1] + c[2] + c[3], c[0], c[1], c[2], c[3],
                kills.compactorStopped, g_figures->compactions.load(), g_figures->fillers.load(),
                g_figures->duplicates.load(), g_figures->unexpected.load(), g_figures->serialsTwice.load());
    if (lost >= 0) std::printf(", lost %lld", lost);
    std::printf("\n");
    std::fflush(stdout);
}

// At the end, every queue drained: the keeper's requests and the fillers that were queued and
// never taken.
long long countLost(CMessageArea& area) {
    // Talvane answers what is still in its queue; then the replies are taken with the rest.
    for (int i = 0; i < 500 && area.Status('Q', 0).find("Talvane=-1:-1") == std::string::npos; ++i)
        std::this_thread::sleep_for(milliseconds(10));
    std::this_thread::sleep_for(milliseconds(200));
    for (const ProcessId p : {ProcessId::Dirvo, ProcessId::Imvex, ProcessId::Parlo, ProcessId::Sifra})
        takeReplies(area, p, -1);
    long long lost = 0;
    const std::int64_t highest = static_cast<std::int64_t>(g_figures->highestSerial.load()) - kFirstSerial;
    for (std::int64_t i = 0; i <= highest && i < static_cast<std::int64_t>(kSerials); ++i) {
        if ((g_given[i].load() & kTracked) == 0 || g_taken[i].load() != 0) continue;
        if (++lost <= 10) std::fprintf(stderr, "soak: serial %lld queued and never taken\n", static_cast<long long>(i + kFirstSerial));
    }
    return lost;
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
    const Victim victims[] = {{ProcessId::Imvex, "EventImvex"}, {ProcessId::Parlo, "EventParlo"}};
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    Kills kills;
    const auto end = start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(options.minutes * 60));
    auto nextReport = start + std::chrono::minutes(1);
    bool keeperAlive = true;
    while (!g_interrupted && SteadyClock::now() < end && (options.kills == 0 || kills.total < options.kills)) {
        const long long kind = kills.total % 3;  // after a delay, asleep, inside a compaction
        if (kind == 2) {
            const std::size_t step = random() % kCompactionSteps.size();
            // A tail slot moves up to five times a compaction, the others dozens of times.
            const int occurrence = step == 3 ? 1 : 1 + static_cast<int>(random() % (step == 1 ? 3 : 24));
            g_figures->stopCompactor = 0;
            const pid_t compactor = forkChild();
            if (compactor == 0) runCompactor(kCompactionSteps[step], occurrence);
            int status = 0;
            pid_t ended = 0;
            for (int i = 0; i < 10000 && (ended = ::waitpid(compactor, &status, WNOHANG)) == 0 && !g_interrupted; ++i)
                std::this_thread::sleep_for(milliseconds(1));
            if (ended == 0) {
                // Never killed while it holds a filler it took and has not counted yet.
                g_figures->stopCompactor = 1;
                ::waitpid(compactor, &status, 0);
            }
            ++kills.total;
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                ++kills.inCompaction[step];
            else
                ++kills.compactorStopped;
        } else {
            const Victim& v = victims[(kills.total / 3) % 2];
            const pid_t victim = forkChild();
            if (victim == 0) runVictim(v.id);
            const std::string object = shmFilePath(v.event);
            if (kind == 0) {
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
        }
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
    const long long lost = keeperAlive ? countLost(area) : -1;
    const int talvaneStatus = endChild(talvane);
    std::printf("end:\n");
    printFigures(std::chrono::duration<double>(SteadyClock::now() - start).count() / 60, kills, lost);
    const bool talvaneOk = WIFEXITED(talvaneStatus) && WEXITSTATUS(talvaneStatus) == 0;
    if (!talvaneOk) std::printf("talvane ended with status 0x%x\n", static_cast<unsigned>(talvaneStatus));
    const bool clean = keeperAlive && talvaneOk && g_figures->keeperStalls == 0 && g_figures->duplicates == 0 &&
                       g_figures->unexpected == 0 && g_figures->serialsTwice == 0 && lost == 0;
    std::printf("%s\n", clean ? "clean: no stall, every answered request answered once, nothing lost, no serial "
                                "given twice"
                              : "NOT CLEAN");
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
        } else if (arg == "--kills") {
            o.kills = static_cast<long long>(positiveNumber(arg, value()));
        } else if (arg == "--stall-ms") {
            o.stallMs = static_cast<int>(positiveNumber(arg, value()));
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
    void* given = ::mmap(nullptr, kSerials, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (figures == MAP_FAILED || taken == MAP_FAILED || given == MAP_FAILED) {
        std::fprintf(stderr, "soak: cannot map the shared figures\n");
        return 1;
    }
    g_figures = new (figures) Figures;
    g_taken = static_cast<std::atomic<std::uint8_t>*>(taken);  // zero-filled: nothing taken yet
    g_given = static_cast<std::atomic<std::uint8_t>*>(given);

    return inStationDirectory("soak", "talvane-soak", options.controlFile, ns, [&](const fs::path& station) {
        std::printf("soak: talvane %s, namespace %s, station %s, %.1f min, stall limit %d ms\n",
                    options.talvane.c_str(), ns.c_str(), station.c_str(), options.minutes, options.stallMs);
        std::fflush(stdout);
        return soak(options, station);
    });
}

}  // namespace
}  // namespace talvane

int main(int argc, char** argv) {
    return talvane::bench::benchMain<talvane::Options>("soak_peer_kills", talvane::kUsage, argc, argv, talvane::parseCommandLine,
                                                      talvane::run);
}
