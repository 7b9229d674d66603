#pragma once
// The thread rules that comments state ("main window thread only"), checked where they are
// stated: a call from another thread ends the program at once, naming the rule and the place.
// The checks are always on in a build without NDEBUG; in the others (the presets the station
// ships and the tests run) they are off, one relaxed load each, until a program switches them
// on: the test programs do, the station itself never does, so that its behaviour in the field
// stays as it was.

#include <atomic>
#include <thread>

namespace talvane {

namespace thread_check_detail {
inline std::atomic<bool> enabled{false};
}  // namespace thread_check_detail

inline void EnableThreadChecks() { thread_check_detail::enabled.store(true, std::memory_order_relaxed); }

inline bool ThreadChecksEnabled() {
#ifdef NDEBUG
    return thread_check_detail::enabled.load(std::memory_order_relaxed);
#else
    return true;
#endif
}

// Writes "thread rule broken: RULE (FILE:LINE)" to standard error and aborts.
[[noreturn]] void ThreadRuleBroken(const char* rule, const char* file, int line);

// For an object that keeps no lock and so must stay on one thread, when it has no window
// thread to ask: the first checked call binds it to its thread, later ones must come from it.
// A copy starts unbound.
class ThreadAffinity {
public:
    ThreadAffinity() = default;
    ThreadAffinity(const ThreadAffinity&) {}
    ThreadAffinity& operator=(const ThreadAffinity&) { return *this; }

    bool onBoundThread() const {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id none;
        return owner_.compare_exchange_strong(none, self) || none == self;
    }

private:
    mutable std::atomic<std::thread::id> owner_{};
};

}  // namespace talvane

// `onThread` is evaluated only while the checks are on.
#define TALVANE_ASSERT_THREAD(onThread, rule)                                                 \
    do {                                                                                      \
        if (::talvane::ThreadChecksEnabled() && !(onThread))                                  \
            ::talvane::ThreadRuleBroken(rule, __FILE__, __LINE__);                            \
    } while (false)
