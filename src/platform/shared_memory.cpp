/*
 * Opens, creates and maps named POSIX shared memory objects for NamedSharedMemory, keeping the
 * descriptor beside each mapping so objectSize() and whole() can fstat it later. Each factory
 * resolves the name with shmObjectName() and opens it with shm_open. An object it did not create
 * is first checked for ownership, then sized, then handed to mapFd. mapFd returns either a valid
 * mapping or a failed() object carrying the failing step and errno. When sizing or mapping an
 * object this call just created fails, that object is unlinked again, and whole() works with the
 * MappingGuard to map the object back in after a cut.
 */
#include "platform/shared_memory.h"

#include "platform/ipc_names.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>

namespace talvane {

const bool kSharedMemoryOutlivesItsHolders = true;

// sysconf returns -1 on failure; 1 is used then, so callers never divide or round by a page size
// of 0.
std::size_t MappingPageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 1;
}

namespace {

// Owner read/write only; checkOwnObject also resets an existing object to this mode when group or
// other bits are set.
constexpr mode_t kObjectMode = 0600;

// Returns and restores the errno of the step that failed, so the close() cannot overwrite the
// cause that failed() reports.
int closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return saved;
}

// An object that exists already is used only when it is this user's own: another user could
// otherwise plant it and read or write everything the suite exchanges. Group or other access
// that a careless creator gave it is taken away. 0, or the error to fail with.
int checkOwnObject(int fd, const struct stat& st) {
    if (st.st_uid != ::geteuid()) return EACCES;
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, kObjectMode) != 0) return errno;
    return 0;
}

}  // namespace

NamedSharedMemory::~NamedSharedMemory() { reset(); }

// The moved-from object ends in the default state (invalid, failure Create, fd -1), so its
// destructor unmaps and closes nothing.
NamedSharedMemory::NamedSharedMemory(NamedSharedMemory&& other) noexcept
    : name_(std::move(other.name_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)),
      failure_(std::exchange(other.failure_, Failure::Create)),
      error_(std::exchange(other.error_, 0)),
      created_(std::exchange(other.created_, false)),
      writable_(std::exchange(other.writable_, false)),
      guard_(std::move(other.guard_)) {}

