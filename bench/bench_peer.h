#pragma once
// A process of the suite other than Talvane, for the benchmarks that drive Talvane's receive
// path: named objects in a namespace of the benchmark's own, forked children ended in order,
// and the Dirvo side of a message area (created and Reset as the coordinator does).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "messaging/message.h"
#include "messaging/message_area.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"

namespace talvane::bench {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kNamespaceVariable = "TALVANE_IPC_NAMESPACE";
constexpr std::int32_t kAreaSize = 65536;
// A reply later than this means the other side is gone, not slow.
constexpr milliseconds kReplyTimeout{2000};
constexpr milliseconds kStartTimeout{15000};

// Set by the benchmark's SIGINT/SIGTERM handler: loops end early and clean up.
inline volatile std::sig_atomic_t g_interrupted = 0;

// ---- named objects and children ------------------------------------------------------------

// Named objects take the namespace when they are opened; this sets it for a scope. An empty
// value is the same as none.
class ScopedNamespace {
public:
    explicit ScopedNamespace(const std::string& ns) : old_(std::getenv(kNamespaceVariable) ? std::getenv(kNamespaceVariable) : "") {
        ::setenv(kNamespaceVariable, ns.c_str(), 1);
    }
    ~ScopedNamespace() { ::setenv(kNamespaceVariable, old_.c_str(), 1); }
    ScopedNamespace(const ScopedNamespace&) = delete;
    ScopedNamespace& operator=(const ScopedNamespace&) = delete;

private:
    std::string old_;
};

inline void unlinkAreaObjects(const std::string& ns) {
    ScopedNamespace scope(ns);
    NamedSharedMemory::unlink(CMessageArea::kAreaName);
    NamedMutex::unlink(CMessageArea::kMutexName);
    for (const char* name : CMessageArea::kEventNames) NamedEvent::unlink(name);
}

// What Talvane makes for itself (debug area, single-instance lock) has no unlink here, so
// every file of our namespaces goes; the '.' or '-' after the prefix keeps other runs out.
inline void sweepNamespace(const std::string& ns) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(ns + ".", 0) == 0 || name.rfind(ns + "-", 0) == 0) fs::remove(entry.path(), ec);
    }
}

// A positive number given to `option`, or std::invalid_argument naming it.
inline double positiveNumber(const std::string& option, const std::string& text) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size() && v > 0) return v;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(option + " takes a positive number");
}

// The defaults of --talvane and --control-file. This program is <build>/bench/NAME and the
// benchmarks have no source-tree define, so the example is found from this file's own path.
inline std::string builtTalvane() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "src" / "talvane").string();
}
inline std::string exampleControlFile() {
    return (fs::path(__FILE__).parent_path() / ".." / "examples" / "nordal-two-position" / "TalvaneControlFile.txt")
        .lexically_normal()
        .string();
}

// The main() of a benchmark program: its options (exit 2 on a bad one, the usage on --help),
// Ctrl-C and SIGTERM turned into g_interrupted, then the run.
template <typename Options, typename Parse, typename Run>
int benchMain(const char* program, const char* usage, int argc, char** argv, Parse parse, Run run) {
    Options options;
    try {
        bool help = false;
        options = parse(argc, argv, &help);
        if (help) {
            std::fputs(usage, stdout);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s (see --help)\n", program, e.what());
        return 2;
    }
    std::signal(SIGINT, [](int) { g_interrupted = 1; });
    std::signal(SIGTERM, [](int) { g_interrupted = 1; });
    return run(options);
}

// Runs `work(station)` in a fresh station directory under /tmp (named from `stem`): a copy of
// the control file and, when the example has one, its simulated station's set-up. Afterwards
// the namespace's objects are swept and the directory removed, unless the work failed, so
// that Talvane's log and output stay for a look. `program` names the caller in messages.
template <typename Work>
int inStationDirectory(const char* program, const char* stem, const std::string& controlFile, const std::string& ns,
                       Work&& work) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "%s: cannot make a station directory: %s\n", program, std::strerror(errno));
        return 1;
    }
    const fs::path station = pattern;
    std::error_code ec;
    fs::copy_file(controlFile, station / "TalvaneControlFile.txt", ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot copy %s (see --control-file)\n", program, controlFile.c_str());
        fs::remove_all(station, ec);
        return 1;
    }
    const fs::path simulation = fs::path(controlFile).parent_path() / "TalvaneSim.txt";
    if (fs::exists(simulation)) fs::copy_file(simulation, station / "TalvaneSim.txt", ec);
    const int result = work(station);
    sweepNamespace(ns);
    if (result == 0 || g_interrupted)
        fs::remove_all(station, ec);
    else
        std::fprintf(stderr, "station directory kept: %s\n", station.c_str());
    return g_interrupted ? 130 : result;
}

