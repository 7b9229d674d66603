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

namespace talvane {

namespace {

using std::chrono::nanoseconds;

// Pending one-shot events ordered by deadline, ties in the order they were started.
class EventQueue {
public:
    struct Due {
        std::uint32_t id = 0;
        PreciseTimerService::Callback fn;
    };

    std::uint32_t add(nanoseconds deadline, PreciseTimerService::Callback fn) {
        std::uint32_t id = nextId_++;
        while (id == 0 || byId_.count(id)) id = nextId_++;
        const Key key{deadline, seq_++};
        events_.emplace(key, Due{id, std::move(fn)});
        byId_.emplace(id, key);
        return id;
    }

    bool remove(std::uint32_t id) {
        auto it = byId_.find(id);
        if (it == byId_.end()) return false;
        events_.erase(it->second);
        byId_.erase(it);
        return true;
    }

    bool empty() const { return events_.empty(); }
    int size() const { return static_cast<int>(events_.size()); }
    nanoseconds earliest() const {
        return events_.empty() ? nanoseconds::max() : events_.begin()->first.first;
    }

    // Removes and returns the earliest event.
    Due popEarliest() {
        auto it = events_.begin();
        Due due = std::move(it->second);
        events_.erase(it);
        byId_.erase(due.id);
        return due;
    }

private:
    using Key = std::pair<nanoseconds, std::uint64_t>;
    std::map<Key, Due> events_;
    std::unordered_map<std::uint32_t, Key> byId_;
    std::uint32_t nextId_ = 1;
    std::uint64_t seq_ = 0;
};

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
        thread_.join();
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
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

namespace {
thread_local bool tlsPreciseTimerThread = false;
}  // namespace

bool onPreciseTimerThread() { return tlsPreciseTimerThread; }
void markPreciseTimerThread() { tlsPreciseTimerThread = true; }

std::unique_ptr<PreciseTimerService> makeThreadedPreciseTimer() {
    return std::make_unique<ThreadedPreciseTimer>();
}

struct ManualPreciseTimer::Impl {
    explicit Impl(const Clock& c) : clock_(c) {}
    const Clock& clock_;
    mutable std::mutex mutex_;
    EventQueue events_;
    int periods_ = 0;
};

ManualPreciseTimer::ManualPreciseTimer(const Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}

ManualPreciseTimer::~ManualPreciseTimer() = default;

int ManualPreciseTimer::beginPeriod(std::uint32_t) {
    std::lock_guard lock(impl_->mutex_);
    ++impl_->periods_;
    return 0;
}

int ManualPreciseTimer::endPeriod(std::uint32_t) {
    std::lock_guard lock(impl_->mutex_);
    --impl_->periods_;
    return 0;
}

std::uint32_t ManualPreciseTimer::startOneShot(std::int32_t delayMs, std::uint32_t, Callback fn) {
    if (delayMs <= 0) return 0;
    const nanoseconds deadline = impl_->clock_.monotonic() + std::chrono::milliseconds{delayMs};
    std::lock_guard lock(impl_->mutex_);
    return impl_->events_.add(deadline, std::move(fn));
}

bool ManualPreciseTimer::cancel(std::uint32_t id) {
    std::lock_guard lock(impl_->mutex_);
    return impl_->events_.remove(id);
}

int ManualPreciseTimer::fireDue() {
    int fired = 0;
    for (;;) {
        EventQueue::Due due;
        {
            std::lock_guard lock(impl_->mutex_);
            if (impl_->events_.empty() || impl_->events_.earliest() > impl_->clock_.monotonic()) break;
            due = impl_->events_.popEarliest();
        }
        // Unlocked, so that the callback may start or cancel events.
        if (due.fn) due.fn();
        ++fired;
    }
    return fired;
}

std::chrono::nanoseconds ManualPreciseTimer::nextDeadline() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->events_.earliest();
}

int ManualPreciseTimer::pending() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->events_.size();
}

int ManualPreciseTimer::periodsHeld() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->periods_;
}

}  // namespace talvane
