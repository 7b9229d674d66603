#pragma once
// Named auto-reset event shared between processes: the Linux stand-in for a Windows named
// auto-reset event (DESIGN.md, "Linux mapping of the named objects"). The object is POSIX
// shared memory "/NS<name>" of 128 bytes:
//   offset 0   uint32 ready
//   offset 4   uint32 signalled
//   offset 8   pthread_mutex_t (process-shared, robust)
//   offset 48  pthread_cond_t (process-shared, CLOCK_MONOTONIC)
// set(): lock, signalled = 1, signal the condition, unlock (an event already signalled stays
// as it is). wait(): lock, wait until signalled or the time-out, clear signalled if set
// (auto-reset), unlock. A mutex whose owner died is recovered (pthread_mutex_consistent).

#include "platform/shared_memory.h"

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace talvane {

class NamedEvent {
public:
    static constexpr std::size_t kObjectSize = 128;
    static constexpr std::size_t kReadyOffset = 0;
    static constexpr std::size_t kSignalledOffset = 4;
    static constexpr std::size_t kMutexOffset = 8;
    static constexpr std::size_t kCondOffset = 48;

    NamedEvent() = default;  // invalid
    NamedEvent(NamedEvent&&) noexcept = default;
    NamedEvent& operator=(NamedEvent&&) noexcept = default;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates "/NS<name>" (O_CREAT | O_EXCL, mode 0600, not signalled) and initialises it, or
    // attaches to the one that exists, waiting up to one second until it is ready.
    static NamedEvent open(const std::string& name);
    static bool unlink(const std::string& name);

    bool valid() const { return shm_.valid(); }
    bool created() const { return shm_.created(); }
    NamedSharedMemory::Failure failure() const { return shm_.failure(); }
    int error() const { return shm_.error(); }
    const std::string& name() const { return shm_.name(); }

    // Signals the event: wakes one waiter, or the next wait() if none waits. False when the
    // event is invalid or its mutex cannot be had.
    bool set();
    // Waits until signalled (true, and the event is reset) or the time-out (false). A time-out
    // of zero or less only tests and resets.
    bool wait(std::chrono::milliseconds timeout);
    // Waits without limit; false only when the event is invalid or broken.
    bool wait();

private:
    bool lockMutex();
    std::uint32_t* signalled() const {
        return reinterpret_cast<std::uint32_t*>(shm_.data() + kSignalledOffset);
    }
    pthread_mutex_t* mutex() const { return reinterpret_cast<pthread_mutex_t*>(shm_.data() + kMutexOffset); }
    pthread_cond_t* cond() const { return reinterpret_cast<pthread_cond_t*>(shm_.data() + kCondOffset); }

    NamedSharedMemory shm_;
};

}  // namespace talvane
