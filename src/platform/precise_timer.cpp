#include "platform/precise_timer.h"

#include <sys/prctl.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/clock.h"
#include "platform/precise_timer_queue.h"

namespace talvane {

namespace {

using std::chrono::nanoseconds;

using precise_timer_detail::EventQueue;


// Deadlines are kept on steady_clock, which is CLOCK_MONOTONIC on Linux; waiting on a
// condition variable lets a new, earlier event or the destructor wake the thread early.
class ThreadedPreciseTimer : public PreciseTimerService {
public:
    ThreadedPreciseTimer() : thread_([this] { loop(); }) {}

    ~ThreadedPreciseTimer() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
    }

    int beginPeriod(std::uint32_t) override {
        ++periods_;
        return 0;
    }

    int endPeriod(std::uint32_t) override {
        --periods_;
        return 0;
    }

    std::uint32_t startOneShot(std::int32_t delayMs, std::uint32_t, Callback fn) override {
        if (delayMs <= 0) return 0;
        const nanoseconds deadline =
            std::chrono::steady_clock::now().time_since_epoch() + std::chrono::milliseconds{delayMs};
        std::uint32_t id = 0;
        bool earliest = false;
        {
            std::lock_guard lock(mutex_);
            earliest = deadline < events_.earliest();
            id = events_.add(deadline, std::move(fn));
        }
        if (earliest) cv_.notify_all();
        return id;
    }

    bool cancel(std::uint32_t id) override {
        std::lock_guard lock(mutex_);
        return events_.remove(id);
    }

private:
    static constexpr std::chrono::microseconds kSpinMargin{200};

    void loop() {
        markPreciseTimerThread();
        // The default 50 us timer slack would blur the end of short pulses.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (events_.empty()) {
                cv_.wait(lock);
                continue;
            }
            const std::chrono::steady_clock::time_point deadline{events_.earliest()};
            // Sleep to just before the deadline, then spin: a wake-up from sleep comes tens of
            // microseconds late, which a short pulse would carry as extra width.
            if (std::chrono::steady_clock::now() < deadline - kSpinMargin) {
                cv_.wait_until(lock, deadline - kSpinMargin);
                continue;  // woken early, by a new event, a cancel or stop: look again
            }
            EventQueue::Due due = events_.popEarliest();
            lock.unlock();
            while (std::chrono::steady_clock::now() < deadline) {
            }
            if (due.fn) due.fn();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    EventQueue events_;
    bool stop_ = false;
    std::atomic<int> periods_{0};
    // Last: starts once everything above exists, and is joined (stop_ set) before any of it goes.
    std::jthread thread_;
};

}  // namespace

std::unique_ptr<PreciseTimerService> makeThreadedPreciseTimer() {
    return std::make_unique<ThreadedPreciseTimer>();
}

}  // namespace talvane
