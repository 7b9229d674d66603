// The manual precise timer of the tests, and the mark of the service's own thread: the same
// on both systems.

#include "platform/precise_timer.h"

#include <mutex>

#include "platform/clock.h"
#include "platform/precise_timer_queue.h"

namespace talvane {

using precise_timer_detail::EventQueue;
using std::chrono::nanoseconds;

namespace {
// Set only by markPreciseTimerThread and never cleared, so each thread reads false until it marks
// itself, and keeps the mark afterwards.
thread_local bool tlsPreciseTimerThread = false;
}  // namespace

bool onPreciseTimerThread() { return tlsPreciseTimerThread; }
void markPreciseTimerThread() { tlsPreciseTimerThread = true; }

// The clock is held by reference and must outlive the timer; one mutex guards both the queue and
// the period count, and no callback runs while it is held.
struct ManualPreciseTimer::Impl {
    explicit Impl(const Clock& c) : clock_(c) {}
    const Clock& clock_;
    mutable std::mutex mutex_;
    EventQueue events_;
    int periods_ = 0;
};

ManualPreciseTimer::ManualPreciseTimer(const Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}

ManualPreciseTimer::~ManualPreciseTimer() = default;

// The resolution is ignored and the answer is always 0; only begun minus ended periods are
// counted, for periodsHeld().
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
    // A delay of 0 or less gives id 0 and queues nothing. Otherwise the deadline counts from the
    // clock's time now: at 5 s with 20 ms it is 5.020 s.
    if (delayMs <= 0) return 0;
    const nanoseconds deadline = impl_->clock_.monotonic() + std::chrono::milliseconds{delayMs};
    std::lock_guard lock(impl_->mutex_);
    return impl_->events_.add(deadline, std::move(fn));
}

bool ManualPreciseTimer::cancel(std::uint32_t id) {
    std::lock_guard lock(impl_->mutex_);
    return impl_->events_.remove(id);
}

// Takes one event per lock and rereads the clock each time, so events that callbacks start fire in
// this same call once due; events with an empty callback still count as fired.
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
