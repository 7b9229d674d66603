#include "platform/named_event.h"

#include <cerrno>
#include <ctime>

namespace talvane {

static_assert(NamedEvent::kMutexOffset + sizeof(pthread_mutex_t) <= NamedEvent::kCondOffset,
              "pthread_mutex_t does not fit the named event layout");
static_assert(NamedEvent::kCondOffset + sizeof(pthread_cond_t) <= NamedEvent::kObjectSize,
              "pthread_cond_t does not fit the named event layout");
static_assert(NamedEvent::kMutexOffset % alignof(pthread_mutex_t) == 0);
static_assert(NamedEvent::kCondOffset % alignof(pthread_cond_t) == 0);
#if defined(__x86_64__) && defined(__GLIBC__)
static_assert(sizeof(pthread_mutex_t) == 40, "the interop layout assumes glibc x86-64 sizes");
static_assert(sizeof(pthread_cond_t) == 48, "the interop layout assumes glibc x86-64 sizes");
#endif

namespace {

bool initEvent(std::uint8_t* bytes) {
    auto* m = reinterpret_cast<pthread_mutex_t*>(bytes + NamedEvent::kMutexOffset);
    auto* c = reinterpret_cast<pthread_cond_t*>(bytes + NamedEvent::kCondOffset);
    pthread_mutexattr_t ma;
    int rc = pthread_mutexattr_init(&ma);
    if (rc == 0) {
        rc = pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
        if (rc == 0) rc = pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
        if (rc == 0) rc = pthread_mutex_init(m, &ma);
        pthread_mutexattr_destroy(&ma);
    }
    if (rc == 0) {
        pthread_condattr_t ca;
        rc = pthread_condattr_init(&ca);
        if (rc == 0) {
            rc = pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
            if (rc == 0) rc = pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
            if (rc == 0) rc = pthread_cond_init(c, &ca);
            pthread_condattr_destroy(&ca);
        }
        if (rc != 0) pthread_mutex_destroy(m);
    }
    *reinterpret_cast<std::uint32_t*>(bytes + NamedEvent::kSignalledOffset) = 0;
    if (rc != 0) errno = rc;
    return rc == 0;
}

timespec deadlineAfter(std::chrono::milliseconds timeout) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = timeout.count();
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_nsec -= 1000000000L;
        ts.tv_sec += 1;
    }
    return ts;
}

}  // namespace

NamedEvent NamedEvent::open(const std::string& name) {
    NamedEvent e;
    e.shm_ = NamedSharedMemory::createOrAttachInitialised(name, kObjectSize, initEvent);
    return e;
}

bool NamedEvent::unlink(const std::string& name) { return NamedSharedMemory::unlink(name); }

bool NamedEvent::lockMutex() {
    const int rc = pthread_mutex_lock(mutex());
    if (rc == EOWNERDEAD) {
        // The previous owner died holding it; the flag it guards is a single word, always whole.
        pthread_mutex_consistent(mutex());
        return true;
    }
    return rc == 0;
}

bool NamedEvent::set() {
    if (!valid() || !lockMutex()) return false;
    *signalled() = 1;
    pthread_cond_signal(cond());
    pthread_mutex_unlock(mutex());
    return true;
}

bool NamedEvent::wait(std::chrono::milliseconds timeout) {
    // Beyond ~100 years the deadline arithmetic could overflow: that is no limit at all.
    if (timeout >= std::chrono::hours(24 * 365 * 100)) return wait();
    if (!valid()) return false;
    const timespec deadline = deadlineAfter(timeout.count() > 0 ? timeout : std::chrono::milliseconds(0));
    if (!lockMutex()) return false;
    while (*signalled() == 0 && timeout.count() > 0) {
        const int rc = pthread_cond_timedwait(cond(), mutex(), &deadline);
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(mutex());
        } else if (rc != 0) {
            break;  // ETIMEDOUT (the flag is tested once more below), or a broken object
        }
    }
    const bool got = *signalled() != 0;
    if (got) *signalled() = 0;
    pthread_mutex_unlock(mutex());
    return got;
}

bool NamedEvent::wait() {
    if (!valid() || !lockMutex()) return false;
    while (*signalled() == 0) {
        const int rc = pthread_cond_wait(cond(), mutex());
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(mutex());
        } else if (rc != 0) {
            break;
        }
    }
    const bool got = *signalled() != 0;
    if (got) *signalled() = 0;
    pthread_mutex_unlock(mutex());
    return got;
}

}  // namespace talvane
