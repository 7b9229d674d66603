#include "platform/headless_window_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/sync_hand_off.h"

namespace talvane {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Windows raises shorter periods to 10 ms and caps longer ones at 0x7FFFFFFF ms.
constexpr std::uint32_t kMinTimerPeriodMs = 10;
constexpr std::uint32_t kMaxTimerPeriodMs = 0x7FFFFFFF;

// Window-less timer ids are handed out from here upwards, skipping 0 and ids in use.
constexpr std::uint32_t kFirstWindowlessId = 0x7FFF;

nanoseconds timerPeriod(std::uint32_t periodMs) {
    return milliseconds{std::clamp(periodMs, kMinTimerPeriodMs, kMaxTimerPeriodMs)};
}

}  // namespace

struct HeadlessWindowThread::Impl {
    struct Item {
        unsigned msg = 0;
        std::intptr_t wParam = 0;
        std::intptr_t lParam = 0;
        std::function<void()> fn;  // set for invoke()
        SyncHandOff::CallPtr send;  // set for a cross-thread send()
    };

    // Timers are keyed by (window-less, id): the two kinds have separate id spaces.
    using TimerKey = std::pair<bool, std::uint32_t>;
    struct Timer {
        nanoseconds period{};
        nanoseconds deadline{};
        std::uint64_t order = 0;  // breaks ties between equal deadlines: set first fires first
        std::shared_ptr<const TimerProc> proc;  // shared so that a proc may kill its own timer
    };

    Impl(const Clock& c, ManualClock* m)
        : clock_(c),
          manual_(m),
          owner_(std::this_thread::get_id()),
          sends_([this] { return owner_.load() == std::this_thread::get_id(); },
                 [this](SyncHandOff::CallPtr call) {
                     enqueue(Item{0, 0, 0, {}, std::move(call)});
                     return true;
                 }) {}

    const Clock& clock_;
    ManualClock* manual_;
    std::atomic<std::thread::id> owner_;

    mutable std::mutex mutex_;
    std::condition_variable workCv_;  // items queued, timers changed, quit
    std::deque<Item> queue_;
    std::map<TimerKey, Timer> timers_;
    std::uint64_t nextOrder_ = 0;
    std::uint32_t nextWindowlessId_ = kFirstWindowlessId;
    std::shared_ptr<const MessageHandler> handler_;
    bool quit_ = false;
    int result_ = 0;
    // Messages sent from other threads; carried through queue_.
    SyncHandOff sends_;

