#include "platform/named_mutex.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <utility>

namespace talvane {

static_assert(NamedMutex::kMutexOffset + sizeof(pthread_mutex_t) <= NamedMutex::kObjectSize,
              "pthread_mutex_t does not fit the named mutex layout");
static_assert(NamedMutex::kMutexOffset % alignof(pthread_mutex_t) == 0);
#if defined(__x86_64__) && defined(__GLIBC__)
static_assert(sizeof(pthread_mutex_t) == 40, "the interop layout assumes glibc x86-64 sizes");
#endif

namespace {

// Initialises a recursive mutex; process-shared and robust when `shared`.
bool initMutex(pthread_mutex_t* m, bool shared) {
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0 && shared) rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (rc == 0 && shared) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (rc == 0) rc = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) errno = rc;
    return rc == 0;
}

}  // namespace

struct NamedMutex::PrivateBlock {
    pthread_mutex_t mutex;
};

void NamedMutex::PrivateDeleter::operator()(PrivateBlock* block) const {
    pthread_mutex_destroy(&block->mutex);
    delete block;
}

// The shared mutex lives on in the object: it is never destroyed here. While a thread of this
// process holds it, the mapping is kept, so that the robust-list entry of that thread stays
// readable by the kernel when the thread dies (else other processes would wait forever).
NamedMutex::~NamedMutex() {
    if (shm_.valid() && holds_.load() > 0) shm_.leakMapping();
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : shm_(std::move(other.shm_)),
      private_(std::move(other.private_)),
      mutex_(std::exchange(other.mutex_, nullptr)),
      holds_(other.holds_.exchange(0)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        if (shm_.valid() && holds_.load() > 0) shm_.leakMapping();
        shm_ = std::move(other.shm_);
        private_ = std::move(other.private_);
        mutex_ = std::exchange(other.mutex_, nullptr);
        holds_ = other.holds_.exchange(0);
    }
    return *this;
}

NamedMutex NamedMutex::open(const std::string& name) {
    NamedMutex m;
    m.shm_ = NamedSharedMemory::createOrAttachInitialised(name, kObjectSize, [](std::uint8_t* bytes) {
        return initMutex(reinterpret_cast<pthread_mutex_t*>(bytes + kMutexOffset), true);
    });
    if (m.shm_.valid()) m.mutex_ = reinterpret_cast<pthread_mutex_t*>(m.shm_.data() + kMutexOffset);
    return m;
}

NamedMutex NamedMutex::makePrivate() {
    NamedMutex m;
    std::unique_ptr<PrivateBlock> block(new PrivateBlock);
    if (!initMutex(&block->mutex, false)) return m;
    m.private_.reset(block.release());
    m.mutex_ = &m.private_->mutex;
    return m;
}

bool NamedMutex::unlink(const std::string& name) { return NamedSharedMemory::unlink(name); }

NamedMutex::LockResult NamedMutex::afterLock(int rc) {
    switch (rc) {
    case 0:
        holds_.fetch_add(1);
        return LockResult::Acquired;
    case EOWNERDEAD:
        // Held now; the previous owner died holding it. Mark it usable again and go on.
        pthread_mutex_consistent(mutex_);
        holds_.fetch_add(1);
        return LockResult::OwnerDied;
    case EBUSY:
        return LockResult::Busy;
    default:
        return LockResult::Failed;
    }
}

NamedMutex::LockResult NamedMutex::lock() {
    if (mutex_ == nullptr) return LockResult::Failed;
    // An unlock wakes one waiter; if that one is killed before it takes the mutex and another
    // process takes it meanwhile, the wake-up is lost with it (the kernel passes it on only
    // when the mutex is free at the death) and the other waiters sleep until some later
    // contention. So the wait goes in slices, each ending with a fresh attempt.
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime (GCC 12) follows neither pthread_mutex_clocklock nor an
    // owner's death that a timed lock reports, and would take every later unlock for an error.
    // Under it the wait is a try every millisecond, which it follows whole.
    for (;;) {
        const LockResult r = tryLock();
        if (r != LockResult::Busy) return r;
        timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
#else
    constexpr long kSliceNs = 100'000'000;
    for (;;) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_nsec += kSliceNs;
        if (deadline.tv_nsec >= 1'000'000'000L) {
            deadline.tv_nsec -= 1'000'000'000L;
            deadline.tv_sec += 1;
        }
        const int rc = pthread_mutex_clocklock(mutex_, CLOCK_MONOTONIC, &deadline);
        if (rc == ETIMEDOUT) continue;
        const LockResult r = afterLock(rc);
        return r == LockResult::Busy ? LockResult::Failed : r;
    }
#endif
}

NamedMutex::LockResult NamedMutex::tryLock() {
    if (mutex_ == nullptr) return LockResult::Failed;
    return afterLock(pthread_mutex_trylock(mutex_));
}

bool NamedMutex::unlock() {
    if (mutex_ == nullptr) return false;
    // Counted down first: once unlocked, another thread of this process may lock at once.
    holds_.fetch_sub(1);
    if (pthread_mutex_unlock(mutex_) == 0) return true;
    holds_.fetch_add(1);  // the calling thread did not hold it
    return false;
}

}  // namespace talvane