NamedSharedMemory& NamedSharedMemory::operator=(NamedSharedMemory&& other) noexcept {
    if (this != &other) {
        // This object's own mapping and descriptor go before the other's are taken over; self-move
        // is skipped so reset() cannot destroy the source.
        reset();
        name_ = std::move(other.name_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fd_ = std::exchange(other.fd_, -1);
        failure_ = std::exchange(other.failure_, Failure::Create);
        error_ = std::exchange(other.error_, 0);
        created_ = std::exchange(other.created_, false);
        writable_ = std::exchange(other.writable_, false);
        guard_ = std::move(other.guard_);
    }
    return *this;
}

void NamedSharedMemory::reset() noexcept {
    // The guard is released before the mapping it watches is unmapped.
    guard_.release();
    if (data_ != nullptr) ::munmap(data_, size_);
    if (fd_ >= 0) ::close(fd_);
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
    // Leaves the same state as a default-constructed object, so valid() is false and failure() is
    // Create.
    failure_ = Failure::Create;
    error_ = 0;
    created_ = false;
    writable_ = false;
}

// With data_ cleared, reset() skips munmap but still closes the descriptor and releases the guard,
// so the pages stay mapped until exit.
void NamedSharedMemory::leakMapping() noexcept {
    data_ = nullptr;
    reset();
}

// Reports err three ways, through error(), *error when given, and errno, so callers may use any of
// them.
NamedSharedMemory NamedSharedMemory::failed(const std::string& name, Failure step, int err, int* error) {
    NamedSharedMemory m;
    m.name_ = name;
    m.failure_ = step;
    m.error_ = err;
    if (error != nullptr) *error = err;
    errno = err;
    return m;
}

// Maps `size` bytes of fd; fd is kept with the mapping, or closed when the mapping fails.
NamedSharedMemory NamedSharedMemory::mapFd(const std::string& name, int fd, std::size_t size, bool writable,
                                           bool created, int* error) {
    // A zero-byte mapping is reported as a Map failure with EINVAL, as for openExisting of an
    // empty object.
    if (size == 0) {
        ::close(fd);
        return failed(name, Failure::Map, EINVAL, error);
    }
    const int prot = writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
    // MAP_SHARED, so writes reach the object and every other process that maps it.
    void* p = ::mmap(nullptr, size, prot, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        const int err = closeKeepingErrno(fd);
        return failed(name, Failure::Map, err, error);
    }
    NamedSharedMemory m;
    m.name_ = name;
    m.data_ = static_cast<std::uint8_t*>(p);
    m.size_ = size;
    m.fd_ = fd;
    m.failure_ = Failure::None;
    m.error_ = 0;
    m.created_ = created;
    m.writable_ = writable;
    if (error != nullptr) *error = 0;
    return m;
}

NamedSharedMemory NamedSharedMemory::createOrOpen(const std::string& name, std::size_t size, int* error) {
    const std::string object = shmObjectName(name);
    bool created = false;
    int fd = -1;
    // Exclusive first, so that created() is exact; an object removed between the two opens
    // is tried again.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kObjectMode);
        if (fd >= 0) {
            created = true;
            break;
        }
        if (errno != EEXIST) return failed(name, Failure::Create, errno, error);
        fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0 && errno != ENOENT) return failed(name, Failure::Create, errno, error);
    }
    // Reached only when, in each of the 100 rounds, the object vanished between the exclusive
    // create and the plain open.
    if (fd < 0) return failed(name, Failure::Create, ENOENT, error);

    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(name, Failure::Create, closeKeepingErrno(fd), error);
    // An object made by this call already has mode 0600 and this user as owner, so it is not
    // checked.
    if (!created) {
        if (const int err = checkOwnObject(fd, st); err != 0) {
            ::close(fd);
            return failed(name, Failure::Create, err, error);
        }
    }
    std::size_t mapSize = size;
    // Size 0 maps whatever the object holds now; for an object just created that is 0 bytes, so
    // mapFd fails with EINVAL and the object is unlinked below.
    if (size == 0) {
        mapSize = static_cast<std::size_t>(st.st_size);
    } else if (static_cast<std::size_t>(st.st_size) < size) {
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            const int err = closeKeepingErrno(fd);
            // An object that existed before this call is never unlinked here, as other processes
            // may use it.
            if (created) ::shm_unlink(object.c_str());
            return failed(name, Failure::Create, err, error);
        }
    }
    NamedSharedMemory m = mapFd(name, fd, mapSize, true, created, error);
    if (!m.valid() && created) {
        // Nothing of it is in use yet: do not leave a half-made object behind.
        const int err = m.error_;
        ::shm_unlink(object.c_str());
        errno = err;
    }
    return m;
}

NamedSharedMemory NamedSharedMemory::openExisting(const std::string& name, bool writable, int* error) {
    const std::string object = shmObjectName(name);
    // The open mode and the PROT flags given to mapFd both follow writable, so a read-only
    // descriptor is never mapped writable.
    const int fd = ::shm_open(object.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd < 0) return failed(name, Failure::Create, errno, error);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(name, Failure::Create, closeKeepingErrno(fd), error);
    if (const int err = checkOwnObject(fd, st); err != 0) {
        ::close(fd);
        return failed(name, Failure::Create, err, error);
    }
    return mapFd(name, fd, static_cast<std::size_t>(st.st_size), writable, false, error);
}

NamedSharedMemory NamedSharedMemory::createExclusive(const std::string& name, std::size_t size, int* error) {
    const std::string object = shmObjectName(name);
    const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kObjectMode);
    if (fd < 0) return failed(name, Failure::Create, errno, error);
    // With size 0 ftruncate is skipped and mapFd then fails with EINVAL, which unlinks the new
    // object.
    if (size > 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        const int err = closeKeepingErrno(fd);
        ::shm_unlink(object.c_str());
        return failed(name, Failure::Create, err, error);
    }
    NamedSharedMemory m = mapFd(name, fd, size, true, true, error);
    if (!m.valid()) {
        const int err = m.error_;
        ::shm_unlink(object.c_str());
        errno = err;
    }
    return m;
}