    void enqueue(Item item) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(item));
        }
        workCv_.notify_one();
    }

    void dispatch(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
        std::shared_ptr<const MessageHandler> h;
        {
            std::lock_guard lock(mutex_);
            h = handler_;
        }
        if (h && *h) (*h)(msg, wParam, lParam);
    }

    // Handles one queued item; false when the queue was empty.
    bool handleOne() {
        for (;;) {
            Item item;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return false;
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            if (item.send) {
                if (item.send->run()) return true;
                continue;  // abandoned by a released sender: dropped
            }
            if (item.fn) {
                item.fn();
                return true;
            }
            dispatch(item.msg, item.wParam, item.lParam);
            return true;
        }
    }

    int drainQueue() {
        int handled = 0;
        while (handleOne()) ++handled;
        return handled;
    }

    // The earliest timer (deadline, then setting order) due at or before cutoff.
    std::map<TimerKey, Timer>::iterator earliestTimer(nanoseconds cutoff) {
        auto best = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.deadline > cutoff) continue;
            if (best == timers_.end() || it->second.deadline < best->second.deadline ||
                (it->second.deadline == best->second.deadline && it->second.order < best->second.order))
                best = it;
        }
        return best;
    }

    std::optional<nanoseconds> nextDeadline() const {
        std::optional<nanoseconds> next;
        for (const auto& [key, timer] : timers_)
            if (!next || timer.deadline < *next) next = timer.deadline;
        return next;
    }

    // Fires the earliest timer due at or before cutoff; false when none is, or once the
    // loop has quit (no timer fires after that, as after the end of a modal loop). A timer
    // that is several periods late fires once and is rescheduled from now, as Windows
    // coalesces missed ticks; one that is on time keeps its phase.
    bool fireOne(nanoseconds cutoff) {
        std::uint32_t id = 0;
        std::shared_ptr<const TimerProc> proc;
        {
            std::lock_guard lock(mutex_);
            if (quit_) return false;
            auto it = earliestTimer(cutoff);
            if (it == timers_.end()) return false;
            Timer& timer = it->second;
            const nanoseconds now = clock_.monotonic();
            timer.deadline += timer.period;
            if (timer.deadline <= now) timer.deadline = now + timer.period;
            id = it->first.second;
            proc = timer.proc;
        }
        if (proc && *proc) (*proc)(id);
        return true;
    }

    // Each timer due at the cutoff fires once: a rescheduled timer lies beyond it.
    int fireDue(nanoseconds cutoff) {
        int fired = 0;
        while (fireOne(cutoff)) ++fired;
        return fired;
    }

    void setTimer(TimerKey key, std::uint32_t periodMs, TimerProc proc) {
        {
            std::lock_guard lock(mutex_);
            Timer& timer = timers_[key];
            timer.period = timerPeriod(periodMs);
            timer.deadline = clock_.monotonic() + timer.period;
            timer.order = nextOrder_++;
            timer.proc = std::make_shared<const TimerProc>(std::move(proc));
        }
        workCv_.notify_one();
    }

    void killTimer(TimerKey key) {
        std::lock_guard lock(mutex_);
        timers_.erase(key);
    }
};

HeadlessWindowThread::HeadlessWindowThread() : impl_(std::make_unique<Impl>(systemClock(), nullptr)) {}

HeadlessWindowThread::HeadlessWindowThread(ManualClock& clock)
    : impl_(std::make_unique<Impl>(clock, &clock)) {}

HeadlessWindowThread::~HeadlessWindowThread() {
    // Senders still reach the queue on their way; let them leave before it goes.
    impl_->sends_.close();
}

void HeadlessWindowThread::setMessageHandler(MessageHandler handler) {
    auto h = std::make_shared<const MessageHandler>(std::move(handler));
    std::lock_guard lock(impl_->mutex_);
    impl_->handler_ = std::move(h);
}

void HeadlessWindowThread::post(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    impl_->enqueue(Impl::Item{msg, wParam, lParam, {}, {}});
}

void HeadlessWindowThread::send(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
    impl_->sends_.send([impl = impl_.get(), msg, wParam, lParam] { impl->dispatch(msg, wParam, lParam); });
}

void HeadlessWindowThread::invoke(std::function<void()> fn) {
    impl_->enqueue(Impl::Item{0, 0, 0, std::move(fn), {}});
}

void HeadlessWindowThread::setTimer(std::uint32_t id, std::uint32_t periodMs, TimerProc proc) {
    impl_->setTimer({false, id}, periodMs, std::move(proc));
}

void HeadlessWindowThread::killTimer(std::uint32_t id) {
    impl_->killTimer({false, id});
}

std::uint32_t HeadlessWindowThread::setWindowlessTimer(std::uint32_t periodMs, TimerProc proc) {
    std::uint32_t id = 0;
    {
        std::lock_guard lock(impl_->mutex_);
        for (std::uint64_t tries = 0; tries <= 0xFFFFFFFFull; ++tries) {
            const std::uint32_t candidate = impl_->nextWindowlessId_++;
            if (candidate != 0 && !impl_->timers_.count({true, candidate})) {
                id = candidate;
                break;
            }
        }
    }
    if (id != 0) impl_->setTimer({true, id}, periodMs, std::move(proc));
    return id;
}

void HeadlessWindowThread::killWindowlessTimer(std::uint32_t id) {
    impl_->killTimer({true, id});
}

void HeadlessWindowThread::sleepFor(std::chrono::milliseconds d) {
    if (d <= milliseconds::zero()) return;
    if (impl_->manual_)
        impl_->manual_->advance(d);
    else
        std::this_thread::sleep_for(d);
}

