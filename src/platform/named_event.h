#pragma once
// Named auto-reset event shared between processes: the Linux stand-in for a Windows named
// auto-reset event. Every Linux process of the suite maps it the same way, so the layout below
// is the interop contract and must not change. The object is POSIX shared memory "/NS<name>"
// of 128 bytes:
//   offset 0   uint32 ready
//   offset 4   uint32 signalled, a process-shared futex word
//   offset 8   reserved, zero
// There is no lock and no condition variable: a process killed at any point, even asleep in
// a wait, leaves nothing that could hold up the others.
// set(): exchange signalled with 1; if it was 0, FUTEX_WAKE every waiter.
// wait(): change signalled from 1 to 0 (that wait has the signal); else FUTEX_WAIT while it is
// 0 and try again after each wake-up; a timed wait tries once more at its deadline. Of several
// waiters woken at once, exactly one takes the signal.

#include "platform/shared_memory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace talvane {

class NamedEvent {
public:
    static constexpr std::size_t kObjectSize = 128;
    static constexpr std::size_t kReadyOffset = 0;
    static constexpr std::size_t kSignalledOffset = 4;

    NamedEvent() = default;  // invalid
    NamedEvent(NamedEvent&&) noexcept = default;
    NamedEvent& operator=(NamedEvent&&) noexcept = default;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates "/NS<name>" (O_CREAT | O_EXCL, mode 0600, not signalled) and initialises it, or
    // attaches to the one that exists, waiting up to one second until it is ready.
    static NamedEvent open(const std::string& name);
    static bool unlink(const std::string& name);

#ifdef _WIN32
    // The Windows build (named_event_win32.cpp): a Windows named auto-reset event "NS<name>".
    bool valid() const { return handle_ != nullptr; }
    bool created() const { return created_; }
    NamedSharedMemory::Failure failure() const {
        return valid() ? NamedSharedMemory::Failure::None : NamedSharedMemory::Failure::Create;
    }
    int error() const { return valid() ? 0 : error_; }
    const std::string& name() const { return name_; }
#else
    bool valid() const { return shm_.valid(); }
    bool created() const { return shm_.created(); }
    NamedSharedMemory::Failure failure() const { return shm_.failure(); }
    int error() const { return shm_.error(); }
    const std::string& name() const { return shm_.name(); }
#endif

    // Signals the event: one waiter takes it, or the next wait() if none waits. False only
    // when the event is invalid.
    bool set();
    // Waits until signalled (true, and the event is reset) or the time-out (false). A time-out
    // of zero or less only tests and resets.
    bool wait(std::chrono::milliseconds timeout);
    // Waits without limit; false only when the event is invalid or broken.
    bool wait();

private:
#ifdef _WIN32
    struct HandleCloser {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, HandleCloser> handle_;  // HANDLE
    std::string name_;
    bool created_ = false;
    int error_ = 0;
#else
    // The 1 -> 0 change that takes the signal.
    bool take();
    std::uint32_t* signalled() const {
        return reinterpret_cast<std::uint32_t*>(shm_.data() + kSignalledOffset);
    }

    NamedSharedMemory shm_;
#endif
};

}  // namespace talvane