NamedSharedMemory NamedSharedMemory::createOrAttachInitialised(
    const std::string& name, std::size_t size, const std::function<bool(std::uint8_t*)>& init,
    std::chrono::milliseconds readyTimeout, int* error) {
    using Clock = std::chrono::steady_clock;
    const std::string object = shmObjectName(name);
    const auto deadline = Clock::now() + readyTimeout;
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    // At least the 4-byte ready word at offset 0 must fit.
    if (size < sizeof(std::uint32_t)) return failed(name, Failure::Create, EINVAL, error);

    for (;;) {
        // Each round tries the exclusive create first, so only the process that wins O_EXCL runs
        // init.
        int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kObjectMode);
        if (fd >= 0) {
            // The creator: size, initialise, then publish ready = 1.
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                const int err = closeKeepingErrno(fd);
                ::shm_unlink(object.c_str());
                return failed(name, Failure::Create, err, error);
            }
            NamedSharedMemory m = mapFd(name, fd, size, true, true, error);
            if (!m.valid()) {
                const int err = m.error_;
                ::shm_unlink(object.c_str());
                errno = err;
                return m;
            }
            // Cleared so that an init returning false without setting errno can be detected;
            // EINVAL is reported then.
            errno = 0;
            if (!init(m.data_)) {
                const int err = errno != 0 ? errno : EINVAL;
                m.reset();
                ::shm_unlink(object.c_str());
                return failed(name, Failure::Create, err, error);
            }
            // The new object was zero-filled by ftruncate, so ready was 0; this release store
            // comes after init, so a waiter that reads 1 with acquire also sees init's writes.
            std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(m.data_))
                .store(1, std::memory_order_release);
            return m;
        }
        if (errno != EEXIST) return failed(name, Failure::Create, errno, error);

        // Someone else made it (or is making it): attach and wait until it is initialised.
        fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == ENOENT && Clock::now() < deadline) continue;  // removed meanwhile: create
            return failed(name, Failure::Create, errno, error);
        }
        // The creator may not have run ftruncate yet, so the size is polled; ownership is checked
        // only on the first fstat.
        for (bool checked = false;; checked = true) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) return failed(name, Failure::Create, closeKeepingErrno(fd), error);
            if (!checked) {
                if (const int err = checkOwnObject(fd, st); err != 0) {
                    ::close(fd);
                    return failed(name, Failure::Create, err, error);
                }
            }
            // Mapping before the object reaches size would let accesses past its end raise SIGBUS.
            if (static_cast<std::size_t>(st.st_size) >= size) break;
            if (Clock::now() >= deadline) {
                ::close(fd);
                return failed(name, Failure::Create, ETIMEDOUT, error);
            }
            pause();
        }
        NamedSharedMemory m = mapFd(name, fd, size, true, false, error);
        if (!m.valid()) return m;
        std::atomic_ref<std::uint32_t> ready(*reinterpret_cast<std::uint32_t*>(m.data_));
        // Polls every 1 ms against the same deadline that bounded the size wait, so the whole
        // attach takes at most about readyTimeout.
        while (ready.load(std::memory_order_acquire) != 1) {
            if (Clock::now() >= deadline) {
                m.reset();
                return failed(name, Failure::Create, ETIMEDOUT, error);
            }
            pause();
        }
        return m;
    }
}

std::int64_t NamedSharedMemory::objectSize() const {
    struct stat st {};
    // -1 as well after reset(), when fd_ is -1.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool NamedSharedMemory::guard() { return data_ != nullptr && guard_.watch(data_, size_, writable_); }

bool NamedSharedMemory::whole() {
    if (data_ == nullptr) return false;
    const auto mapped = static_cast<std::int64_t>(size_);
    // Unguarded, one fstat decides: a 4096-byte mapping over an object cut to 0 bytes gives false.
    if (!guard_.active()) return objectSize() >= mapped;
    if (guard_.cut()) {
        if (objectSize() < mapped) return false;
        // Cleared first: a cut right after the object is mapped back must show.
        guard_.clearCut();
        const int prot = writable_ ? (PROT_READ | PROT_WRITE) : PROT_READ;
        // MAP_FIXED puts the object's pages back at the same address, so pointers into data() stay
        // valid; on failure the cut is marked again so a later whole() retries.
        if (::mmap(data_, size_, prot, MAP_SHARED | MAP_FIXED, fd_, 0) == MAP_FAILED) {
            guard_.markCut();
            return false;
        }
    }
    return guard_.probe();
}

bool NamedSharedMemory::unlink(const std::string& name) {
    // The name goes through shmObjectName as in the factories; on failure errno is left as
    // shm_unlink set it.
    return ::shm_unlink(shmObjectName(name).c_str()) == 0;
}

}  // namespace talvane
