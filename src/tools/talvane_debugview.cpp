// talvane-debugview: prints the debug area of a running Talvane: the station log's last
// lines from its text ring, oldest first, and the process figures behind the ring.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/debug_area.h"
#include "log/debug_ring.h"
#include "platform/clock.h"
#include "platform/ipc_names.h"
#include "platform/object_owner.h"
#include "platform/process_figures.h"
#include "platform/shared_memory.h"
#include "platform/single_instance.h"
#include "suite/suite_names.h"

namespace {

constexpr const char* kUsageHead =
    "Usage: talvane-debugview [--follow] [--interval MS]\n"
    "\n"
    "Prints the debug area \"TalvaneDebug\" of the Talvane running on this machine: the lines\n"
    "of its text ring, oldest first, each with its UTC date and time, then the five process\n"
    "figures kept behind the ring. The area is opened read-only. ";

// How long the area lives is the system's, and with it whether a crash's last lines can be read.
constexpr const char* kLifetimeOutlives =
    "It stays readable after\n"
    "Talvane has ended (until the next start clears it), so the last lines before a crash\n"
    "can be read.\n";
constexpr const char* kLifetimeWithItsHolders =
    "It lives only while a\n"
    "program holds it open: it is gone once Talvane has ended, unless a talvane-debugview\n"
    "--follow started before still holds it (and has printed the last lines before a crash).\n";

constexpr const char* kUsageTail =
    "\n"
    "Options:\n"
    "  --follow       after the ring, keep printing new lines as they arrive, until Talvane\n"
    "                 ends (it says so) or Ctrl-C\n"
    "  --interval MS  how often --follow looks for new lines (default 250)\n"
    "  --help         print this text and exit\n"
    "\n"
    "Environment:\n"
    "  TALVANE_IPC_NAMESPACE  the namespace of the Talvane to look at (as Talvane's)\n"
    "\n"
    "Exit status: 0 on success, 1 when no debug area exists or it cannot be read (it\n"
    "belongs to another user: run talvane-debugview as that user), 2 for a bad option.\n";

volatile std::sig_atomic_t g_stop = 0;

void printEntry(const talvane::DebugRingEntry& e) {
    const talvane::LocalTime t =
        talvane::toUtcTime(std::chrono::system_clock::time_point{std::chrono::seconds{e.unixSeconds}});
    std::printf("%04d-%02d-%02d %02d:%02d:%02d  %s\n", t.year, t.month, t.day, t.hour, t.minute, t.second,
                e.text.c_str());
}

void printFigures(const std::uint8_t* area) {
    // Written by a Talvane on this system: named as this system measures them.
    const talvane::ProcessFigures f = talvane::readDebugFigures(area);
    const talvane::ProcessFigureLabels& label = talvane::processFigureLabels();
    std::printf("%s: %u bytes\n", label.minWorkingSet, f.minWorkingSet);
    std::printf("%s: %u bytes\n", label.maxWorkingSet, f.maxWorkingSet);
    std::printf("%s: %u\n", label.gdiObjects, f.gdiObjects);
    std::printf("%s: %u\n", label.userObjects, f.userObjects);
    std::printf("%s: %u bytes\n", label.heapAllocatedTotal, f.heapAllocatedTotal);
}

bool sameEntry(const talvane::DebugRingEntry& a, const talvane::DebugRingEntry& b) {
    return a.offset == b.offset && a.unixSeconds == b.unixSeconds && a.text == b.text;
}

}  // namespace