// Our SIGINT/SIGTERM handlers only set a flag: a child must die of SIGTERM and leave Ctrl-C
// to us, so that we end everything in order.
inline pid_t forkChild() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_IGN);
    }
    return pid;
}

// SIGTERM, a few seconds' grace, then SIGKILL. Returns the wait status.
inline int endChild(pid_t pid) {
    int status = 0;
    if (pid <= 0) return status;
    ::kill(pid, SIGTERM);
    const auto deadline = SteadyClock::now() + milliseconds(5000);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (SteadyClock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return status;
}

inline bool childExited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// ---- the Dirvo side ------------------------------------------------------------------------

// An area created and Reset as the coordinator does, in a namespace of its own, with this
// process as Dirvo. No coordinator window is announced: the post that Talvane would make
// for each reply comes after it has woken us.
class DirvoSide {
public:
    explicit DirvoSide(const std::string& ns) : ns_(ns) {
        ScopedNamespace scope(ns);
        area_ = std::make_unique<CMessageArea>();
        ok_ = area_->objectsReady() && area_->Create(kAreaSize, CMessageArea::kAreaName) == 0;
        if (!ok_) return;
        area_->Reset();
        area_->setFaultReporter([](const std::string& text) { std::fprintf(stderr, "area: %s\n", text.c_str()); });
    }
    ~DirvoSide() {
        endChild(server_);
        area_.reset();
        unlinkAreaObjects(ns_);
    }
    DirvoSide(const DirvoSide&) = delete;
    DirvoSide& operator=(const DirvoSide&) = delete;

    bool ok() const { return ok_; }

    // Sends Identify and waits for the reply with its serial; replies to older requests are
    // dropped on the way.
    bool identify(milliseconds timeout) {
        const std::int32_t serial = sendIdentify();
        return serial >= 0 && awaitReply(serial, timeout);
    }

    // The serial of the request, -1 when it could not be queued.
    std::int32_t sendIdentify() {
        CMessage request;
        request.setTo(ProcessId::Talvane);
        request.setFrom(ProcessId::Dirvo);
        request.setOp(MessageOp::Identify);
        if (area_->Enqueue(request, true) != 0) return -1;
        return request.serial();
    }

    bool awaitReply(std::int32_t serial, milliseconds timeout) {
        const auto deadline = SteadyClock::now() + timeout;
        NamedEvent& event = area_->event(ProcessId::Dirvo);
        CMessage reply;
        for (;;) {
            // Waiting first: the reply cannot be there yet, and a stale signal costs one turn.
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
            event.wait(std::clamp(left, milliseconds(0), milliseconds(100)));
            bool answered = false;
            while (area_->DequeueFirst(toInt(ProcessId::Dirvo), reply)) answered |= reply.serial() == serial;
            if (answered) return true;
            if (SteadyClock::now() >= deadline || g_interrupted) return false;
        }
    }

    // Until the other side answers (it may still be starting), dies, or time is up.
    bool awaitAnswer(pid_t child, milliseconds timeout) {
        const auto deadline = SteadyClock::now() + timeout;
        while (SteadyClock::now() < deadline && !g_interrupted) {
            if (identify(milliseconds(200))) {
                // Answers to the earlier tries may still come: let them, then drop them.
                std::this_thread::sleep_for(milliseconds(50));
                CMessage late;
                while (area_->DequeueFirst(toInt(ProcessId::Dirvo), late)) {
                }
                return true;
            }
            if (childExited(child)) return false;
        }
        return false;
    }

    // A forked stand-in answering on this area, ended with us.
    void adopt(pid_t server) { server_ = server; }
    pid_t server() const { return server_; }

private:
    std::string ns_;
    std::unique_ptr<CMessageArea> area_;
    pid_t server_ = -1;
    bool ok_ = false;
};

}  // namespace talvane::bench
