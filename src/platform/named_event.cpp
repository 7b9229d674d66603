#include "platform/named_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

namespace talvane {

static_assert(NamedEvent::kSignalledOffset % alignof(std::uint32_t) == 0);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free,
              "the futex word must be a plain lock-free 32-bit word, as other processes use it");

namespace {

using Word = std::atomic_ref<std::uint32_t>;

// Not FUTEX_PRIVATE_FLAG: the word is shared with other processes.
long futex(std::uint32_t* word, int op, std::uint32_t value, const timespec* timeout, std::uint32_t mask) {
    return ::syscall(SYS_futex, word, op, value, timeout, nullptr, mask);
}

bool initEvent(std::uint8_t* bytes) {
    // The creator finds the object zero-filled (reserved bytes included); not signalled.
    Word(*reinterpret_cast<std::uint32_t*>(bytes + NamedEvent::kSignalledOffset)).store(0);
    return true;
}

// Absolute CLOCK_MONOTONIC time `timeout` from now; false when it would overflow (no limit).
bool deadlineAfter(std::chrono::milliseconds timeout, timespec* deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = timeout.count();
    const long long seconds = ms / 1000;
    if (seconds > static_cast<long long>(INT_MAX)) return false;  // ~68 years: no limit at all
    deadline->tv_sec = now.tv_sec + static_cast<time_t>(seconds);
    deadline->tv_nsec = now.tv_nsec + static_cast<long>((ms % 1000) * 1000000);
    if (deadline->tv_nsec >= 1000000000L) {
        deadline->tv_nsec -= 1000000000L;
        deadline->tv_sec += 1;
    }
    return true;
}

}  // namespace

NamedEvent NamedEvent::open(const std::string& name) {
    NamedEvent e;
    e.shm_ = NamedSharedMemory::createOrAttachInitialised(name, kObjectSize, initEvent);
    return e;
}

bool NamedEvent::unlink(const std::string& name) { return NamedSharedMemory::unlink(name); }

bool NamedEvent::take() {
    std::uint32_t expected = 1;
    return Word(*signalled()).compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool NamedEvent::set() {
    if (!valid()) return false;
    // Wake them all: each retries the 1 -> 0 change and exactly one wins; a single wake could
    // fall to a waiter that is about to time out and leave the others asleep. Also when the
    // event was signalled already: a setter killed between its mark and its wake-up leaves the
    // mark with the waiters asleep, and only a later set can still wake them.
    Word(*signalled()).exchange(1, std::memory_order_acq_rel);
    futex(signalled(), FUTEX_WAKE, INT_MAX, nullptr, 0);
    return true;
}

bool NamedEvent::wait(std::chrono::milliseconds timeout) {
    if (!valid()) return false;
    if (take()) return true;
    if (timeout.count() <= 0) return false;
    timespec deadline{};
    if (!deadlineAfter(timeout, &deadline)) return wait();
    for (;;) {
        // The kernel sleeps only while the word is still 0, so a set() between take() and here
        // is not missed. Absolute deadline: a wake-up that lost the race costs no time.
        const long rc = futex(signalled(), FUTEX_WAIT_BITSET, 0, &deadline, FUTEX_BITSET_MATCH_ANY);
        if (take()) return true;
        if (rc != 0 && errno != EAGAIN && errno != EINTR) return false;  // ETIMEDOUT, or broken
    }
}

bool NamedEvent::wait() {
    if (!valid()) return false;
    for (;;) {
        if (take()) return true;
        const long rc = futex(signalled(), FUTEX_WAIT, 0, nullptr, 0);
        if (rc != 0 && errno != EAGAIN && errno != EINTR) return take();
    }
}

}  // namespace talvane