bool HeadlessWindowThread::isWindowThread() const {
    return impl_->owner_.load() == std::this_thread::get_id();
}

void HeadlessWindowThread::quit(int result) {
    {
        std::lock_guard lock(impl_->mutex_);
        if (!impl_->quit_) impl_->result_ = result;
        impl_->quit_ = true;
    }
    impl_->workCv_.notify_all();
    impl_->sends_.release();
}

const Clock& HeadlessWindowThread::clock() const {
    return impl_->clock_;
}

void HeadlessWindowThread::bindToCurrentThread() {
    impl_->owner_.store(std::this_thread::get_id());
}

int HeadlessWindowThread::run() {
    bindToCurrentThread();
    Impl& impl = *impl_;
    for (;;) {
        // Timers rank below queued work, as WM_TIMER does.
        impl.drainQueue();
        if (quitRequested()) break;
        impl.fireDue(impl.clock_.monotonic());
        if (quitRequested()) break;

        // Every change that could end the wait is made under the lock and notified, and
        // each wake-up goes round the loop again, so spurious ones do no harm.
        std::unique_lock lock(impl.mutex_);
        if (impl.quit_) break;
        if (!impl.queue_.empty()) continue;
        const auto next = impl.nextDeadline();
        // A manual clock does not move by waiting: its timers fire through advance().
        if (next && !impl.manual_) {
            const nanoseconds wait = *next - impl.clock_.monotonic();
            if (wait <= nanoseconds::zero()) continue;
            impl.workCv_.wait_for(lock, wait);
        } else {
            impl.workCv_.wait(lock);
        }
    }
    return quitResult();
}

int HeadlessWindowThread::processPending() {
    int handled = impl_->drainQueue();
    // Due as of after the queue: a handler may have slept past a deadline.
    handled += impl_->fireDue(impl_->clock_.monotonic());
    handled += impl_->drainQueue();
    return handled;
}

void HeadlessWindowThread::advance(std::chrono::milliseconds d) {
    Impl& impl = *impl_;
    if (!impl.manual_) return;
    const nanoseconds target = impl.clock_.monotonic() + d;
    impl.drainQueue();
    for (;;) {
        std::optional<nanoseconds> deadline;
        {
            std::lock_guard lock(impl.mutex_);
            if (impl.quit_) break;  // no timer fires after quit; the clock still moves
            auto it = impl.earliestTimer(target);
            if (it != impl.timers_.end()) deadline = it->second.deadline;
        }
        if (!deadline) break;
        const nanoseconds now = impl.clock_.monotonic();
        if (*deadline > now) impl.manual_->advance(*deadline - now);
        impl.drainQueue();
        // Fire only timers due now: a handler above may have moved the clock past others.
        impl.fireOne(impl.clock_.monotonic());
        // What the timer posted is handled at its own time, before the clock moves on.
        impl.drainQueue();
    }
    const nanoseconds now = impl.clock_.monotonic();
    if (target > now) impl.manual_->advance(target - now);
    impl.drainQueue();
}

bool HeadlessWindowThread::waitAndProcess(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(impl_->mutex_);
        if (!impl_->workCv_.wait_for(lock, timeout, [this] { return !impl_->queue_.empty(); })) return false;
    }
    impl_->drainQueue();
    return true;
}

bool HeadlessWindowThread::quitRequested() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->quit_;
}

int HeadlessWindowThread::quitResult() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->result_;
}

int HeadlessWindowThread::timerCount() const {
    std::lock_guard lock(impl_->mutex_);
    return static_cast<int>(impl_->timers_.size());
}

int HeadlessWindowThread::queuedCount() const {
    std::lock_guard lock(impl_->mutex_);
    const auto live = [](const Impl::Item& item) { return !item.send || item.send->pending(); };
    return static_cast<int>(std::count_if(impl_->queue_.begin(), impl_->queue_.end(), live));
}

}  // namespace talvane
