#pragma once
// Named recursive mutex shared between processes: the Linux stand-in for a Windows named
// mutex. Every Linux process of the suite maps it the same way, so the layout below is the
// interop contract and must not change. The object is POSIX shared memory "/NS<name>" of 64
// bytes: uint32 `ready` at offset 0 and a pthread_mutex_t at offset 8 that is process-shared,
// recursive and robust. An owner that died while holding it is recovered
// (pthread_mutex_consistent) and the lock goes on; lock() reports it for logging.
//
// A NamedMutex destroyed while a thread of this process still holds it keeps its mapping
// (until the process exits), so that the kernel can still mark the owner dead when that
// thread ends and other processes recover it; it is never destroyed or unlinked by itself.
//
// A private (unnamed, process-local) recursive mutex with the same interface comes from
// makePrivate().
//
// The Windows build (named_mutex_win32.cpp) uses a Windows named mutex "NS<name>" instead, and
// WAIT_ABANDONED as the owner-died case; it keeps the handle and what open() found in the
// members under _WIN32.

#include "platform/shared_memory.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace talvane {

class NamedMutex {
public:
    static constexpr std::size_t kObjectSize = 64;
    static constexpr std::size_t kReadyOffset = 0;
    static constexpr std::size_t kMutexOffset = 8;

    enum class LockResult {
        Acquired,   // held by the calling thread
        OwnerDied,  // held by the calling thread; the previous owner died holding it (recovered)
        Busy,       // tryLock() only: another thread or process holds it
        Failed,     // not held (invalid mutex, or a mutex that cannot be recovered)
    };
    static bool held(LockResult r) { return r == LockResult::Acquired || r == LockResult::OwnerDied; }

    NamedMutex() = default;  // invalid
    ~NamedMutex();
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates "/NS<name>" (O_CREAT | O_EXCL, mode 0600) and initialises it, or attaches to the
    // one that exists, waiting up to one second until its creator has set ready = 1.
    // On failure valid() is false and failure()/error() tell the step and errno.
    static NamedMutex open(const std::string& name);
    // A process-local recursive mutex (heap block, not shared, no name).
    static NamedMutex makePrivate();

    static bool unlink(const std::string& name);

    bool valid() const { return mutex_ != nullptr; }
    bool isPrivate() const { return private_ != nullptr; }
#ifdef _WIN32
    bool created() const { return created_; }
    NamedSharedMemory::Failure failure() const {
        return valid() ? NamedSharedMemory::Failure::None : NamedSharedMemory::Failure::Create;
    }
    int error() const { return valid() ? 0 : error_; }
    const std::string& name() const { return name_; }
#else
    bool created() const { return shm_.created(); }
    NamedSharedMemory::Failure failure() const { return valid() ? NamedSharedMemory::Failure::None : shm_.failure(); }
    int error() const { return valid() ? 0 : shm_.error(); }
    const std::string& name() const { return shm_.name(); }
#endif

    // Blocks until held (recursive: the owning thread may lock again and unlocks as often).
    LockResult lock();
    // Does not block.
    LockResult tryLock();
    // False when the calling thread does not hold it (or the mutex is invalid).
    bool unlock();

private:
    struct PrivateBlock;
    struct PrivateDeleter {
        void operator()(PrivateBlock* block) const;
    };
    LockResult afterLock(int rc);

    NamedSharedMemory shm_;
    std::unique_ptr<PrivateBlock, PrivateDeleter> private_;
#ifdef _WIN32
    void* mutex_ = nullptr;  // HANDLE
    std::string name_;
    bool created_ = false;
    int error_ = 0;
#else
    pthread_mutex_t* mutex_ = nullptr;
#endif
    // Locks taken through this object and not yet released (by whichever thread owns it).
    std::atomic<int> holds_{0};
};

// Holds a NamedMutex for its lifetime (when the lock succeeded).
class NamedMutexLock {
public:
    explicit NamedMutexLock(NamedMutex& mutex) : mutex_(mutex), result_(mutex.lock()) {}
    ~NamedMutexLock() {
        if (owns()) mutex_.unlock();
    }
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;

    bool owns() const { return NamedMutex::held(result_); }
    bool ownerDied() const { return result_ == NamedMutex::LockResult::OwnerDied; }
    NamedMutex::LockResult result() const { return result_; }

private:
    NamedMutex& mutex_;
    NamedMutex::LockResult result_;
};

}  // namespace talvane