int main(int argc, char** argv) {
    bool follow = false;
    int intervalMs = 250;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsageHead, stdout);
            std::fputs(talvane::kSharedMemoryOutlivesItsHolders ? kLifetimeOutlives : kLifetimeWithItsHolders, stdout);
            std::fputs(kUsageTail, stdout);
            return 0;
        }
        if (arg == "--follow" || arg == "-f") {
            follow = true;
        } else if (arg == "--interval" && i + 1 < argc) {
            intervalMs = std::atoi(argv[++i]);
            if (intervalMs < 10) intervalMs = 10;
        } else {
            std::fprintf(stderr, "talvane-debugview: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }

    int error = 0;
    auto memory = talvane::NamedSharedMemory::openExisting(talvane::kDebugAreaName, false, &error);
    if (!memory.valid() || memory.size() < talvane::DebugAreaLayout::kSize) {
        // Only a missing area means that no Talvane ran; one that cannot be read is told apart.
        const std::string path = talvane::shmFilePath(talvane::kDebugAreaName);
        if (const auto owner = talvane::foreignOwner(path)) {
            std::fprintf(stderr,
                         "talvane-debugview: the debug area %s exists but belongs to user %s: run "
                         "talvane-debugview as that user (sudo -u %s talvane-debugview)\n",
                         path.c_str(), owner->c_str(), owner->c_str());
        } else if (!memory.valid() && error != ENOENT) {
            std::fprintf(stderr, "talvane-debugview: cannot open the debug area %s: %s\n", path.c_str(),
                         std::strerror(error));
        } else {
            std::fprintf(stderr, "talvane-debugview: no debug area \"%s\" (is Talvane running?)\n",
                         talvane::kDebugAreaName);
        }
        return 1;
    }
    // Another process may cut the object short while we read it: guarded, a cut is no SIGBUS
    // but zeros, which cut() tells from the ring.
    memory.guard();
    const std::uint8_t* area = memory.data();
    const auto sayCut = [&memory] {
        std::fprintf(stderr,
                     "talvane-debugview: the debug area was cut short by another process (it is %lld bytes, "
                     "the area %zu)\n",
                     static_cast<long long>(memory.objectSize()), talvane::DebugAreaLayout::kSize);
    };

    std::vector<talvane::DebugRingEntry> entries = talvane::readDebugRing(area);
    if (memory.cut()) {
        sayCut();
        return 1;
    }
    for (const auto& e : entries) printEntry(e);
    printFigures(area);
    if (!follow) return 0;

    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::fflush(stdout);
    // Following an area nobody writes any more would wait for ever without a word: the
    // single-instance lock tells whether its Talvane still runs. Its last lines are written
    // before it lets the lock go, so one more read after that catches them.
    const auto talvaneRuns = [] { return talvane::SingleInstanceLock::HeldByAnyone(talvane::suite::kSingleInstanceName); };
    if (!talvaneRuns()) {
        std::fprintf(stderr, "talvane-debugview: Talvane is not running; no more lines will come\n");
        return 0;
    }
    bool cut = false;
    bool ended = false;
    while (!g_stop && !ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds{intervalMs});
        ended = !talvaneRuns();
        if (memory.cut()) {
            if (!memory.whole()) continue;
            // Talvane starts its ring afresh once the area is whole again.
            std::fprintf(stderr, "talvane-debugview: the debug area is whole again\n");
            cut = false;
            entries.clear();
        }
        std::vector<talvane::DebugRingEntry> now = talvane::readDebugRing(area);
        if (memory.cut()) {
            if (!std::exchange(cut, true)) {
                sayCut();
                std::fprintf(stderr, "talvane-debugview: waiting for it to be whole again\n");
            }
            continue;
        }
        std::size_t from = 0;
        if (!entries.empty()) {
            // New lines are those after the last one printed; if it was overwritten, all are new.
            for (std::size_t i = now.size(); i-- > 0;) {
                if (sameEntry(now[i], entries.back())) {
                    from = i + 1;
                    break;
                }
            }
        }
        for (std::size_t i = from; i < now.size(); ++i) printEntry(now[i]);
        if (from < now.size()) std::fflush(stdout);
        entries = std::move(now);
    }
    if (ended) std::fprintf(stderr, "talvane-debugview: Talvane has ended; its last lines are above\n");
    return 0;
}
