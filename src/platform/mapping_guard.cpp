#include "platform/mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace talvane {

namespace {

// One watched range. The handler reads it while another thread may watch or release
// another: every field is a lock-free atomic, and begin is stored last (0: not watched).
struct Range {
    std::atomic<bool> claimed{false};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::size_t> length{0};
    std::atomic<int> prot{0};
    std::atomic<bool> cut{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A process maps a few areas; the table only has to be large enough for tests that make many.
constexpr int kRanges = 64;
Range g_ranges[kRanges];
std::atomic<std::uint64_t> g_faults{0};
struct sigaction g_previous {};
std::once_flag g_installOnce;
bool g_installed = false;

// Zero-filled private pages in place of the range. A plain system call (no library state),
// as the handler may have interrupted anything.
bool replaceWithZeroPages(std::uintptr_t begin, std::size_t length, int prot) {
    void* const at = reinterpret_cast<void*>(begin);
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
#ifdef SYS_mmap
    return reinterpret_cast<void*>(::syscall(SYS_mmap, at, length, prot, flags, -1, 0)) == at;
#else
    return ::mmap(at, length, prot, flags, -1, 0) == at;
#endif
}

// A SIGBUS that is not ours: what would have happened without the guard.
void passOn(int sig, siginfo_t* info, void* context) {
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    // The default action: a fault runs again on return and now ends the process (with its
    // core); a SIGBUS sent by kill() is raised again, to be taken once we return.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGBUS, &byDefault, nullptr);
    if (info == nullptr || info->si_code <= 0) ::raise(SIGBUS);
}

void onBus(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // BUS_ADRERR: a page beyond the end of the object (or one that tmpfs has no room for).
    // Memory errors (BUS_MCEERR_*) and the rest are not cuts.
    if (info != nullptr && info->si_code == BUS_ADRERR) {
        const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (Range& r : g_ranges) {
            const std::uintptr_t begin = r.begin.load(std::memory_order_acquire);
            const std::size_t length = r.length.load(std::memory_order_relaxed);
            if (begin == 0 || at < begin || at - begin >= length) continue;
            r.cut.store(true, std::memory_order_release);
            g_faults.fetch_add(1, std::memory_order_relaxed);
            if (replaceWithZeroPages(begin, length, r.prot.load(std::memory_order_relaxed))) {
                errno = savedErrno;
                return;  // the access runs again, on the zero pages
            }
            break;
        }
    }
    errno = savedErrno;
    passOn(sig, info, context);
}

bool installHandler() {
    std::call_once(g_installOnce, [] {
        struct sigaction sa {};
        sa.sa_sigaction = onBus;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        g_installed = ::sigaction(SIGBUS, &sa, &g_previous) == 0;
    });
    return g_installed;
}

}  // namespace

MappingGuard::MappingGuard(MappingGuard&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

MappingGuard& MappingGuard::operator=(MappingGuard&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

bool MappingGuard::watch(void* data, std::size_t size, bool writable) {
    release();
    if (data == nullptr || size == 0 || !installHandler()) return false;
    for (int i = 0; i < kRanges; ++i) {
        Range& r = g_ranges[i];
        bool expected = false;
        if (!r.claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
        r.length.store(size, std::memory_order_relaxed);
        r.prot.store(writable ? (PROT_READ | PROT_WRITE) : PROT_READ, std::memory_order_relaxed);
        r.cut.store(false, std::memory_order_relaxed);
        r.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
        slot_ = i;
        return true;
    }
    return false;
}

void MappingGuard::release() noexcept {
    if (slot_ < 0) return;
    Range& r = g_ranges[slot_];
    r.begin.store(0, std::memory_order_release);
    r.claimed.store(false, std::memory_order_release);
    slot_ = -1;
}

bool MappingGuard::cut() const { return slot_ >= 0 && g_ranges[slot_].cut.load(std::memory_order_acquire); }

void MappingGuard::clearCut() {
    if (slot_ >= 0) g_ranges[slot_].cut.store(false, std::memory_order_release);
}

void MappingGuard::markCut() {
    if (slot_ < 0) return;
    const Range& r = g_ranges[slot_];
    replaceWithZeroPages(r.begin.load(std::memory_order_relaxed), r.length.load(std::memory_order_relaxed),
                         r.prot.load(std::memory_order_relaxed));
    g_ranges[slot_].cut.store(true, std::memory_order_release);
}

bool MappingGuard::probe() const {
    if (slot_ < 0) return true;
    const Range& r = g_ranges[slot_];
    const auto last = r.begin.load(std::memory_order_relaxed) + r.length.load(std::memory_order_relaxed) - 1;
    (void)*reinterpret_cast<const volatile std::uint8_t*>(last);
    return !cut();
}

std::uint64_t MappingGuard::faultsTaken() { return g_faults.load(std::memory_order_relaxed); }

}  // namespace talvane
